/*
 * Draws the strip afresh on each request and turns pad state into calls on the rewind history. The
 * selection is not kept here: Poll() moves it through snes_rewind_step(), and the next
 * snes_rewind_overlay_image() reads it back. Snapshot 0 is the newest, so a larger selection means
 * further back in time.
 */
#include "host/overlay/rewind_strip.h"

#include <algorithm>
#include <utility>

#include "host/overlay/theme.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/rewind.h"
#include "util/text.h"

namespace {

constexpr int kStripHeight = 176;
constexpr int kLeft = 12, kRight = 500;
constexpr int kPositions = 6;

void DrawTitle(const Canvas& canvas, int selection) {
  snes_ovl_draw_text(canvas, kLeft, 10, "REWIND", theme::kAccent, 2);
  // Adding 3 rounds to the nearest tenth: at an interval of 20 frames, selection 4 is 80 frames,
  // 83 / 6 is 13, and the title shows -1.3S.
  const int tenths = (snes_rewind_interval() * selection + 3) / 6;  // Of a second, at 60 frames.
  const std::string age = Format("-%d.%dS", tenths / 10, tenths % 10);
  const int width = 2 * kGlyphSize * static_cast<int>(age.size());
  snes_ovl_draw_text(canvas, kRight - width, 10, age, theme::kText, 2);
}

void DrawProgress(const Canvas& canvas, int selection, int count) {
  Rect bar = {kLeft, 30, kRight - kLeft, 4};
  snes_ovl_fill_rect(canvas, bar, 0xFF303030);
  if (count < 2) return;
  // The bar shrinks from the right as the selection goes back: with 5 snapshots, selection 1
  // leaves 488 - 122 = 366 pixels. The oldest would leave 0, so at least 2 are kept.
  bar.w = std::max(2, bar.w - selection * bar.w / (count - 1));
  snes_ovl_fill_rect(canvas, bar, 0xFFE0E0E0);
}

void DrawSnapshot(const Canvas& canvas, int x, int snapshot, bool selected) {
  const Rect area = {x, 42, 72, 63};
  const std::span<const uint32_t> pixels = snes_rewind_thumbnail(snapshot);
  if (pixels.empty()) {
    snes_ovl_fill_rect(canvas, area, 0xFF202028);
  } else {
    constexpr size_t kPitch = kRewindThumbWidth * sizeof(uint32_t);
    snes_ovl_copy_rect(canvas, {pixels.data(), kPitch, kRewindThumbWidth, kRewindThumbHeight},
                       area);
  }
  snes_ovl_stroke_rect(canvas, {area.x - 1, area.y - 1, area.w + 2, area.h + 2},
                       selected ? theme::kWhite : 0xFF404048);
  if (selected) snes_ovl_stroke_rect(canvas, area, theme::kWhite);
}

// Older snapshots lie to the left; the selection keeps to the middle but for the history's ends.
void DrawSnapshots(const Canvas& canvas, int selection, int count) {
  // With 20 snapshots, selection 10 gives 7 here, and snapshots 12 down to 7 are shown. The outer
  // max matters for a short history, where `count - kPositions` is negative; its few snapshots
  // then sit at the right.
  const int newest = std::max(0, std::min(selection - kPositions / 2, count - kPositions));
  for (int position = 0; position < kPositions; ++position) {
    const int snapshot = newest + kPositions - 1 - position;
    if (snapshot < count)
      DrawSnapshot(canvas, kLeft + 78 * position, snapshot, snapshot == selection);
  }
}

void DrawButtonHints(const Canvas& canvas) {
  snes_ovl_fill_rect(canvas, {0, 132, canvas.width, 44}, theme::kBand);
  snes_ovl_draw_button(canvas, 12, 145, 'A', theme::kButtonA);
  snes_ovl_draw_text(canvas, 36, 150, "SELECT", theme::kText);
  snes_ovl_draw_button(canvas, 120, 145, 'B', theme::kButtonB);
  snes_ovl_draw_text(canvas, 144, 150, "BACK", theme::kText);
}

}  // namespace

PictureView snes_rewind_overlay_image() {
  if (!snes_rewind_is_open()) return {};
  // Static, because the returned picture still needs these pixels after the call. The next call
  // draws over them.
  static std::vector<uint32_t> pixels;
  const Canvas canvas = CanvasOver(pixels, theme::kMenuWidth, kStripHeight);
  std::ranges::fill(pixels, 0xE0101014);
  const int selection = snes_rewind_selection(), count = snes_rewind_count();
  DrawTitle(canvas, selection);
  DrawProgress(canvas, selection, count);
  DrawSnapshots(canvas, selection, count);
  DrawButtonHints(canvas);
  return canvas;
}

void RewindNavigation::Poll(uint32_t buttons, uint64_t now_ms) {
  const uint32_t pressed = buttons & ~std::exchange(previous_buttons_, buttons);
  if (pressed & kJoypadLeft) snes_rewind_step(-1);
  if (pressed & kJoypadRight) snes_rewind_step(+1);
  const int direction = !!(buttons & kJoypadRight) - !!(buttons & kJoypadLeft);
  // The press itself has already stepped above, so only later repeats step here.
  if (repeat_.Poll(direction, now_ms) && repeat_.repeats() > 0) snes_rewind_step(direction);
  if (pressed & kJoypadA) snes_rewind_commit();
  if (pressed & kJoypadB) snes_rewind_close();
}
