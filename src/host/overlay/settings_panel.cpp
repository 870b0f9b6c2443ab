/*
 * Draws the settings menu from the rows and a cursor that the caller has already scrolled. Visible
 * rows come first, then scroll marks, the selected row's help and the button hints. Texts are
 * measured in fixed-width characters, so space is shared out by counting, and what does not fit
 * ends in two dots. Row callbacks are called during drawing, so the values shown are current.
 */
#include "host/overlay/settings_panel.h"

#include <algorithm>

#include "host/overlay/theme.h"

namespace {

constexpr uint32_t kBackground = 0xF00F1118;
constexpr uint32_t kHeading = 0xFF8FB8FF;
constexpr uint32_t kRule = 0xFF2C3A58;
constexpr uint32_t kQuiet = 0xFF9AA2B0;
constexpr uint32_t kDimmed = 0xFF6E7582;
constexpr uint32_t kWarning = 0xFFFF6B6B;
constexpr uint32_t kNextLaunch = 0xFFFFA94D;

constexpr int kFirstRowY = 48, kRowPitch = 22;
constexpr int kLeft = 20, kTextLeft = 28, kTextRight = 484, kRuleWidth = 472;
constexpr int kIndentWidth = 16;
// The number of whole characters that fit across the text area: 456 / 8 = 57 if a glyph is 8
// pixels wide.
constexpr int kLineLength = (kTextRight - kTextLeft) / kGlyphSize;

// At most `room` characters, ending in ".." when some were cut.
std::string Shorten(const std::string& text, int room) {
  if (std::ssize(text) <= room) return text;
  // `room` can be small or even negative when a long value leaves the label no space. Below 3 not
  // even one letter fits before the dots, so nothing is shown. "BRIGHTNESS" in 6 becomes "BRIG..".
  return room < 3 ? "" : text.substr(0, room - 2) + "..";
}

std::string ValueText(const SnesSettingsItem& row, bool confirming) {
  // Rows without a getter, such as actions, read as 0.
  const int value = row.get ? row.get() : 0;
  switch (row.kind) {
    case SettingKind::kToggle: return value ? "ON" : "OFF";
    case SettingKind::kChoice:
      // A stored index may lie outside the list, for which "?" is shown instead of reading past
      // the end.
      return value >= 0 && value < std::ssize(row.choices) ? row.choices[value] : "?";
    case SettingKind::kNumber: return row.text ? row.text(value) : std::to_string(value);
    case SettingKind::kInfo: return row.text ? row.text(value) : "";
    case SettingKind::kAction: return confirming ? "PRESS A AGAIN" : "";
    case SettingKind::kHeader: break;
  }
  return "";
}

void DrawHeader(const Canvas& canvas, const SnesSettingsItem& row, int top) {
  snes_ovl_draw_text(canvas, kLeft, top + 6, Shorten(row.label, kRuleWidth / kGlyphSize), kHeading);
  snes_ovl_fill_rect(canvas, {kLeft, top + 16, kRuleWidth, 1}, kRule);
}

// The value is laid out first, against the right edge, and the label gets what is left. A selected
// row's colours replace the dimmed ones.
void DrawRow(const Canvas& canvas, const SnesSettingsItem& row, int top, bool selected,
             bool confirming) {
  const int left = kTextLeft + kIndentWidth * row.indent, y = top + 7;
  const bool info = row.kind == SettingKind::kInfo;
  std::string value = ValueText(row, confirming);
  // Free text has no value column, so it may use the whole width and returns before any of that
  // layout.
  if (info && row.label.empty()) {
    snes_ovl_draw_text(canvas, left, y, Shorten(value, (kTextRight - left) / kGlyphSize), kQuiet);
    return;
  }

  const bool dimmed = row.dimmed && row.dimmed();
  uint32_t label_colour = info ? kQuiet : dimmed ? kDimmed : theme::kText;
  uint32_t value_colour = dimmed ? kDimmed : theme::kValue;
  if (selected) {
    const Rect box = {14, top, 484, 20};
    snes_ovl_fill_rect(canvas, box, theme::kSelection);
    snes_ovl_stroke_rect(canvas, box, theme::kAccent);
    label_colour = theme::kAccent;
    value_colour = confirming ? kWarning : theme::kWhite;
    // The arrows must be added before the width is measured below, or the value would run past the
    // right edge.
    if (row.kind != SettingKind::kAction) value = "< " + value + " >";
  }

  int right = kTextRight - kGlyphSize * static_cast<int>(value.size());
  snes_ovl_draw_text(canvas, right, y, value, value_colour);
  // Shown only while the value chosen differs from the one in effect, so setting it back removes
  // the notice. `right` moves left by 96 to make the label yield to the notice as well.
  if (row.next_launch && row.running && row.get && row.running() != row.get()) {
    right -= 96;
    snes_ovl_draw_text(canvas, right, y, "NEXT LAUNCH", kNextLaunch);
  }
  // One character is kept free between label and value. With 8-pixel glyphs and "< ON >", right is
  // 484 - 48 = 436, and an unindented label gets 408 / 8 - 1 = 50 characters.
  const int room = (right - left) / kGlyphSize - 1;
  snes_ovl_draw_text(canvas, left, y, Shorten(row.label, room), label_colour);
}

// Four lines, 1, 3, 5 and 7 pixels wide, centred on x = 492. Going down from the tip makes an
// arrow that points up, so +1 marks rows above and -1 rows below.
void DrawScrollMark(const Canvas& canvas, int tip_y, int direction) {
  for (int i = 0; i < 4; ++i)
    snes_ovl_fill_rect(canvas, {492 - i, tip_y + i * direction, 2 * i + 1, 1}, kHeading);
}

// Takes from `text` a line of whole words, or of `room` characters if the first word is longer.
std::string TakeLine(std::string_view& text, size_t room) {
  // Searching from index `room` itself lets a word end exactly at the limit: "SAVE THE GAME" with
  // room 8 gives "SAVE THE". If there is no space, rfind() returns npos and the min() below cuts
  // at `room`.
  const size_t space = text.rfind(' ', room);
  const size_t length = text.size() <= room ? text.size() : std::min(space, room);
  const std::string line(text.substr(0, length));
  text.remove_prefix(length);
  return line;
}

void DrawHelp(const Canvas& canvas, const SnesSettingsItem& row) {
  int y = 364, lines = 3;
  if (row.next_launch) {
    snes_ovl_draw_text(canvas, kTextLeft, y, "CHANGES APPLY ON THE NEXT LAUNCH", kNextLaunch);
    y = 378;
    lines = 2;
  }
  // Leading spaces go before each line, since TakeLine() leaves the space it broke at, and could
  // otherwise find that one again and return an empty line.
  for (std::string_view rest = row.help; lines > 0; --lines, y += 12) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // Only the last line can be cut, and it is taken two characters shorter to make room for the
    // dots.
    const bool cut = lines == 1 && rest.size() > kLineLength;
    const std::string line =
        cut ? TakeLine(rest, kLineLength - 2) + ".." : TakeLine(rest, kLineLength);
    snes_ovl_draw_text(canvas, kTextLeft, y, line, kQuiet);
  }
}

void DrawButtonHints(const Canvas& canvas) {
  snes_ovl_fill_rect(canvas, {0, 410, canvas.width, 38}, theme::kBand);
  snes_ovl_draw_button(canvas, 20, 420, 'A', theme::kButtonA);
  snes_ovl_draw_text(canvas, 44, 425, "CHOOSE", theme::kText);
  snes_ovl_draw_text(canvas, 116, 425, "LEFT/RIGHT CHANGE", theme::kText);
  snes_ovl_draw_button(canvas, 280, 420, 'B', theme::kButtonB);
  snes_ovl_draw_text(canvas, 304, 425, "BACK TO GAME (ESC)", theme::kText);
}

}  // namespace

// Expects a scroll of 0 or more and a selection that is negative or a valid index, as neither is
// checked here.
void DrawSettingsPanel(const Canvas& canvas, std::span<const SnesSettingsItem> rows,
                       const SettingsCursor& cursor) {
  snes_ovl_fill_rect(canvas, {0, 0, canvas.width, canvas.height}, kBackground);
  snes_ovl_fill_rect(canvas, {0, 0, canvas.width, 40}, theme::kBand);
  snes_ovl_draw_text(canvas, kLeft, 12, "SETTINGS", theme::kAccent, 2);

  // A short list ends before the panel does. The same `end` tells below whether more rows follow
  // and the lower mark is needed.
  const int end = std::min(cursor.scroll + kVisibleSettingsRows, static_cast<int>(rows.size()));
  for (int i = cursor.scroll; i < end; ++i) {
    const int top = kFirstRowY + kRowPitch * (i - cursor.scroll);
    const bool selected = i == cursor.selection;
    if (rows[i].kind == SettingKind::kHeader) {
      DrawHeader(canvas, rows[i], top);
    } else {
      DrawRow(canvas, rows[i], top, selected, selected && cursor.confirming);
    }
  }
  if (cursor.scroll > 0) DrawScrollMark(canvas, 42, +1);
  if (end < std::ssize(rows)) DrawScrollMark(canvas, 358, -1);

  snes_ovl_fill_rect(canvas, {kLeft, 360, kRuleWidth, 1}, kRule);
  if (cursor.selection >= 0) DrawHelp(canvas, rows[cursor.selection]);
  DrawButtonHints(canvas);
}
