/*
 * Turns two environment switches into scripted menu use: a frame list that opens the menu, and
 * letters that become button presses or picture dumps. Both readers keep a static pointer into
 * their switch's text and only move it forward, so each entry is used once, and a script goes on
 * where it stopped when the menu opens again.
 */
#include "host/overlay/settings_script.h"

#include <cstdio>
#include <cstdlib>

#include "host/host_state.h"
#include "machine/pads/joypad.h"
#include "util/text.h"

namespace {

constexpr uint32_t kPumpsPerLetter = 6, kFirstLetterPump = 2;
constexpr uint32_t kPumpsAfterScript = 60;

SettingsScriptStep StepOfLetter(char letter) {
  static uint32_t pictures = 0;
  switch (letter) {
    case 'A': return {kJoypadA};
    case 'B': return {kJoypadB};
    case 'U': return {kJoypadUp};
    case 'D': return {kJoypadDown};
    case 'L': return {kJoypadLeft};
    case 'R': return {kJoypadRight};
    case 'P':
      // Without a prefix P does nothing, but it still uses up its turn.
      if (const char* prefix = HostGetenv("SETTINGS_DUMP"))
        return {.dump_path = Format("%s-%u.ppm", prefix, pictures++)};
  }
  return {};
}

}  // namespace

bool SettingsOpeningDue(uint32_t frame) {
  static const char* frames = HostGetenv("SETTINGS_OPEN_AT");
  if (!frames) return false;
  char* end;
  const long long next = std::strtoll(frames, &end, 0);
  if (end == frames || frame < next) return false;
  // Skips one comma. At the end of the list strtoll() finds no number, so no further opening is
  // due.
  frames = end + (*end == ',');
  return true;
}

SettingsScriptStep NextSettingsScriptStep(uint32_t pump) {
  static const char* letters = HostGetenv("SETTINGS_SCRIPT");
  static uint32_t idle_pumps = 0;
  if (!letters) return {};
  if (pump == 0) idle_pumps = 0;
  // With "A,B", pump 2 plays A and pump 8 plays B; pumps 9 to 68 are idle, and the 60th of them
  // asks to close.
  if (*letters == '\0') {
    if (++idle_pumps < kPumpsAfterScript) return {};
    std::fputs("[settings] script finished with the menu open; closing it\n", stderr);
    return {.close = true};
  }
  if (pump % kPumpsPerLetter != kFirstLetterPump) return {};
  const char letter = *letters++;
  letters += *letters == ',';
  return StepOfLetter(letter);
}
