/*
 * Lays the on-screen display over frames and chooses the pictures used as thumbnails.
 * PrepareHdOsd() sets or clears s_hd_osd, ComposeOsd() draws each panel on the frame and on that
 * layer, and TakeHdOsd() hands the layer over. The thumbnail side averages hi-res frames down to
 * normal width, or else takes an enhanced or plain picture. Its buffers are kept between calls, so
 * a picture composed in them is overwritten by the next.
 */
#include "host/overlay/frame_overlays.h"

#include <algorithm>
#include <utility>

#include "achievements/achievements.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/presentation.h"
#include "machine/console/snes.h"
#include "machine/snapshot/rewind.h"
#include "ppu/hd_frame.h"

namespace {

constexpr int kOsdMargin = 4;

std::vector<uint32_t> s_hd_osd_pixels;
Canvas s_hd_osd;  // None unless this frame has one.

std::vector<uint32_t> s_hires_pixels, s_composed_pixels;

// When this frame has no separate layer, s_hd_osd is empty and the second call draws nothing.
void DrawPanel(const Canvas& frame, const PictureView& panel, Rect rect) {
  snes_ovl_blit_panel_rect(frame, panel, rect);
  snes_ovl_blit_layer_rect(s_hd_osd, panel, rect);
}

// The mean of each colour channel, rounded down.
uint32_t Mean(uint32_t a, uint32_t b) {
  // Halving before adding keeps a channel from carrying into its neighbour, and the last term
  // restores the 1 lost when both are odd: 5 and 7 give 2 + 3 + 1 = 6. The alpha byte comes out as
  // 0.
  return (a >> 1 & 0x7F7F7F) + (b >> 1 & 0x7F7F7F) + (a & b & 0x010101);
}

PictureView HalvedHiresFrame() {
  const Canvas wide = CanvasOver(s_hires_pixels, 2 * g_host.frame_width, g_host.frame_height);
  if (!ComposeHiresFrame(wide.pixels, wide.pitch)) return {};
  const Canvas half = CanvasOver(s_composed_pixels, g_host.frame_width, g_host.frame_height);
  // Canvases from CanvasOver() have no padding between rows, so one index can run through the
  // whole picture.
  for (size_t i = 0; i < s_composed_pixels.size(); ++i)
    half.pixels[i] = Mean(wide.pixels[2 * i], wide.pixels[2 * i + 1]);
  return half;
}

// The cheapest faithful picture of the frame: this runs for every one.
PictureView LivePicture() {
  if (FrameIsHires()) {
    // A hi-res frame that cannot be composed falls through to the ordinary pictures.
    if (const PictureView halved = HalvedHiresFrame()) return halved;
  }
  return EnhancedPicture() ? EnhancedPicture() : PpuPicture();
}

}  // namespace

void PrepareHdOsd(const SnesHdFrame* hd, int width, int height) {
  s_hd_osd = {};
  if (!g_config.mode7_enabled || (g_config.frame_blend && !g_game->hd_with_frame_blend)) return;
  if (!hd) {
    if (!g_game->hd_surface) return;
    s_hd_osd = CanvasOver(s_hd_osd_pixels, width, height);
    // The buffer is reused and may hold an earlier frame's panels, which would show through if it
    // were not cleared.
    std::ranges::fill(s_hd_osd_pixels, 0);
  } else if (hd->sealed && !hd->failed && std::cmp_equal(hd->width, width) &&
             std::cmp_equal(hd->lines, height)) {
    // The HD frame's own overlay pixels become the base of the layer, with the panels blended over
    // them later.
    s_hd_osd = CanvasOver(s_hd_osd_pixels, width, height);
    for (int y = 0; y < height; ++y)
      std::copy_n(hd->line_records[y].overlay.begin(), width, s_hd_osd.row(y));
  }
}

void ComposeOsd(const Canvas& frame, int divisor) {
  // Only widths are multiplied by horizontal_scale, because a scaled frame is wider but not
  // taller.
  const auto across = [=](int size) { return g_host.horizontal_scale * size / divisor; };
  // Converts the space between the margins back to unscaled pixels: a frame 512 wide at scale 2
  // and divisor 1 leaves (512 - 16) / 2 = 248.
  const int room = (frame.width - 2 * across(kOsdMargin)) * divisor / g_host.horizontal_scale;
  if (const PictureView text = snes_osd_image(room)) {
    DrawPanel(
        frame, text,
        {across(kOsdMargin), kOsdMargin / divisor, across(text.width), text.height / divisor});
  }
  if (const PictureView bar = snes_osd_volume_image()) {
    const int w = across(bar.width), h = bar.height / divisor;
    DrawPanel(frame, bar, {frame.width - across(kOsdMargin) - w, (frame.height - h) / 2, w, h});
  }
}

PictureView TakeHdOsd() { return std::exchange(s_hd_osd, {}); }

// Unlike LivePicture(), this may run the game's own present_frame, and it returns nothing where
// that one would fall back to the PPU's picture.
PictureView ComposeStateThumbnail() {
  if (FrameIsHires()) return HalvedHiresFrame();
  if (EnhancedPicture()) return EnhancedPicture();
  if (!g_game->present_frame) return {};
  const Canvas frame = CanvasOver(s_composed_pixels, g_host.frame_width, g_host.frame_height);
  if (!g_game->present_frame(frame.pixels, frame.pitch, PpuPicture().pixels, frame.width,
                             frame.height, 1.0))
    return {};
  return frame;
}

void NoteStateFrame() {
  // With rendering off there is no new picture to note, but rewind and achievements must still
  // hear of the frame.
  if (!g_snes->render_off) {
    const PictureView picture = LivePicture();
    snes_savestate_menu_note_frame(picture);
    snes_rewind_note_framebuffer(picture.pixels, picture.width, picture.height);
  }
  snes_rewind_note_frame();
  SnesRa_Frame();
}
