// What the numbered commands of keys, pad buttons and scripts do.
#pragma once

#include "host/config/command_map.h"

// Overlays that a command asked for. Each stays raised until the overlay code takes it.
struct OverlayRequests {
  bool savestate_menu = false;
  bool rewind = false;
  bool settings_menu = false;
  bool launcher = false;
};
extern OverlayRequests g_overlay_requests;

// Controller buttons and turbo last while held; every other command acts on `down`.
void HandleCommand(KeyCommand command, bool down);

// The bit that a seat's control (KeyCommand order) has in a controller word.
uint16_t ControllerButtonOf(const SeatControl& control);

// Switches the window, and remembers the choice.
void ChooseFullscreen(bool fullscreen);

// Resets the console, keeping battery RAM.
void ConsoleReset();

// Save and load a slot, and tell the player when that fails.
bool SaveStateSlot(int slot);
bool LoadStateSlot(int slot);
