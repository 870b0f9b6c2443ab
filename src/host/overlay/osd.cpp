/*
 * Keeps the latest text, turbo flag and volume level, and turns them into two pictures on request.
 * Posting only stores values, with a deadline for the toast and for the bar; drawing waits until
 * snes_osd_image() or snes_osd_volume_image() is called. Both compare the wanted content with what
 * was drawn last and hand out the old picture if nothing differs. They also check the deadlines,
 * so no timer has to run when a toast or the bar ends.
 */
#include "host/overlay/osd.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "host/overlay/theme.h"
#include "util/text.h"

namespace {

constexpr size_t kMaxToastLength = 63;
constexpr int kDefaultToastMs = 2000;
constexpr int kVolumeBarMs = 1500;
constexpr int kTextScale = 2;
constexpr int kCharacterWidth = kGlyphSize * kTextScale;
constexpr int kTextMargin = 4;  // Around the text, inside its panel.

// The mean of the last 64 frames' rates.
class FrameRateMeter {
 public:
  void NoteFrame() {
    const uint64_t now = SDL_GetPerformanceCounter();
    // The first frame only sets the starting tick, and two equal ticks would divide by zero.
    if (last_tick_ != 0 && now != last_tick_) {
      // `samples_` runs on past 64 and its remainder picks the place, so the 65th sample
      // overwrites the first.
      rates_[samples_++ % rates_.size()] = static_cast<double>(SDL_GetPerformanceFrequency()) /
                                           static_cast<double>(now - last_tick_);
    }
    last_tick_ = now;
  }

  int Rate() const {
    if (samples_ == 0) return 0;
    const double sum = std::accumulate(rates_.begin(), rates_.end(), 0.0);
    // Places not filled yet are 0 and add nothing to the sum, so it is divided by the samples
    // taken until there are 64. The 0.5 rounds: 59.6 becomes 60.
    return static_cast<int>(sum / static_cast<double>(std::min(samples_, rates_.size())) + 0.5);
  }

 private:
  std::array<double, 64> rates_ = {};
  size_t samples_ = 0;
  uint64_t last_tick_ = 0;
};

struct {
  bool fps_visible = false;
  bool turbo = false;
  FrameRateMeter meter;
  std::string toast;
  uint64_t toast_end_ms = 0;

  std::string drawn_status, drawn_toast;
  int drawn_columns = 0;
  std::vector<uint32_t> pixels;
  PictureView image;
} s_text;

struct {
  int percent = 0;
  uint64_t end_ms = 0;

  // Outside 0 to 100, so the first request draws.
  int drawn_percent = -1;
  std::vector<uint32_t> pixels;
  PictureView image;
} s_volume;

std::string StatusLine() {
  if (!s_text.fps_visible) return s_text.turbo ? "TURBO" : "";
  return Format(s_text.turbo ? "%d FPS  TURBO" : "%d FPS", s_text.meter.Rate());
}

// The toast in lines of at most `columns` characters, broken between words where it can be.
std::vector<std::string_view> WrapToast(std::string_view toast, size_t columns) {
  std::vector<std::string_view> lines;
  while (!toast.empty()) {
    size_t end = std::min(toast.size(), columns);
    if (end < toast.size()) {
      // Looks one character past the limit, so a word that just fits stays whole: at 5 columns
      // "HELLO WORLD" finds the space at 5 and gives "HELLO", then "WORLD". Without a space to
      // break at, the word is cut at the limit. `columns` must be at least 1, or a pass could take
      // nothing and the loop would not end.
      const size_t space = toast.substr(0, end + 1).rfind(' ');
      if (space != std::string_view::npos && space > 0) end = space;
    }
    lines.push_back(toast.substr(0, end));
    toast.remove_prefix(end);
    while (toast.starts_with(' ')) toast.remove_prefix(1);
  }
  return lines;
}

PictureView DrawLines(std::string_view status, std::string_view toast, int columns) {
  constexpr int kLinePitch = 18;
  std::vector<std::string_view> lines = WrapToast(toast, static_cast<size_t>(columns));
  if (!status.empty()) lines.insert(lines.begin(), status);
  // Needs at least one line; snes_osd_image() returns early when status and toast are both empty.
  const int widest = static_cast<int>(std::ranges::max(lines, {}, &std::string_view::size).size());
  const int height = kLinePitch * static_cast<int>(lines.size()) + 6;
  const Canvas canvas =
      CanvasOver(s_text.pixels, kCharacterWidth * widest + 2 * kTextMargin, height);
  std::ranges::fill(s_text.pixels, 0xFF202020);
  for (size_t i = 0; i < lines.size(); ++i) {
    snes_ovl_draw_ascii(canvas, kTextMargin, kTextMargin + kLinePitch * static_cast<int>(i),
                        lines[i], theme::kWhite, kTextScale);
  }
  return canvas;
}

PictureView DrawVolumeBar(int percent) {
  constexpr Rect kTrack = {22, 4, 16, 128};
  const Canvas canvas = CanvasOver(s_volume.pixels, 60, 160);
  std::ranges::fill(s_volume.pixels, 0xC0202020);
  snes_ovl_fill_rect(canvas, kTrack, 0xFF505050);
  // Whole pairs of rows, because the bar is usually shown at half size.
  const int level = 2 * ((32 * percent + 25) / 50);
  // Filled from the bottom up: 50 percent gives a level of 64 and a top edge at 4 + 128 - 64 = 68,
  // beside the middle mark.
  snes_ovl_fill_rect(canvas, {kTrack.x, kTrack.y + kTrack.h - level, kTrack.w, level},
                     theme::kWhite);
  for (int y : {36, 68, 100}) {
    for (int x : {kTrack.x - 2, kTrack.x + kTrack.w})
      snes_ovl_fill_rect(canvas, {x, y, 2, 2}, 0xFFC0C0C0);
  }
  const std::string text = Format("%d%%", percent);
  const int x = (canvas.width - kCharacterWidth * static_cast<int>(text.size())) / 2;
  snes_ovl_draw_ascii(canvas, x, 138, text, theme::kWhite, kTextScale);
  return canvas;
}

}  // namespace

void snes_osd_push(std::string_view text, int milliseconds) {
  if (text.empty()) return;
  s_text.toast = text.substr(0, kMaxToastLength);
  s_text.toast_end_ms = SDL_GetTicks() + (milliseconds < 1 ? kDefaultToastMs : milliseconds);
}

void snes_osd_note_volume(int percent) {
  // DrawVolumeBar() relies on this range: above 100 the level would outgrow the track.
  s_volume.percent = std::clamp(percent, 0, 100);
  s_volume.end_ms = SDL_GetTicks() + kVolumeBarMs;
}

void snes_osd_set_fps_visible(bool visible) {
  // Frames are not measured while the rate is hidden, so the meter starts afresh; otherwise the
  // hidden time would count as one very long frame.
  if (visible && !s_text.fps_visible) s_text.meter = {};
  s_text.fps_visible = visible;
}

void snes_osd_toggle_fps() { snes_osd_set_fps_visible(!s_text.fps_visible); }

bool snes_osd_fps_visible() { return s_text.fps_visible; }

void snes_osd_set_turbo(bool turbo) { s_text.turbo = turbo; }

void snes_osd_note_frame() {
  if (s_text.fps_visible) s_text.meter.NoteFrame();
}

PictureView snes_osd_image(int max_width) {
  if (!s_text.toast.empty() && SDL_GetTicks() >= s_text.toast_end_ms) s_text.toast.clear();
  const std::string status = StatusLine();
  if (status.empty() && s_text.toast.empty()) return {};
  // One more than the longest toast, so nothing is wrapped when there is no width limit.
  constexpr int kWidestLine = static_cast<int>(kMaxToastLength) + 1;
  const int columns =
      max_width > 0 ? std::clamp((max_width - 2 * kTextMargin) / kCharacterWidth, 1, kWidestLine)
                    : kWidestLine;
  if (status != s_text.drawn_status || s_text.toast != s_text.drawn_toast ||
      columns != s_text.drawn_columns) {
    s_text.drawn_status = status;
    s_text.drawn_toast = s_text.toast;
    s_text.drawn_columns = columns;
    s_text.image = DrawLines(status, s_text.toast, columns);
  }
  return s_text.image;
}

PictureView snes_osd_volume_image() {
  if (SDL_GetTicks() >= s_volume.end_ms) return {};
  if (s_volume.drawn_percent != s_volume.percent) {
    s_volume.drawn_percent = s_volume.percent;
    s_volume.image = DrawVolumeBar(s_volume.percent);
  }
  return s_volume.image;
}
