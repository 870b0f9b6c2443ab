/*
 * Repaints the window while the game stands still. PresentFrozenWithOverlay() builds the whole
 * screen in a static canvas: first the frozen picture, then the open overlay, then the on-screen
 * display. Only then is the canvas dumped, if asked, and copied to the presenter, so a dump shows
 * what the window shows.
 */
#include "host/overlay/frozen_screen.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/frame_timing.h"
#include "host/host_state.h"
#include "host/overlay/frame_overlays.h"
#include "host/overlay/rewind_strip.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/screenshots.h"
#include "host/overlay/settings_menu.h"
#include "host/presentation.h"

namespace {

// What was laid over the picture.
struct Overlay {
  const char* name = nullptr;
  const char** dump_switch = nullptr;  // The path that is still to be written, if any.
};

Overlay DrawOverlay(const Canvas& canvas) {
  // The switches are read once. Because these pointers are static, Dump() can set one to null for
  // good, which limits each switch to a single file; the two menus share theirs.
  static const char* menu_dump = HostGetenv("OVERLAY_DUMP");
  static const char* rewind_dump = HostGetenv("REWIND_DUMP");
  // At most one overlay is drawn, and the order of these tests decides which one wins.
  if (const PictureView menu = snes_settings_menu_overlay_image()) {
    snes_ovl_blit_panel(canvas, menu);
    return {"settings menu", &menu_dump};
  }
  if (const PictureView menu = snes_savestate_menu_overlay_image()) {
    snes_ovl_blit_panel(canvas, menu);
    return {"save-state browser", &menu_dump};
  }
  if (const PictureView strip = snes_rewind_overlay_image()) {
    // A strip of up to half the canvas height keeps its height, and a taller one is squeezed to a
    // third: on 448 lines, 200 stays 200 but 300 becomes 149.
    const int height = strip.height <= canvas.height / 2 ? strip.height : canvas.height / 3;
    snes_ovl_blit_panel_rect(canvas, strip, {0, canvas.height - height, canvas.width, height});
    return {"rewind filmstrip", &rewind_dump};
  }
  return {};
}

void Dump(const Canvas& canvas, const Overlay& overlay, std::string path) {
  // With no overlay dump_switch is null, so this return also protects the dereference below.
  if (!overlay.name) return;
  // An explicit path leaves the switch unused for a later repaint. Once taken, the switch is spent
  // even if the write fails.
  if (path.empty() && *overlay.dump_switch) path = std::exchange(*overlay.dump_switch, nullptr);
  if (path.empty() || !WritePpm(path, canvas)) return;
  std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path.c_str(), canvas.width,
               canvas.height, overlay.name);
}

// The presenter's surface cannot be read back, so blending happens in a buffer of our own.
void Present(const PictureView& picture) {
  const FrameTimingPresent timing(FrameTimingPresent::kNoFrame);
  uint32_t* pixels = nullptr;
  int pitch = 0;
  g_host.renderer.begin_draw(picture.width, picture.height, &pixels, &pitch);
  const Canvas surface = {pixels, picture.width, picture.height, static_cast<size_t>(pitch)};
  // The surface's pitch may be wider than the picture, hence the copy by rows. Without a surface
  // the copy is skipped, but end_draw() still runs.
  for (int y = 0; surface && y < picture.height; ++y)
    std::copy_n(picture.row(y), picture.width, surface.row(y));
  // Opened after the copy, so that the stage measures end_draw() alone.
  const ProfileScope presenting(ProfileStage::kUploadPresent);
  g_host.renderer.end_draw();
}

}  // namespace

void PresentFrozenWithOverlay(const std::string& dump_path) {
  const PictureView frozen = FrozenPicture();
  const int scale = g_host.horizontal_scale;
  // The frozen picture is `scale` times as wide as the frame: 512 at scale 2 counts as 256.
  const int width = frozen ? frozen.width / scale : g_host.frame_width;
  const int height = frozen ? frozen.height : g_host.frame_height;

  static std::vector<uint32_t> pixels;
  const Canvas canvas = CanvasOver(pixels, 2 * width, 2 * height);
  // With no picture the upscale does nothing, and the static buffer would still show the previous
  // repaint.
  if (!frozen) std::ranges::fill(pixels, 0);
  snes_ovl_upscale_frame(canvas, frozen);
  const Overlay overlay = DrawOverlay(canvas);

  // ComposeOsd() reads this scale, and the canvas has already been brought to equal proportions,
  // so it must be 1 until the repaint is done.
  SetHorizontalScale(1);
  if (!g_host.headless) ComposeOsd(canvas, width < kNativeWidth ? 2 : 1);
  Dump(canvas, overlay, dump_path);
  Present(canvas);
  SetHorizontalScale(scale);
}
