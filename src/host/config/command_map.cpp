/*
 * Turns the key and button lists of the settings into two lookup tables and answers presses from
 * them. One name table ties a command's name to its id, its default keys and the number of
 * successive ids it covers. BindKeyList and BindPadButtonList enter what the settings name and
 * remember which commands or seats were named; BindDefaultKeys and BindDefaultPadButtons must come
 * after them, because they skip those. The first command to claim a key normally keeps it, while
 * pad chords are kept sorted so that a lookup can take the first that fits. ForgetBindings empties
 * the tables and those memories together.
 */
#include "host/config/command_map.h"

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>

#include "host/config/bindings.h"
#include "host/config/config_keys.h"
#include "machine/console/host_services.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

using enum KeyCommand;

// Nothing checks the result, so the caller keeps `offset` inside the command's run: kLoad + 6 is
// 31, but kLoad + 20 is already kSave.
constexpr KeyCommand operator+(KeyCommand first, int offset) {
  return static_cast<KeyCommand>(static_cast<int>(first) + offset);
}

// The seats' ids lie in two runs: seats 0 and 1 start at 1 and 13, the rest at 81. Seat 3 starts
// at 81 + 12 = 93, and seat 7 ends at 152, just below kToggleVSync.
constexpr KeyCommand FirstControl(int seat) {
  return seat < 2 ? kControls + seat * kControlsPerSeat
                  : kControlsP3 + (seat - 2) * kControlsPerSeat;
}

struct CommandName {
  std::string_view name;
  KeyCommand first;
  std::string_view default_keys = {};
  int count = 1;  // More than one: the entries of a list are successive commands.
};

// Defaults are bound in this order, so the earlier of two keeps a key that both want.
constexpr CommandName kKeyNameId[] = {
    {"Null", kNull},
    {"Controls", kControls, "Up,Down,Left,Right,Right Shift,Return,x,z,s,a,c,v", kControlsPerSeat},
    {"ControlsP2", FirstControl(1), "", kControlsPerSeat},
    {"ControlsP3", FirstControl(2), "", kControlsPerSeat},
    {"ControlsP4", FirstControl(3), "", kControlsPerSeat},
    {"ControlsP5", FirstControl(4), "", kControlsPerSeat},
    {"ControlsP6", FirstControl(5), "", kControlsPerSeat},
    {"ControlsP7", FirstControl(6), "", kControlsPerSeat},
    {"ControlsP8", FirstControl(7), "", kControlsPerSeat},
    {"Load", kLoad, "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10", kSlotCommands},
    {"Save", kSave,
     "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
     kSlotCommands},
    {"Fullscreen", kFullscreen, "Alt+Return"},
    {"Reset", kReset, "Ctrl+r"},
    {"Pause", kPause, "Shift+p"},
    {"PauseDimmed", kPauseDimmed, "p"},
    {"Turbo", kTurbo, "Tab"},
    {"WindowBigger", kWindowBigger},
    {"WindowSmaller", kWindowSmaller},
    {"VolumeUp", kVolumeUp, "Keypad +"},
    {"VolumeDown", kVolumeDown, "Keypad -"},
    {"DisplayPerf", kDisplayPerf, "f"},
    {"ToggleRenderer", kToggleRenderer, "r"},
    {"ToggleWidescreen", kToggleWidescreen, "Alt+w"},
    {"SaveStateMenu", kSaveStateMenu, "F11"},
    {"Rewind", kRewind, "Backspace"},
    {"Screenshot", kScreenshot, "PrintScreen"},
    {"OpenLauncher", kOpenLauncher},
    {"ToggleVSync", kToggleVSync},
    {"ToggleFrameBlend", kToggleFrameBlend},
    {"ToggleRunAhead", kToggleRunAhead},
    {"PresentationDebug", kPresentationDebug},
    {"PresentationStepForward", kPresentationStepForward},
    {"PresentationStepBack", kPresentationStepBack},
    {"SettingsMenu", kSettingsMenu},
};

const CommandName* FindCommand(std::string_view name) {
  for (const CommandName& command : kKeyNameId)
    if (StringEqualsNoCase(command.name, name)) return &command;
  return nullptr;
}

// ---- Keys

// A key with the modifiers that go with it: any of SDL_KMOD_SHIFT, _CTRL and _ALT, whole.
struct KeyChord {
  SDL_Keycode key = SDLK_UNKNOWN;
  SDL_Keymod modifiers = SDL_KMOD_NONE;

  // std::map needs this order. Equality takes in the modifiers too, so F7 and Shift+F7 are
  // different keys.
  friend auto operator<=>(const KeyChord&, const KeyChord&) = default;
};

struct Modifier {
  std::string_view prefix;
  SDL_Keymod mask;
  SDL_Keycode left, right;
};
constexpr Modifier kModifiers[] = {
    {"Shift+", SDL_KMOD_SHIFT, SDLK_LSHIFT, SDLK_RSHIFT},
    {"Ctrl+", SDL_KMOD_CTRL, SDLK_LCTRL, SDLK_RCTRL},
    {"Alt+", SDL_KMOD_ALT, SDLK_LALT, SDLK_RALT},
};

// One command per chord, though a command may sit on several chords.
std::map<KeyChord, KeyCommand> s_keys;
// Holds the first id of a named command, even if its list bound nothing.
std::set<KeyCommand> s_commands_with_keys_named;

// Takes the modifier prefixes off `text`.
SDL_Keymod TakeModifiers(std::string_view& text) {
  // Strips one prefix and calls itself for the rest, so the prefixes may come in any order:
  // "Ctrl+Shift+F1" gives both masks and leaves "F1" in the caller's view.
  for (const Modifier& modifier : kModifiers) {
    if (const auto rest = StringStartsWithNoCase(text, modifier.prefix))
      return modifier.mask | TakeModifiers(text = *rest);
  }
  return SDL_KMOD_NONE;
}

// Moves a command off a key that used to be its default.
KeyChord Migrated(KeyChord chord, KeyCommand command) {
  // With the state-menu layout, plain F7 and F8 belong to the menus, so the seventh and eighth
  // load slots move to F11 and F12. Rewind's move off F12 applies just without that layout. A
  // chord with other modifiers than those compared stays where it is.
  if (ConfigGetTraits().state_menu_defaults) {
    if (command == kLoad + 6 && chord == KeyChord{SDLK_F7}) return {SDLK_F11};
    if (command == kLoad + 7 && chord == KeyChord{SDLK_F8}) return {SDLK_F12};
  } else if (command == kRewind && chord == KeyChord{SDLK_F12}) {
    // The finding makes ConfigKeys() mark the line for rewriting; without it the file would keep
    // the outdated key.
    g_config_findings.rewind_key_migrated = true;
    return {SDLK_BACKSPACE};
  }
  const bool up = command == kVolumeUp && chord == KeyChord{SDLK_EQUALS, SDL_KMOD_SHIFT};
  const bool down = command == kVolumeDown && chord == KeyChord{SDLK_MINUS, SDL_KMOD_SHIFT};
  if (!up && !down) return chord;
  g_config_findings.volume_keys_migrated = true;
  return {up ? SDLK_KP_PLUS : SDLK_KP_MINUS};
}

// False when another command has the key. A slot gives its key up to a menu without a word.
bool BindKey(KeyChord chord, KeyCommand command) {
  // One range covers both slot runs because they adjoin: kLoad's 25..44 and kSave's 45..64.
  const auto is_slot = [](KeyCommand c) { return c >= kLoad && c < kSave + kSlotCommands; };
  const auto is_menu = [](KeyCommand c) { return c == kSaveStateMenu || c == kRewind; };
  // emplace leaves an existing entry alone, so `entry` is then the command that had the key first,
  // which may be `command` itself.
  const auto [entry, added] = s_keys.emplace(chord, command);
  if (added || (is_menu(entry->second) && is_slot(command))) return true;
  // Here a menu claims a slot's key and takes it over, even when the menu's key is a default and
  // the slot's was named.
  if (!is_slot(entry->second) || !is_menu(command)) return false;
  entry->second = command;
  return true;
}

void BindKeys(const CommandName& command, std::string_view list, bool report) {
  // A command of several ids takes one key per id; a command of one id takes them all.
  const int advance = command.count > 1 ? 1 : 0;
  TextCursor cursor = list;
  // A list longer than the run is cut off at `count`. With an advance of 0, `i` stays 0 and the
  // end of the text ends the loop.
  for (int i = 0; cursor && i < command.count; i += advance) {
    std::string_view entry = TrimRight(*NextDelim(cursor, ','));
    // `continue` still advances `i`, so a blank holds its place: "F1,,F3" leaves the second slot
    // without a key and puts F3 on the third.
    if (entry.empty() || StringEqualsNoCase(entry, "None") ||
        StringEqualsNoCase(entry, "(unbound)"))
      continue;
    const SDL_Keymod modifiers = TakeModifiers(entry);
    // SDL wants a terminated string, which a view into the list is not.
    const std::string name(entry);
    const KeyChord chord =
        Migrated({SDL_GetKeyFromName(name.c_str()), modifiers}, command.first + i);
    if (chord.key == SDLK_UNKNOWN) {
      std::fprintf(stderr, "Unknown key: '%s'\n", name.c_str());
    } else if (!BindKey(chord, command.first + i) && report) {
      std::fprintf(stderr, "Duplicate key: '%s'\n", name.c_str());
    }
  }
}

// Load's F7 and F8 follow the state-menu layout by way of Migrated().
std::string_view DefaultKeys(const CommandName& command) {
  // The traits must be set before this is asked, since they replace or add defaults for four
  // commands; the others use the table.
  const ConfigTraits& traits = ConfigGetTraits();
  if (command.first == kSaveStateMenu && traits.state_menu_defaults) return "F7";
  if (command.first == kRewind && traits.state_menu_defaults) return "F8";
  if (command.first == kOpenLauncher && traits.in_game_launcher) return "Ctrl+l";
  if (command.first == kSettingsMenu && traits.settings_menu) return "Escape";
  return command.default_keys;
}

// ---- Pad buttons

constexpr std::pair<std::string_view, PadButton> kPadButtonNames[] = {
    {"A", kPadA},
    {"B", kPadB},
    {"X", kPadX},
    {"Y", kPadY},
    {"Back", kPadBack},
    {"Guide", kPadGuide},
    {"Start", kPadStart},
    {"L3", kPadL3},
    {"R3", kPadR3},
    {"L1", kPadL1},
    {"Lb", kPadL1},
    {"R1", kPadR1},
    {"Rb", kPadR1},
    {"DpadUp", kPadDpadUp},
    {"DpadDown", kPadDpadDown},
    {"DpadLeft", kPadDpadLeft},
    {"DpadRight", kPadDpadRight},
    {"L2", kPadL2},
    {"R2", kPadR2},
};

// By position, not by letter: the console's A is the right-hand button, which pads call B.
constexpr PadButton kDefaultGamepadCmds[kControlsPerSeat] = {
    kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight, kPadBack, kPadStart,
    kPadB,      kPadA,        kPadY,        kPadX,         kPadL1,   kPadR1};

// Counted over all seats together, defaults included.
constexpr int kMaxPadBindings = 1024;

struct PadChord {
  uint32_t modifiers;
  KeyCommand command;
};

// Each list has the chords with the most modifiers first, and among equals the latest, but for
// the defaults, which come last among equals: what config.ini binds a button to wins over them.
PerSeat<std::array<std::vector<PadChord>, kPadButtonCount>> s_pad_chords;
int s_pad_binding_count = 0;
PerSeat<bool> s_seat_controls_named = {};

void GamepadMap_Add(int seat, int button, uint32_t modifiers, KeyCommand command,
                    bool is_default = false) {
  if (++s_pad_binding_count > kMaxPadBindings) Die("Too many joypad keys");
  std::vector<PadChord>& chords = s_pad_chords[seat][button];
  // With modifier counts 2, 1, 1, 0 in the list, a named chord of one modifier goes in at index 1,
  // ahead of its equals, and a default one at index 3, behind them.
  const auto place = std::ranges::find_if(chords, [&](const PadChord& chord) {
    return is_default ? std::popcount(chord.modifiers) < std::popcount(modifiers)
                      : std::popcount(chord.modifiers) <= std::popcount(modifiers);
  });
  chords.insert(place, {modifiers, command});
}

// `entry` is button names joined by "+"; all but the last are modifiers.
bool BindPadChord(int seat, std::string_view entry, KeyCommand command) {
  // "L1+R1+A" collects bits 9 and 10, a mask of 1536, and files the chord under A. Nothing is
  // added until the last name is known, so an unknown name anywhere leaves the map as it was.
  uint32_t modifiers = 0;
  for (TextCursor cursor = entry;;) {
    const std::string_view name = TrimRight(*NextDelim(cursor, '+'));
    const auto found = std::ranges::find_if(
        kPadButtonNames, [&](const auto& known) { return StringEqualsNoCase(known.first, name); });
    if (found == std::end(kPadButtonNames)) return false;
    if (!cursor) {
      GamepadMap_Add(seat, found->second, modifiers, command);
      return true;
    }
    modifiers |= PadButtonBit(found->second);
  }
}

}  // namespace

std::optional<SeatControl> ControlOfCommand(KeyCommand command) {
  for (int seat = 0; seat < kMaxSeats; ++seat) {
    // The difference is negative or 12 and above for a seat that does not own the command. Command
    // 95 fits seat 3 alone: 95 - 93 = 2, Left.
    const int control = static_cast<int>(command) - static_cast<int>(FirstControl(seat));
    if (control >= 0 && control < kControlsPerSeat) return SeatControl{seat, control};
  }
  return std::nullopt;
}

std::optional<int> SlotOfCommand(KeyCommand command, KeyCommand first) {
  if (command < first || command >= first + kSlotCommands) return std::nullopt;
  return static_cast<int>(command) - static_cast<int>(first);
}

KeyCommand FindCmdForSdlKey(uint32_t sdl_key, uint16_t sdl_modifiers) {
  KeyChord chord = {sdl_key};
  for (const Modifier& modifier : kModifiers) {
    // Either side's bit stands for the whole mask, as in a bound chord. A modifier key's own press
    // may carry its own bit; leaving that out lets "Right Shift" match as a plain key. Other
    // modifiers, such as Caps Lock, are ignored.
    if (sdl_modifiers & modifier.mask && sdl_key != modifier.left && sdl_key != modifier.right)
      chord.modifiers |= modifier.mask;
  }
  // The chord must match exactly: Shift with a key that is bound only plain finds nothing.
  const auto found = s_keys.find(chord);
  return found == s_keys.end() ? kNull : found->second;
}

KeyCommand FindCmdForGamepadButton(int seat, int button, uint32_t held) {
  // Extra held buttons do no harm, and a plain binding has mask 0, which fits whatever is held.
  // The list's order is thus what lets the longest chord win.
  for (const PadChord& chord : s_pad_chords[seat][button])
    if ((held & chord.modifiers) == chord.modifiers) return chord.command;
  return kNull;
}

void PrintKeyMap() {
  constexpr SDL_Keycode kProbes[] = {
      SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_BACKSPACE, SDLK_F, SDLK_P,
      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_R,         SDLK_L, SDLK_ESCAPE};
  for (const char* name : {"VolumeUp", "VolumeDown", "SaveStateMenu", "Rewind", "Screenshot",
                           "DisplayPerf", "Pause", "Reset", "OpenLauncher", "SettingsMenu"}) {
    std::string bound = "(unbound among the probed keys)";
    for (const SDL_Keycode key : kProbes) {
      // The empty Modifier probes the key alone; Alt is not probed. If several probes hit, the
      // last one is printed.
      for (const Modifier& modifier : {Modifier{}, kModifiers[0], kModifiers[1]}) {
        // The result is used unchecked, so a name added to the list above must exist in
        // kKeyNameId.
        if (FindCmdForSdlKey(key, modifier.mask) == FindCommand(name)->first)
          bound = std::string(modifier.prefix) + SDL_GetKeyName(key);
      }
    }
    std::fprintf(stderr, "[keymap] %s = %s\n", name, bound.c_str());
  }
}

bool BindKeyList(std::string_view name, std::string_view keys) {
  const CommandName* command = FindCommand(name);
  if (!command) return false;
  // Noted before the keys are read, so an empty list or "None" leaves the command unbound instead
  // of bringing its default back.
  s_commands_with_keys_named.insert(command->first);
  BindKeys(*command, keys, /*report=*/true);
  return true;
}

bool BindPadButtonList(std::string_view name, std::string_view buttons) {
  const CommandName* command = FindCommand(name);
  if (!command) return false;
  const std::optional<SeatControl> control = ControlOfCommand(command->first);
  // Commands that are not a seat's controls listen to the first seat's pad.
  const int seat = control ? control->seat : 0;
  // One flag for the whole seat: naming a single control drops all twelve of its defaults.
  if (control) s_seat_controls_named[seat] = true;

  TextCursor cursor = buttons;
  // Unlike a key list, a command of one id takes just the first button here. Only "Null" stays at
  // 0 and takes the whole list.
  for (int i = 0; cursor && i < command->count; i += command->first != kNull) {
    const std::string entry(*NextDelim(cursor, ','));
    if (!entry.empty() && !BindPadChord(seat, entry, command->first + i))
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", entry.c_str());
  }
  return true;
}

void BindDefaultKeys() {
  for (const CommandName& command : kKeyNameId) {
    if (!s_commands_with_keys_named.contains(command.first))
      BindKeys(command, DefaultKeys(command), /*report=*/false);
  }
}

// A seat whose controls were not named gets the full layout, even on buttons that other commands
// use; there the named plain binding comes first in the list and wins.
void BindDefaultPadButtons() {
  for (int seat = 0; seat < ConfigGetTraits().pad_seats; ++seat) {
    if (s_seat_controls_named[seat]) continue;
    for (int i = 0; i < kControlsPerSeat; ++i)
      GamepadMap_Add(seat, kDefaultGamepadCmds[i], 0, FirstControl(seat) + i, /*is_default=*/true);
  }
}

void ForgetBindings() {
  s_keys.clear();
  // Were the names kept, the next read would leave out the defaults of commands that only the
  // earlier one named.
  s_commands_with_keys_named.clear();
  s_pad_chords = {};
  s_pad_binding_count = 0;
  s_seat_controls_named = {};
}
