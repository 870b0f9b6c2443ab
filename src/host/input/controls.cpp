/*
 * Once per frame this merges keyboard, pad and stick states for two players into one word, with
 * the game's own actions above them. Buttons that were down when an overlay closed are masked
 * until they are let go. The mod transforms then rewrite the two player fields of the word and
 * keep its upper bits, while the seats beyond player 2 bypass the word and are written straight to
 * the machine. The withheld buttons and the last polled actions persist between calls, so a second
 * TakeLocalInput() in a frame would see no new presses.
 */
#include "host/input/controls.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "diagnostics/headless_capture.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/gamepads.h"
#include "host/input/keyboard.h"
#include "host/input/script.h"
#include "machine/console/runtime.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/saves.h"
#include "mods/mod_runtime.h"

namespace {

constexpr int kPlayerTwoShift = kJoypadButtonCount;
constexpr int kActionShift = 24;
constexpr int kConnectedShift = 30;
constexpr uint32_t kQuickSaveAction = 1 << 0, kQuickLoadAction = 1 << 1;
constexpr uint16_t kDirections = kJoypadUp | kJoypadDown | kJoypadLeft | kJoypadRight;

uint32_t s_withheld_buttons = 0;
uint32_t s_previous_actions = 0;

uint32_t SeatButtons(int seat) { return KeyboardButtons(seat) | Seat(seat).pad_buttons; }

// A direction key overrules the stick, which may be drifting.
uint32_t StickButtons(int seat) {
  return KeyboardButtons(seat) & kDirections ? 0 : Seat(seat).stick_buttons;
}

uint32_t HeldActions() {
  // A game with quick actions accepts their keys whatever player 1's source is. Pad bindings need
  // no such test, as SeatPadRead() gives an empty pad when player 1 does not use one.
  const bool by_key = g_game->quick_actions || g_config.source[0] == InputSource::kKeyboard;
  const PadState pad = SeatPadRead();
  uint32_t actions = 0;
  for (int i = 0; i < std::min(g_game->input_action_count, kMaxInputActions); ++i) {
    if ((by_key && KeyBindingHeld(g_config.action_key[i])) ||
        PadBindingHeld(g_config.action_pad[i], pad))
      actions |= 1u << i;
  }
  return actions;
}

// The game's input actions, a bit each. Those that are quick save and quick load end here.
uint32_t PollTitleActions() {
  // Leaving here keeps s_previous_actions as it was, so an action held across a loss of focus is
  // not a new press on return.
  if (!g_game->input_actions || !g_host.window ||
      !(SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_INPUT_FOCUS))
    return 0;
  const uint32_t actions = HeldActions();
  if (!g_game->quick_actions) return actions;

  // Only new presses remain: 0b01 followed by 0b11 gives 0b10. The state is stored before the
  // permission check, so a key pressed while saving is not allowed does not fire later just
  // because it is still down.
  const uint32_t pressed = actions & ~std::exchange(s_previous_actions, actions);
  if (!g_game->quick_actions_allowed || g_game->quick_actions_allowed()) {
    if (pressed & kQuickSaveAction) {
      SaveStateSlot(kQuickSaveSlot);
    } else if (pressed & kQuickLoadAction) {
      LoadStateSlot(kQuickSaveSlot);
    }
  }
  return actions & ~(kQuickSaveAction | kQuickLoadAction);
}

uint32_t TransformPlayer(int seat, uint32_t buttons) {
  ModInputContext context{.player = static_cast<uint64_t>(seat), .wram = g_ram};
  // The four axes that the console's controller has no use for: the right stick and the triggers.
  std::memcpy(context.gamepad.data(), &Seat(seat).state.axes[SDL_GAMEPAD_AXIS_RIGHTX],
              context.gamepad.size());
  return snes_mod_runtime_transform_input_c(buttons & kJoypadButtonMask, &context);
}

}  // namespace

uint32_t HeldButtons() {
  return SeatButtons(0) | StickButtons(0) | SeatButtons(1) << kPlayerTwoShift;
}

void WithholdHeldButtons() { s_withheld_buttons |= HeldButtons(); }

uint32_t GuestButtons() {
  const uint32_t held = HeldButtons();
  // A released button leaves the withheld set, so its next press reaches the game. With 0x9
  // withheld and 0x1 held, 0x1 stays withheld and the result is 0.
  s_withheld_buttons &= held;
  return held & ~s_withheld_buttons;
}

uint32_t TakeLocalInput() {
  return GuestButtons() | StickButtons(1) << kPlayerTwoShift | PollTitleActions() << kActionShift;
}

uint16_t ControllerButtonNamed(std::string_view name) {
  constexpr std::string_view kNames[kJoypadButtonCount] = {
      "b", "y", "select", "start", "up", "down", "left", "right", "a", "x", "l", "r"};
  for (int bit = 0; bit < kJoypadButtonCount; ++bit)
    if (name == kNames[bit]) return 1 << bit;
  return 0;
}

uint32_t ModTransformInputs(uint32_t input_word) {
  if (!g_host.mods_ready) return input_word;
  const uint32_t one = TransformPlayer(0, input_word);
  const uint32_t two = TransformPlayer(1, input_word >> kPlayerTwoShift);
  // Shifting down and up again clears both player fields and keeps the rest: 0x41001008 leaves
  // 0x41000000, to which the new fields are added.
  return input_word >> kActionShift << kActionShift | two << kPlayerTwoShift | one;
}

void PushExtraSeats(uint32_t frame) {
  const int seats = std::min(joypad_player_count(), ConfigGetTraits().pad_seats);
  // Seats 0 and 1 travel in the input word, so they are skipped here.
  for (int seat = 2; seat < seats; ++seat) {
    RtlSetPadState(seat,
                   SeatButtons(seat) | Seat(seat).stick_buttons | HeadlessCapture_Pad(seat, frame));
  }
}

uint32_t GetActiveControllers() {
  uint32_t ports = 0;
  for (const int seat : {0, 1}) {
    if (g_config.source[seat] == InputSource::kKeyboard || ScriptUsesPlayer(seat) ||
        Seat(seat).instance != 0)
      ports |= 1u << seat;
  }
  return ports << kConnectedShift;
}
