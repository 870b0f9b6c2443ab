// The in-game settings menu: a list of rows that knows nothing of the settings it shows.
//
// Rows are added at start-up, in display order, with snes_settings_menu_add(). The rest is for the
// overlay loop, which feeds the open menu pad buttons and keys and shows its picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/overlay/canvas.h"

enum class SettingKind { kHeader, kInfo, kToggle, kChoice, kNumber, kAction };

struct SnesSettingsItem {
  SettingKind kind = SettingKind::kHeader;
  std::string label = {};  // An info row without one is a line of free text.

  // Toggles are 0 or 1, choices an index, numbers the value.
  std::function<int()> get = {};
  std::function<void(int value)> set = {};
  std::function<std::string(int value)> text = {};  // The value as shown, for info and numbers.
  std::vector<std::string> choices = {};
  int min = 0, max = 0, step = 1;

  std::function<void()> action = {};
  bool confirm = false;  // The action needs a second press.

  bool next_launch = false;           // A change takes effect at the next start...
  std::function<int()> running = {};  // ...and this is the value in effect now.

  std::string help = {};
  std::function<bool()> dimmed = {};  // A dimmed row still works.
  int indent = 0;

  bool selectable() const { return kind >= SettingKind::kToggle; }
};

// False when the menu is full (128 rows).
bool snes_settings_menu_add(SnesSettingsItem item);

// Returns the number of rows; a menu without any stays closed.
int snes_settings_menu_open();
void snes_settings_menu_close();
bool snes_settings_menu_is_open();

// Whether a value has been set since the last call.
bool snes_settings_menu_take_dirty();

void snes_settings_menu_poll_nav(uint32_t buttons, uint64_t now_ms);
void snes_settings_menu_handle_key(uint32_t sdl_key, bool repeat);

// 512 x 448 while open.
PictureView snes_settings_menu_overlay_image();
