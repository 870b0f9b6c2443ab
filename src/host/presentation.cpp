/*
 * Composes a picture, copies it to a second buffer for dimming and overlays, and copies the result
 * into the presenter's surface. The game may supply the whole picture; otherwise
 * PresentNativeFrame() composes one from the first source that has something to show. s_present
 * keeps both buffers between calls, so the last native composition stays available without
 * overlays. The surface is shown by a destructor, so whatever is to appear must be copied into it
 * before its block ends.
 */
#include "host/presentation.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "diagnostics/frame_dump.h"
#include "host/config/config.h"
#include "host/field.h"
#include "host/frame_timing.h"
#include "host/host_state.h"
#include "host/overlay/canvas.h"
#include "host/overlay/frame_overlays.h"
#include "host/overlay/screenshots.h"
#include "host/profile.h"
#include "host/waits.h"
#include "host/window.h"
#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "video/opengl_presenter.h"
#include "video/player_views.h"

namespace {

constexpr int kMaxGameSurfaceSize = 16384;
// This is 96, so a colour byte of 200 becomes 200 * 96 / 255 = 75.
constexpr uint32_t kDimmedBrightness = 255 - 159;  // what black at alpha 159 leaves

// The on-screen display is drawn for a picture of twice the native size.
constexpr int kOsdOverNativeFrame = 2;
constexpr int kOsdOverGameSurface = 1;

// A picture that gets a surface adds to exactly one of these; a picture without a surface adds to
// none.
struct CompositionCounts {
  uint64_t enhanced = 0;
  uint64_t game = 0;
  uint64_t ppu = 0;
  uint64_t external = 0;
  uint64_t hires = 0;
};

// The presenter's memory is often slow to read, so a picture is finished here and copied over once.
struct Presentation {
  std::vector<uint32_t> frozen_pixels;  // the composed frame
  // Points into frozen_pixels, so the next native frame changes what it shows.
  PictureView frozen;
  std::vector<uint32_t> stage_pixels;  // the same with the overlays
  CompositionCounts counts;
  bool presented_before = false;
  ProfileSpan stage;  // of the present in progress
};
Presentation s_present;

// Closes the running span under the given name and opens the next one, so a stage is named only
// when it is over. DrawPpuFrameWithPerfImpl() has to open the first span.
void EndStage(ProfileStage stage) {
  ProfileEnd(stage, s_present.stage);
  s_present.stage = ProfileStart();
}

// The presenter's surface for one picture, shown when this goes out of scope.
class PresenterSurface {
 public:
  PresenterSurface(int width, int height) {
    int pitch = 0;
    g_host.renderer.begin_draw(width, height, &canvas_.pixels, &pitch);
    // begin_draw() has filled in the pixels; the size and the pitch join them here. Callers test
    // the canvas before drawing, in case there are no pixels.
    canvas_ = {canvas_.pixels, width, height, static_cast<size_t>(pitch)};
    EndStage(ProfileStage::kSurfaceAcquire);
  }
  PresenterSurface(const PresenterSurface&) = delete;
  PresenterSurface& operator=(const PresenterSurface&) = delete;
  // end_draw() answers begin_draw() even if no surface was given, but then no stage is counted.
  // The compose stage has to end before end_draw(), or the upload would be booked as composing.
  ~PresenterSurface() {
    if (canvas_) EndStage(ProfileStage::kCompose);
    g_host.renderer.end_draw();
    if (canvas_) EndStage(ProfileStage::kUploadPresent);
  }

  const Canvas& canvas() const { return canvas_; }

 private:
  Canvas canvas_;
};

void Dim(const Canvas& canvas) {
  for (int y = 0; y < canvas.height; ++y) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(canvas.row(y));
    // Every fourth byte is skipped: in a 0xAARRGGBB pixel on a little-endian machine it is the
    // alpha, which stays opaque.
    for (int i = 0; i < canvas.width * 4; ++i)
      if (i % 4 != 3) bytes[i] = static_cast<uint8_t>(bytes[i] * kDimmedBrightness / 255);
  }
}

bool PauseIsDimmed() { return g_host.paused && g_host.pause_dimmed; }

// A copy of `picture` to lay the on-screen display over.
Canvas Stage(const PictureView& picture) {
  const Canvas stage = CanvasOver(s_present.stage_pixels, picture.width, picture.height);
  CopyCentred(picture, stage);
  // Dims the copy and not the frozen picture, so presenting again during a pause does not darken
  // it a second time.
  if (PauseIsDimmed()) Dim(stage);
  return stage;
}

// Returns whether the result is anything other than what the PPU drew.
bool ComposeFrame(const Canvas& frame) {
  // Taken first, because PresentNativeFrame() asked for a doubled width on account of this same
  // test. The result counts as the game's own only if the game has a hi-res hook.
  if (FrameIsHires()) {
    if (!ComposeHiresFrame(frame.pixels, frame.pitch)) Die("Invalid hi-res frame surface");
    ++s_present.counts.hires;
    return g_game->compose_hires != nullptr;
  }
  if (const PictureView enhanced = EnhancedPicture(); enhanced.pixels) {
    CopyCentred(enhanced, frame);
    ++s_present.counts.enhanced;
    return true;
  }
  // The game can decline by returning false, and the plain copy of the PPU's picture follows.
  if (g_game->present_frame &&
      g_game->present_frame(frame.pixels, frame.pitch, PpuPicture().pixels, frame.width,
                            frame.height, g_host.present_alpha)) {
    ++s_present.counts.game;
    return true;
  }
  RtlWidescreenPresent(frame, PpuPicture());
  ++s_present.counts.ppu;
  return false;
}

// The high-resolution mode 7 picture that may be shown in place of this frame.
const SnesHdFrame* HdFrameFor(bool custom_frame) {
  const bool blending_forbids = g_config.frame_blend && !g_game->hd_with_frame_blend;
  if (g_host.horizontal_scale != 1 || !g_config.mode7_enabled || blending_forbids) return nullptr;
  // Dim() changes only the stage, so a high-resolution picture would stay bright during a dimmed
  // pause.
  if (PauseIsDimmed()) return nullptr;
  if (g_game->hd_frame) return g_game->hd_frame();
  // After a custom composition the captured frame could differ from what was composed, so it is
  // not offered.
  return custom_frame ? nullptr : CapturedHdFrame();
}

// Only a frame that got an overlay of its own may be drawn at high resolution.
void HandOverHdFrame(const SnesHdFrame* hd) {
  if (const PictureView overlay = TakeHdOsd())
    korvane_opengl_set_hd(hd, overlay.pixels, overlay.pitch);
}

void PresentPlayerViews() {
  const PictureView field = PpuPicture();
  if (!SnesSecondaryViewsPresent(g_host.window, field.pixels, field.width, field.height,
                                 g_game->player_views))
    Die("Unable to present a player view");
}

void PresentNativeFrame() {
  // Has to come before the width is calculated, because it sets g_host.horizontal_scale. A frame
  // 256 wide needs 512 columns at scale 2.
  SetHorizontalScale(FrameIsHires() ? 2 : 1);
  const int width = g_host.frame_width * g_host.horizontal_scale;
  const int height = g_host.frame_height;
  const PresenterSurface surface(width, height);
  if (!surface.canvas()) return;

  const Canvas frame = CanvasOver(s_present.frozen_pixels, width, height);
  const bool custom_frame = ComposeFrame(frame);
  s_present.frozen = frame;

  const Canvas stage = Stage(frame);
  const SnesHdFrame* hd = HdFrameFor(custom_frame);
  // Prepares the high-resolution overlay before ComposeOsd() runs; HandOverHdFrame() takes it
  // afterwards. The three calls depend on this order.
  PrepareHdOsd(hd, width, height);
  if (!g_host.headless) ComposeOsd(stage, kOsdOverNativeFrame);
  HandOverHdFrame(hd);

  // Dumps go by the machine's count, which has already moved on to the next frame.
  const uint32_t dump_frame = std::max(snes_frame_counter - 1, 0);
  FrameDump_Present(dump_frame, stage);
  FrameDump_Ppu(dump_frame, g_ppu);
  NotePresentedFrame(stage, g_host.present_frame, g_host.present_alpha);
  CopyCentred(stage, surface.canvas());
}

// False when the game leaves this picture to the host.
bool PresentGameSurface() {
  if (!g_game->present_surface) return false;
  const PictureView field = PpuPicture();
  const DrawableSize drawable = CurrentDrawableSize();
  PictureView picture;
  if (!g_game->present_surface(field.pixels, field.width, field.height, drawable.width,
                               drawable.height, &picture))
    return false;
  const auto in_range = [](int size) { return size >= 1 && size <= kMaxGameSurfaceSize; };
  // A picture 512 wide needs a pitch of at least 2048 bytes. The range tests come first, since a
  // negative width would turn into a huge unsigned number in the pitch test.
  if (!picture.pixels || !in_range(picture.width) || !in_range(picture.height) ||
      picture.pitch < picture.width * sizeof(uint32_t))
    Die("Invalid game presentation surface");

  SetHorizontalScale(1);
  const PresenterSurface surface(picture.width, picture.height);
  // True although nothing is drawn: the game has claimed this picture, and false would make the
  // caller present a native frame too.
  if (!surface.canvas()) return true;
  ++s_present.counts.external;

  const Canvas stage = Stage(picture);
  const bool with_hd = g_game->present_surface_hd;
  const SnesHdFrame* hd = with_hd && g_game->hd_frame ? g_game->hd_frame() : nullptr;
  if (with_hd) PrepareHdOsd(hd, stage.width, stage.height);
  ComposeOsd(stage, kOsdOverGameSurface);
  HandOverHdFrame(hd);
  FrameDump_Present(g_host.present_frame, stage);
  CopyCentred(stage, surface.canvas());
  return true;
}

void DrawPpuFrameWithPerfImpl() {
  const FrameTimingPresent timing(g_host.present_frame);
  s_present.stage = ProfileStart();
  // Both functions have destroyed their surface by the time they return, so the player views are
  // presented after the main picture.
  if (!PresentGameSurface()) PresentNativeFrame();
  PresentPlayerViews();
}

}  // namespace

void RtlWidescreenPresent(const Canvas& destination, const PictureView& field) {
  CopyCentred(field, destination);
  FrameDump_Bmp(destination);
}

void DrawPpuFrameWithPerf() {
  // Only the first present is timed and logged. exchange() returns the old flag and sets it in one
  // step.
  if (std::exchange(s_present.presented_before, true)) return DrawPpuFrameWithPerfImpl();
  const double start = MonotonicSeconds();
  DrawPpuFrameWithPerfImpl();
  host_report_breadcrumb("video first frame presented: frame=%u present_ms=%.3f",
                         g_host.present_frame, (MonotonicSeconds() - start) * 1000);
}

PictureView FrozenPicture() { return s_present.frozen; }

void SetHorizontalScale(int scale) {
  // Keeps the scale that the presenter returns instead of the one asked for; native frames are
  // sized by it.
  g_host.horizontal_scale = korvane_opengl_set_horizontal_scale(scale);
}

void ReportFrameOutputs() {
  // The counts cover the whole run, as nothing resets them. They go out as a single line of JSON.
  const CompositionCounts& counts = s_present.counts;
  fprintf(stderr,
          "{\"korvane_frame_outputs\":{\"enhanced_fields_produced\":%" PRIu64
          ",\"enhanced_compositions\":%" PRIu64 ",\"game_compositions\":%" PRIu64
          ",\"ppu_compositions\":%" PRIu64 ",\"external_compositions\":%" PRIu64
          ",\"hires_compositions\":%" PRIu64 "}}\n",
          EnhancedFieldsProduced(), counts.enhanced, counts.game, counts.ppu, counts.external,
          counts.hires);
}
