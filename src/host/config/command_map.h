// What each key and pad button does: the [KeyMap] and [GamepadMap] sections of config.ini.
//
// The reader fills both maps and only ever adds to them; the input handlers look up each press.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

constexpr int kControlsPerSeat = 12;  // Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
constexpr int kSlotCommands = 20;

enum class KeyCommand : uint16_t {
  kNull = 0,
  kControls = 1,  // Twelve commands for each of seats 1 and 2.
  kControlsP2 = 13,
  kLoad = 25,  // One command per slot.
  kSave = 45,
  kFullscreen = 65,
  kReset,
  kPause,
  kPauseDimmed,
  kTurbo,
  kWindowBigger,
  kWindowSmaller,
  kDisplayPerf,
  kToggleRenderer,
  kToggleWidescreen,
  kVolumeUp,
  kVolumeDown,
  kSaveStateMenu,
  kRewind,
  kScreenshot,
  kOpenLauncher,
  kControlsP3 = 81,  // Twelve commands for each of seats 3 to 8.
  kToggleVSync = 153,
  kToggleFrameBlend,
  kToggleRunAhead,
  kPresentationDebug,
  kPresentationStepForward,
  kPresentationStepBack,
  kSettingsMenu,
};

// A command that holds a controller button: the seat (from 0) and which of its twelve controls.
struct SeatControl {
  int seat, control;
};
std::optional<SeatControl> ControlOfCommand(KeyCommand command);

// The slot of a command in the run that starts at `first` (kLoad or kSave).
std::optional<int> SlotOfCommand(KeyCommand command, KeyCommand first);

KeyCommand FindCmdForSdlKey(uint32_t sdl_key, uint16_t sdl_modifiers);

// `held` is the mask of the seat's held buttons; a chord wins over the plain button.
KeyCommand FindCmdForGamepadButton(int seat, int button, uint32_t held);

// Prints the key that each of the main commands ended up on.
void PrintKeyMap();

// For the reader. The two list parsers return false when `name` is not a command.
[[nodiscard]] bool BindKeyList(std::string_view name, std::string_view keys);
[[nodiscard]] bool BindPadButtonList(std::string_view name, std::string_view buttons);
void BindDefaultKeys();
void BindDefaultPadButtons();
// Empties both maps, as they are at the start.
void ForgetBindings();
