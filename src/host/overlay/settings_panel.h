// The settings menu's picture.
#pragma once

#include <span>

#include "host/overlay/canvas.h"
#include "host/overlay/settings_menu.h"

constexpr int kVisibleSettingsRows = 14;

struct SettingsCursor {
  int selection = -1;       // -1: no row can be selected.
  bool confirming = false;  // The selected action waits for its second press.
  int scroll = 0;           // The first row shown.
};

void DrawSettingsPanel(const Canvas& canvas, std::span<const SnesSettingsItem> rows,
                       const SettingsCursor& cursor);
