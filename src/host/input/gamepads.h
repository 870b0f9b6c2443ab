// Gamepads and raw joysticks: which seat each one sits in, and what it holds.
//
// A device takes the first free seat that config.ini allows it and keeps it until it is unplugged.
// Buttons become commands through the pad map; the left stick is an eight-way direction pad and the
// triggers are buttons.
#pragma once

#include <SDL3/SDL_events.h>

#include <array>
#include <cstdint>

#include "host/config/bindings.h"

// A pad's buttons (a bit per SDL gamepad button) and axes.
struct PadState {
  uint32_t buttons = 0;
  std::array<int16_t, kPadAxes> axes = {};
};

struct GamepadSeat {
  SDL_JoystickID instance = 0;  // 0: the seat is free.
  PadState state;               // As its events told it; the triggers are buttons here too.
  uint16_t stick_buttons = 0;   // Controller directions that the left stick holds.
  uint16_t pad_buttons = 0;     // Controller buttons that pad commands hold.
};

void OpenAllGamepads();

// From now on only this device is given a seat.
void AcceptOnlyGamepad(SDL_JoystickID id);

// Takes joystick and gamepad events (true), and watches the mouse and the focus (false).
bool HandleDeviceEvent(const SDL_Event& event);

const GamepadSeat& Seat(int seat);

// Player 1's pad as it is now; nothing held when player 1 does not use one.
PadState SeatPadRead();

bool PadBindingHeld(int binding, const PadState& pad);

// The controller directions of a stick position.
uint16_t StickDirections(int x, int y, int deadzone);
