/*
 * Chooses the frame's width and draws it with whatever margins the scene allows. The shape comes
 * from a settings file, a switch or the GameMod callbacks, and ZorWidePrepareFrame turns it into a
 * size. When a wide frame is drawn, its margins start closed, the first line decides whether they
 * open, and the result then sets the sprite limit and goes to the shots. These paths share the
 * shape index and the configuration.
 */
#include "game/widescreen/widescreen.h"

#include <algorithm>

#include "game/feature.h"
#include "game/widescreen/battle_sides.h"
#include "game/widescreen/margins.h"
#include "game/widescreen/shots.h"
#include "game/widescreen/sprite_cull.h"
#include "host/config/config.h"
#include "host/game_host.h"
#include "machine/frame/frame_driver.h"
#include "ppu/line_job.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr char kShapeFile[] = "widescreen.txt";
constexpr int kWidestFrame = kPpuPictureWidth + 2 * kPpuMaxExtraSpace;
constexpr double kNarrowestRatio = 4.0 / 3, kWidestRatio = 32.0 / 9;

constexpr struct {
  const char* name;
  double ratio;  // 0: the window's.
} kShapes[] = {{"fit", 0}, {"16:9", 16.0 / 9}, {"21:9", 21.0 / 9}, {"32:9", kWidestRatio}};
constexpr int kShapeCount = std::size(kShapes);

int s_aspect = 0;

// An unknown or empty name leaves the current choice, so sources can be applied one after another,
// the strongest last.
void ChooseShape(std::string_view name) {
  for (int shape = 0; shape < kShapeCount; ++shape)
    if (StringEqualsNoCase(name, kShapes[shape].name)) s_aspect = shape;
}

void ModGet(void*, WidescreenModSettings* settings) { *settings = {g_config.widescreen, s_aspect}; }

bool ModApply(void*, const WidescreenModSettings* settings) {
  g_config.widescreen = settings->enabled != 0;
  // An index out of range is ignored, but the on/off setting above still takes effect.
  if (settings->aspect >= 0 && settings->aspect < kShapeCount) s_aspect = settings->aspect;
  return true;
}

bool ModSave(void*) {
  // Written first and kept in a variable, so that a failure here does not stop the shape from
  // being saved.
  const bool config_written = WriteConfigFile(g_active_config_file);
  return WriteSettingText("ws", kShapeFile, Format("%s\n", kShapes[s_aspect].name)) &&
         config_written;
}

const char* ModError(void*) { return "Unable to save the widescreen setting"; }

void Observe(Ppu* ppu, int line, void* margins) {
  NoteBattleGroundLine(*ppu, line);
  if (line == 1) *static_cast<Margins*>(margins) = DecideMargins(ppu, BattleOnScreen());
}

Margins DrawWithMargins(Ppu* ppu) {
  Margins margins;
  CloseMargins(ppu);
  snes_beam_frame_driver_draw_ppu_frame_observed(Observe, &margins);
  FinishBattleSides(*ppu, margins.rebuilt);
  return margins;
}

}  // namespace

const GameMod* ZorWideMod() {
  static constexpr GameMod kMod = {.owner = "zor",
                                   .id = "widescreen",
                                   .get = ModGet,
                                   .apply = ModApply,
                                   .save = ModSave,
                                   .error = ModError};
  return &kMod;
}

void ZorWideAfterConfig() {
  ChooseShape(ReadSettingWord(kShapeFile));
  ChooseShape(TextOr(SwitchText("ZOR_WS_ASPECT"), ""));
  if (SwitchText("ZOR_WS"))
    ConfigOverrideForRun([](Config& config) { config.widescreen = SwitchOn("ZOR_WS"); });
}

void ZorWidePrepareFrame(int drawable_width, int drawable_height, int* width, int* height) {
  *width = kPpuPictureWidth;
  *height = kPpuPictureLines;
  if (!g_config.widescreen) return;

  double ratio = kShapes[s_aspect].ratio;
  // Without a usable window size the ratio stays 0, and the clamp below raises it to 4:3.
  if (ratio == 0 && drawable_width > 0 && drawable_height > 0)
    ratio = static_cast<double>(drawable_width) / drawable_height;
  const PixelAspect pixel =
      SnesDisplayAspect_GetPixelAspect(static_cast<int>(g_config.display_aspect));
  const double square = static_cast<double>(kPpuPictureLines) * pixel.denominator / pixel.numerator;
  // For a picture of 256 by 224 square pixels, 16:9 wants 398.2 columns: 71.1 for each side,
  // rounded to 71, gives a width of 398.
  const double wanted = std::clamp<double>(
      std::clamp(ratio, kNarrowestRatio, kWidestRatio) * square, kPpuPictureWidth, kWidestFrame);
  *width += 2 * static_cast<int>((wanted - kPpuPictureWidth) / 2 + 0.5);
}

void ZorWideOnMachineReady() { AddBattleSidesSetting(); }

void ZorWideDrawPpuFrame() {
  Ppu* const ppu = g_snes->ppu;
  const bool wide = ppu->extra_space > 0;
  // A frame whose pixels nobody asked for skips all the rest: no ForgetMargins, no new sprite
  // limit and no shot.
  if (wide && !PpuPixelsRequested()) return snes_beam_frame_driver_draw_ppu_frame();

  Margins margins;
  if (wide) {
    margins = DrawWithMargins(ppu);
  } else {
    ForgetMargins();
    snes_beam_frame_driver_draw_ppu_frame();
  }
  // A frame without extra space gets here with a side of 0, which disarms the sprite hooks.
  WidenSpriteCull(margins.side);
  ShotMaybe(*ppu, margins);
}
