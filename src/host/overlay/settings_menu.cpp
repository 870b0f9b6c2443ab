/*
 * Keeps the settings menu's rows and cursor and turns pad buttons and keys into changes. Both
 * inputs end in the same few steps: move the selection, change a value, activate a row or go back.
 * Values stay with their owners and are reached through each row's callbacks; the menu only notes
 * in `dirty` that one was set. Scrolling is settled when the picture is drawn, so the input code
 * need not think of it.
 */
#include "host/overlay/settings_menu.h"

#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <utility>

#include "host/overlay/auto_repeat.h"
#include "host/overlay/settings_panel.h"
#include "host/overlay/theme.h"
#include "machine/pads/joypad.h"

namespace {

constexpr size_t kMaxRows = 128;

struct {
  std::vector<SnesSettingsItem> rows;
  bool open = false;
  bool dirty = false;
  SettingsCursor cursor;
  uint32_t previous_buttons = 0;
  AutoRepeat vertical, horizontal;
  int key_repeats = 0;
  std::vector<uint32_t> pixels;
} s_menu;

// Null while no row is selected. The pointer goes into s_menu.rows, so adding a row can leave it
// dangling; use it at once and do not keep it.
const SnesSettingsItem* SelectedRow() {
  return s_menu.cursor.selection < 0 ? nullptr : &s_menu.rows[s_menu.cursor.selection];
}

int NextValue(const SnesSettingsItem& row, int value, int direction, int multiplier) {
  if (row.kind == SettingKind::kToggle) return value == 0;
  if (row.kind == SettingKind::kChoice && !row.choices.empty()) {
    const int count = static_cast<int>(row.choices.size());
    // Adding the count first keeps the sum from going negative: with 5 choices, left from 0 gives
    // (0 + 5 - 1) % 5 = 4.
    return (value + count + direction) % count;
  }
  if (row.kind != SettingKind::kNumber) return value;
  const int64_t step = std::max(row.step, 1);
  // Worked in 64 bits, so that a large step cannot overflow before the clamp. With step 5 and
  // value 12, right gives 17 and rounds down to 15, left gives 7 and rounds up to 10.
  int64_t next = value + direction * multiplier * step;
  // A value between two steps goes to the nearer of them in its direction.
  if (next > 0) next = (direction > 0 ? next : next + step - 1) / step * step;
  return static_cast<int>(std::max<int64_t>(row.min, std::min<int64_t>(next, row.max)));
}

void Change(int direction, int multiplier = 1) {
  const SnesSettingsItem* row = SelectedRow();
  if (!row || !row->get || !row->set) return;
  const int value = row->get();
  const int next = NextValue(*row, value, direction, multiplier);
  // A number already at its limit ends here, so its setter is not called and the menu does not
  // become dirty.
  if (next == value) return;
  row->set(next);
  s_menu.dirty = true;
}

// Only numbers repeat: by single steps at first, then by tens, then by hundreds.
void RepeatChange(int direction, int repeats, int singles, int tens) {
  const SnesSettingsItem* row = SelectedRow();
  if (!row || row->kind != SettingKind::kNumber) return;
  // The multiplier scales the row's own step. The pad passes 5 and 10: repeats up to 5 move by one
  // step, 6 to 15 by ten, and later ones by a hundred.
  Change(direction, repeats <= singles ? 1 : repeats <= singles + tens ? 10 : 100);
}

void Activate() {
  const SnesSettingsItem* row = SelectedRow();
  if (!row || row->kind == SettingKind::kNumber) return;
  if (row->kind != SettingKind::kAction) return Change(+1);
  // For a row with `confirm`, the first press sets the flag and stops, and the second clears it
  // and runs the action. Without `confirm` the flag stays false and the action runs at once.
  s_menu.cursor.confirming = row->confirm && !s_menu.cursor.confirming;
  if (!s_menu.cursor.confirming && row->action) row->action();
}

void Back() {
  // The first press only withdraws a pending confirmation; the menu closes when there is none.
  if (!std::exchange(s_menu.cursor.confirming, false)) snes_settings_menu_close();
}

// Skips headers and info rows and does not wrap. If nothing selectable lies that way, the
// selection and any pending confirmation stay as they are.
void MoveSelection(int direction) {
  SettingsCursor& cursor = s_menu.cursor;
  for (int i = cursor.selection + direction; i >= 0 && i < std::ssize(s_menu.rows);
       i += direction) {
    if (!s_menu.rows[i].selectable()) continue;
    cursor.selection = i;
    cursor.confirming = false;
    return;
  }
}

void ScrollToSelection() {
  const int selection = s_menu.cursor.selection;
  if (selection < 0) return;
  // The smallest scroll that still shows the selection on the last line. With 14 visible rows and
  // selection 20 it is 7.
  const int least = selection - (kVisibleSettingsRows - 1);
  int& scroll = s_menu.cursor.scroll;
  scroll = std::clamp(scroll, least, selection);
  // Shows the header just above the top row, but only if the selection stays in view after the
  // extra line. The max() with 0 also keeps scroll - 1 a valid index.
  if (scroll > std::max(least, 0) && s_menu.rows[scroll - 1].kind == SettingKind::kHeader) --scroll;
}

void PollHorizontal(uint32_t buttons, uint32_t pressed, uint64_t now_ms) {
  const int direction = HeldDirection(buttons, kJoypadLeft, kJoypadRight);
  AutoRepeat& repeat = s_menu.horizontal;
  if (pressed & (kJoypadLeft | kJoypadRight)) {
    repeat = {};
    // A new press uses Change(), so it works for toggles and choices too, while a held direction
    // goes through RepeatChange(), which moves numbers only.
    if (repeat.Poll(direction, now_ms)) Change(direction);
  } else if (direction != repeat.direction()) {
    repeat = {};
  } else if (repeat.Poll(direction, now_ms)) {
    RepeatChange(direction, repeat.repeats(), 5, 10);
  }
}

void HandleHorizontalKey(int direction, bool repeat) {
  // The keyboard's own repeat events are counted here in place of a timer; the next fresh press
  // sets the count back to 0.
  if (repeat) return RepeatChange(direction, ++s_menu.key_repeats, 11, 20);
  s_menu.key_repeats = 0;
  Change(direction);
}

}  // namespace

bool snes_settings_menu_add(SnesSettingsItem item) {
  if (s_menu.rows.size() == kMaxRows) return false;
  s_menu.rows.push_back(std::move(item));
  return true;
}

int snes_settings_menu_open() {
  if (!s_menu.open && !s_menu.rows.empty()) {
    s_menu.open = true;
    s_menu.vertical = s_menu.horizontal = {};
    s_menu.previous_buttons = ~uint32_t{0};  // Whatever opened the menu is not a press inside it.
    // Picks the first selectable row on the first opening. Later openings return to the row last
    // selected.
    if (s_menu.cursor.selection < 0) MoveSelection(+1);
  }
  return static_cast<int>(s_menu.rows.size());
}

void snes_settings_menu_close() {
  s_menu.open = false;
  s_menu.cursor.confirming = false;
}

bool snes_settings_menu_is_open() { return s_menu.open; }

// Closing does not clear the flag, so the caller can still ask after the menu has gone.
bool snes_settings_menu_take_dirty() { return std::exchange(s_menu.dirty, false); }

void snes_settings_menu_poll_nav(uint32_t buttons, uint64_t now_ms) {
  // Buttons down now that were up at the last poll: 01 before and 11 now gives 10. The history is
  // updated even while the menu is closed.
  const uint32_t pressed = buttons & ~std::exchange(s_menu.previous_buttons, buttons);
  if (!s_menu.open) return;
  if (pressed & kJoypadB) return Back();
  if (pressed & kJoypadA) return Activate();
  PollHorizontal(buttons, pressed, now_ms);
  const int vertical = HeldDirection(buttons, kJoypadUp, kJoypadDown);
  if (s_menu.vertical.Poll(vertical, now_ms)) MoveSelection(vertical);
}

void snes_settings_menu_handle_key(uint32_t sdl_key, bool repeat) {
  if (!s_menu.open) return;
  switch (sdl_key) {
    case SDLK_DOWN: return MoveSelection(+1);
    case SDLK_UP: return MoveSelection(-1);
    case SDLK_RIGHT: return HandleHorizontalKey(+1, repeat);
    case SDLK_LEFT: return HandleHorizontalKey(-1, repeat);
  }
  // Return must not repeat, or holding it would confirm an action by itself.
  if (repeat) return;
  if (sdl_key == SDLK_BACKSPACE || sdl_key == SDLK_ESCAPE) Back();
  if (sdl_key == SDLK_RETURN || sdl_key == SDLK_SPACE) Activate();
}

// The view lies over s_menu.pixels, which the next call draws over. Scrolling comes first because
// the panel takes the cursor as it finds it.
PictureView snes_settings_menu_overlay_image() {
  if (!s_menu.open) return {};
  ScrollToSelection();
  const Canvas canvas = CanvasOver(s_menu.pixels, theme::kMenuWidth, theme::kMenuHeight);
  DrawSettingsPanel(canvas, s_menu.rows, s_menu.cursor);
  return canvas;
}
