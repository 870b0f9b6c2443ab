#include "host/input/keyboard.h"

#include <SDL3/SDL_keyboard.h>

#include <map>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/keybinds.h"

namespace {

PerSeat<uint16_t> s_polled_buttons = {};   // By keybinds.ini.
PerSeat<uint16_t> s_command_buttons = {};  // By the key map of config.ini.
uint32_t s_mouse_buttons = 0;

// What each held key began. The modifiers may have changed by the time it is released.
std::map<SDL_Scancode, KeyCommand> s_held_commands;

bool Repeats(KeyCommand command) {
  using enum KeyCommand;
  return command == kVolumeUp || command == kVolumeDown || command == kWindowBigger ||
         command == kWindowSmaller;
}

// These keys are polled with the input actions.
bool IsQuickActionKey(int scancode) {
  return g_game->quick_actions && scancode > 0 &&
         (scancode == g_config.action_key[0] || scancode == g_config.action_key[1]);
}

}  // namespace

void HandleInput(const SDL_KeyboardEvent& key) {
  if (!key.down) {
    if (const auto held = s_held_commands.extract(key.scancode))
      HandleCommand(held.mapped(), false);
    return;
  }
  if (IsQuickActionKey(key.scancode)) return;
  const KeyCommand command = FindCmdForSdlKey(key.key, key.mod);
  if (key.repeat && !Repeats(command)) return;
  if (!key.repeat) s_held_commands[key.scancode] = command;
  HandleCommand(command, true);
}

void PollLocalControls() {
  const bool* keyboard = SDL_GetKeyboardState(nullptr);
  for (int seat = 0; seat < kMaxSeats; ++seat) {
    s_polled_buttons[seat] = g_config.source[seat] == InputSource::kKeyboard
                                 ? keybinds_read_player_desktop(keyboard, s_mouse_buttons, seat + 1)
                                 : 0;
  }
  // For players 1 and 2 keybinds.ini has the last word, or the key map's defaults would haunt them.
  s_command_buttons[0] = s_command_buttons[1] = 0;
}

uint16_t KeyboardButtons(int seat) { return s_polled_buttons[seat] | s_command_buttons[seat]; }

void SetKeyboardButton(int seat, uint16_t button, bool down) {
  s_command_buttons[seat] =
      down ? s_command_buttons[seat] | button : s_command_buttons[seat] & ~button;
}

void NoteMouseEvent(const SDL_Event& event) {
  if (g_host.window)
    s_mouse_buttons = keybinds_mouse_event(s_mouse_buttons, SDL_GetWindowID(g_host.window), event);
}

bool KeyBindingHeld(int binding) {
  return keybinds_binding_down(SDL_GetKeyboardState(nullptr), s_mouse_buttons, binding);
}
