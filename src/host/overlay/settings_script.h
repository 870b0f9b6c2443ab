// Switches that drive the settings menu without a player.
//
// SETTINGS_OPEN_AT lists the frames at which it opens. SETTINGS_SCRIPT is letters, one played on
// every sixth pump: A, B, U, D, L and R press a button, and P writes a picture to
// "<SETTINGS_DUMP>-<number>.ppm".
#pragma once

#include <cstdint>
#include <string>

// True once for each listed frame, as soon as it has been reached.
bool SettingsOpeningDue(uint32_t frame);

struct SettingsScriptStep {
  uint32_t buttons = 0;
  std::string dump_path = {};
  bool close = false;  // The script ended a while ago and left the menu open.
};
SettingsScriptStep NextSettingsScriptStep(uint32_t pump);
