// The optional controller thread. Some drivers take milliseconds to update a joystick; this thread
// does it at 500 Hz so that the frame does not have to, and hands its readings over without a lock.
#pragma once

#include <optional>
#include <vector>

#include "host/input/gamepads.h"

// Before SDL_Init: decides whether the thread is wanted.
bool PadPollerConfigure(bool headless);
void PadPollerStart();
void PadPollerStop();
bool PadPollerActive();

// Takes the thread's newest readings; once per loop iteration.
void PadPollerLatch();
std::optional<PadState> LatchedPadState(SDL_JoystickID instance);

std::vector<SDL_JoystickID> ListJoysticks();

// Asks SDL for a device's state; nothing when nobody has opened it. Any thread.
std::optional<PadState> LivePadState(SDL_JoystickID instance);
