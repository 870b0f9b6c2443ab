// The keyboard and the mouse. Controller buttons are polled by keybinds.ini; every other key is an
// event that the key map turns into a command.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

// One key-down or key-up event. A release ends whatever its press began.
void HandleInput(const SDL_KeyboardEvent& key);

// Reads the held keys of every seat whose source is the keyboard.
void PollLocalControls();

// The controller buttons that keys hold for a seat (from 0).
uint16_t KeyboardButtons(int seat);
void SetKeyboardButton(int seat, uint16_t button, bool down);

void NoteMouseEvent(const SDL_Event& event);
bool KeyBindingHeld(int binding);
