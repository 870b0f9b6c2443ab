/*
 * Owns the pixel buffers behind a simulated frame and fills them in a fixed order: frame size, PPU
 * surfaces, mode 7 capture, the game's own drawing, then the optional enhanced field.
 * ChooseFrameSize() stores the size in g_host, and the later steps and the picture functions read
 * it from there. The pictures handed out point into s_field, so the next capture changes what they
 * show. When no pixels are requested, a capture still runs the game's drawing but skips the
 * sizing, the binding and the observers.
 */
#include "host/field.h"

#include <algorithm>
#include <array>

#include "diagnostics/execution_mode.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/window.h"
#include "machine/console/game_info.h"
#include "machine/console/snes.h"
#include "ppu/hd_capture.h"
#include "ppu/line_job.h"

namespace {

constexpr int kMaxWidescreenWidth = kPpuPictureWidth + 2 * kPpuMaxExtraSpace;
constexpr int kMaxFrameWidth = 2048;
constexpr int kMaxFrameHeight = 360;

struct Field {
  std::array<uint32_t, kMaxWidescreenWidth * kMaxFrameHeight> pixels;
  std::array<uint32_t, kMaxWidescreenWidth * kMaxFrameHeight> hires_pixels;
  // Width of the picture bound last. It starts at 0, so the first BindSurfaces() sees a change but
  // clears nothing.
  int bound_width;
  uint32_t render_flags;

  // Wider than the PPU's buffers, because the enhanced field takes the frame's width, which may
  // reach 2048 in a game that composes for itself.
  std::array<uint32_t, kMaxFrameWidth * kMaxFrameHeight> enhanced_pixels;
  // True from the game's hook reporting success until DropEnhancedField(), which starts the next
  // capture.
  bool enhanced_valid;
  uint64_t enhanced_produced;

  SnesHdCapture* hd_capture;
};
Field s_field;

// A game that composes its frames but not its hi-res ones shows them at single width.
bool GameShowsHires() { return !g_game->present_frame || g_game->compose_hires; }

void ChooseFrameSize() {
  int width = g_game->frame_width > 0 ? g_game->frame_width : kNativeWidth;
  int height = g_game->frame_height > 0 ? g_game->frame_height : kNativeHeight;
  if (g_game->prepare_frame) {
    const DrawableSize drawable = CurrentDrawableSize();
    g_game->prepare_frame(drawable.width, drawable.height, &width, &height);
  }
  // The PPU only ever adds to its 256 columns; a game that composes for itself may take fewer.
  const int min_width = g_game->widescreen ? kNativeWidth : 1;
  const int max_width = g_game->widescreen ? kMaxWidescreenWidth : kMaxFrameWidth;
  // A size out of range falls back to the native one instead of being clamped, and each axis is
  // judged alone: a height of 400 gives kNativeHeight, not 360, and leaves the width as chosen.
  g_host.frame_width = width >= min_width && width <= max_width ? width : kNativeWidth;
  g_host.frame_height = height >= 1 && height <= kMaxFrameHeight ? height : kNativeHeight;

  const bool has_margins = g_game->widescreen || rtl_game().enhanced_field;
  // Columns on each side. A frame 296 wide gives (296 - 256) / 2 = 20, and 297 gives 20 as well,
  // the odd column being dropped. The max() keeps a frame narrower than 256 from giving a negative
  // margin.
  g_host.ws_extra = has_margins ? std::max(g_host.frame_width - kNativeWidth, 0) / 2 : 0;
}

void BindSurfaces() {
  const PictureView picture = PpuPicture();
  if (picture.width != s_field.bound_width) {
    // What the PPU never draws (an odd last column, rows below the picture) must not show the rows
    // of another width.
    const size_t used = static_cast<size_t>(s_field.bound_width) * kPpuMaxLine;
    std::fill_n(s_field.pixels.begin(), used, 0);
    s_field.bound_width = picture.width;
  }
  s_field.render_flags =
      kPpuRenderSpans | (g_config.no_sprite_limits ? kPpuRenderNoSpriteLimits : 0);
  PpuBeginDrawing(g_ppu, s_field.pixels.data(), static_cast<int>(picture.pitch),
                  s_field.render_flags);
  // A game that merely has an enhanced field gets margins in ws_extra too, but its PPU picture
  // stays 256 columns wide, so the PPU is told of none.
  PpuSetExtraSpace(g_ppu, g_game->widescreen ? g_host.ws_extra : 0);
  // Every width that ChooseFrameSize() lets through gives a pitch that the PPU accepts.
  (void)PpuBindHiresSurface(g_ppu, GameShowsHires() ? s_field.hires_pixels.data() : nullptr,
                            picture.pitch);
}

// Where the capture cannot be had or bound, mode 7 is simply shown as the PPU drew it.
void BindHdCapture() {
  const bool wanted = g_config.mode7_enabled && !g_game->hd_frame &&
                      g_config.output_method == OutputMethod::kOpenGl;
  if (wanted && !s_field.hd_capture) s_field.hd_capture = SnesHdCaptureCreate();
  // Once created, the capture is kept when it is no longer wanted and is bound to null instead.
  // Switching mode 7 back on then reuses it.
  if (!s_field.hd_capture) return;
  (void)SnesHdCaptureSetSampling(s_field.hd_capture, g_config.mode7_supersample);
  (void)SnesHdCaptureBind(s_field.hd_capture, wanted ? g_ppu : nullptr, g_host.frame_height);
}

void ProduceEnhancedField() {
  const auto produce = rtl_game().enhanced_field;
  if (!produce || !korvane_execution_mode() || PpuHiresFrame(g_ppu)) return;
  const Canvas field{s_field.enhanced_pixels.data(), g_host.frame_width, g_host.frame_height};
  // The PPU's picture is laid down first, so pixels that the hook leaves alone show that picture,
  // or black beside it.
  CopyCentred(PpuPicture(), field);
  EnhancedFieldRequest request{.pixels = field.pixels,
                               .pitch = field.pitch,
                               .width = field.width,
                               .height = field.height,
                               .render_flags = s_field.render_flags,
                               .extra_columns = static_cast<int16_t>(g_host.ws_extra)};
  // If the hook declines, the buffer has already been overwritten, but EnhancedPicture() then
  // returns no pixels.
  s_field.enhanced_valid = produce(&request);
  if (s_field.enhanced_valid) ++s_field.enhanced_produced;
}

// Turns each source column into two output pixels, the first from the hi-res surface and the
// second from the main one. On a line that is not hi-res both come from the main surface, which
// simply doubles it.
void InterleaveHires(const HiresSources& sources, const Canvas& destination) {
  // destination.width is already doubled, so this is the margin in output pixels. A 256-column
  // field in a frame of 300 gives 600 / 2 - 256 = 44, and 44 + 512 + 44 fills the 600.
  const int margin = destination.width / 2 - sources.width;
  for (int y = 0; y < sources.height; ++y) {
    // Pitches are in bytes, and a pixel takes four.
    const uint32_t* odd = sources.main_pixels + y * (sources.main_pitch / 4);
    // Picture row 0 belongs to entry 1 of the line flags. The modulo keeps the index below
    // kPpuMaxLine, so row kPpuMaxLine - 1 wraps to entry 0.
    const bool hires_line = sources.hires_lines[(y + 1) % kPpuMaxLine];
    const uint32_t* even = hires_line ? sources.hires_pixels + y * (sources.hires_pitch / 4) : odd;
    uint32_t* out = std::fill_n(destination.row(y), margin, 0);
    for (int x = 0; x < sources.width; ++x) {
      *out++ = even[x];
      *out++ = odd[x];
    }
    std::fill_n(out, margin, 0);
  }
}

}  // namespace

void PreparePpuFrame() {
  ChooseFrameSize();
  BindSurfaces();
  BindHdCapture();
}

void CaptureSimulationFrame(uint32_t frame) {
  // Dropped before the early return below, so that a frame captured without pixels does not go on
  // showing the previous frame's enhanced field.
  DropEnhancedField();
  const bool wanted = PpuPixelsRequested();
  if (wanted) {
    PreparePpuFrame();
    if (g_game->frame_drawn) g_game->frame_drawn(frame);
  }
  if (rtl_game().draw_ppu_frame) rtl_game().draw_ppu_frame();
  if (!wanted) return;
  // The observers run before the enhanced field is made and are given the PPU's own pixels.
  if (g_game->frame_observer) g_game->frame_observer(s_field.pixels.data(), frame);
  if (g_game->frame_observer2) g_game->frame_observer2(s_field.pixels.data(), frame);
  ProduceEnhancedField();
}

void RunaheadCapture(void* frames_run, bool final) {
  // The count excludes the frame being captured: after 41 frames this one is number 42.
  if (final) return CaptureSimulationFrame(*static_cast<const uint32_t*>(frames_run) + 1);
  if (!rtl_game().draw_ppu_frame) return;
  // The game's drawing code keeps state from field to field, so it runs for unseen fields too.
  const bool requested = PpuSetPixelsRequested(false);
  rtl_game().draw_ppu_frame();
  // Puts back the caller's setting, so the final frame still gets its pixels if they were wanted.
  PpuSetPixelsRequested(requested);
}

PictureView PpuPicture() {
  const int width = g_game->widescreen ? g_host.frame_width : kNativeWidth;
  return Canvas{s_field.pixels.data(), width, g_host.frame_height};
}

PictureView EnhancedPicture() {
  if (!s_field.enhanced_valid) return {};
  return Canvas{s_field.enhanced_pixels.data(), g_host.frame_width, g_host.frame_height};
}

void DropEnhancedField() { s_field.enhanced_valid = false; }

uint64_t EnhancedFieldsProduced() { return s_field.enhanced_produced; }

bool FrameIsHires() { return g_ppu && GameShowsHires() && PpuHiresFrame(g_ppu); }

bool ComposeHiresFrame(uint32_t* destination, size_t pitch) {
  const PictureView field = PpuPicture();
  const HiresSources sources{.main_pixels = field.pixels,
                             .hires_pixels = s_field.hires_pixels.data(),
                             .hires_lines = g_ppu->hires_lines.data(),
                             .main_pitch = field.pitch,
                             .hires_pitch = field.pitch,
                             .width = field.width,
                             .height = field.height};
  const int width = g_host.frame_width;
  // The game's composer has first say. If it declines, the plain interleaving below takes over,
  // provided that the sizes allow it.
  if (g_game->compose_hires && g_game->compose_hires(destination, pitch, &sources, width,
                                                     field.height, g_host.present_alpha))
    return true;

  // The field must fit the frame with an even number of columns to spare: 256 goes into 300 but
  // not into 301.
  const bool centres = width >= field.width && (width - field.width) % 2 == 0;
  // Eight bytes per frame column are two pixels of four bytes, so a frame 256 wide needs a pitch
  // of at least 2048.
  if (!destination || !centres || field.height > kPpuMaxLine || pitch < width * size_t{8})
    return false;
  InterleaveHires(sources, {destination, 2 * width, field.height, pitch});
  return true;
}

const SnesHdFrame* CapturedHdFrame() {
  return s_field.hd_capture ? SnesHdCaptureFrame(s_field.hd_capture) : nullptr;
}

void ResetHdCapture() { SnesHdCaptureReset(s_field.hd_capture); }

void DestroyHdCapture() {
  SnesHdCaptureDestroy(s_field.hd_capture);
  // Cleared so that CapturedHdFrame() returns null and a later BindHdCapture() can create a new
  // capture.
  s_field.hd_capture = nullptr;
}

// The row count comes from the destination, so `source` needs at least as many rows.
void CopyCentred(const PictureView& source, const Canvas& destination) {
  const int columns = std::min(source.width, destination.width);
  // A source of 256 into 301 columns gets 22 black columns on the left and 23 on the right. A
  // source of 300 into 256 skips its first 22 columns and loses 22 at the end.
  const int skipped = (source.width - columns) / 2;
  const int left = (destination.width - columns) / 2;
  const int right = destination.width - columns - left;
  for (int y = 0; y < destination.height; ++y) {
    uint32_t* out = std::fill_n(destination.row(y), left, 0);
    out = std::copy_n(source.row(y) + skipped, columns, out);
    std::fill_n(out, right, 0);
  }
}
