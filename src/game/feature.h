// What the game's features have in common: a one-line setting file beside the executable, a ZOR_
// switch that overrules it for one run, a row in the settings menu, and hook sites to arm.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console/snes.h"
#include "util/bytes.h"

// The head of a setting file, and its first word. Empty when there is no such file.
std::string ReadSettingText(const char* file, size_t longest = 31);
std::string ReadSettingWord(const char* file);

// Says "[tag] cannot write" when it fails.
bool WriteSettingText(const char* tag, const char* file, std::string_view text);

// A setting with a few named values that applies at once.
struct ChoiceSetting {
  const char* tag;
  const char* file;
  const char* env;  // Null when the feature reads its switch in a way of its own.
  const char* label;
  const char* help;
  std::vector<std::string> names;    // In the file and the switch.
  std::vector<std::string> choices;  // In the menu.
  int index = 0;
  bool prefix_suffices = false;  // The file's text need only begin with a name.
};

// Reads the file, then the switch. A text that is none of the names changes nothing.
void LoadChoice(ChoiceSetting& setting);
// The row keeps a reference to the setting, and rewrites its file at each change.
void AddChoiceRow(ChoiceSetting& setting);

// Arms or disarms the hook at a site of the game's code. On an image that is not the game's the
// hooks stay disarmed, since its code may pass those addresses doing something else; the answer is
// then true, as there is nothing for the feature to report.
bool ZorArmSite(uint32_t site, bool armed);

// Where a handler sends the game on to: an address in the bank of the site that it ran at.
constexpr uint32_t ContinueAt(uint32_t site, uint16_t address) {
  return (site & 0xFF0000) | address;
}

constexpr uint16_t WithLowByte(uint16_t word, uint8_t low) { return (word & 0xFF00) | low; }

// A word of the game's variables, in bank $7E.
inline uint16_t WramWord(uint16_t address) { return LoadLe<uint16_t>(&g_ram[address]); }
