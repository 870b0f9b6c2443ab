// keybinds.ini: the keys and mouse buttons that are the controller of a player on the keyboard.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <string>

// Loads the file (empty: "keybinds.ini"), or creates it with the default keys.
void keybinds_init_file(const std::string& path);

// The controller word of player 1..8, from SDL's keyboard state and a mask of mouse buttons.
uint16_t keybinds_read_player_desktop(const bool* keyboard, uint32_t mouse_buttons, int player);

bool keybinds_binding_down(const bool* keyboard, uint32_t mouse_buttons, int binding);

// The key is one of the player's twelve.
bool keybinds_player_uses(int player, SDL_Scancode scancode);

// The mask of mouse buttons held over a window, after `event`.
uint32_t keybinds_mouse_event(uint32_t mouse_buttons, SDL_WindowID window, const SDL_Event& event);
