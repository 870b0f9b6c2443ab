// Pad gestures: combinations such as "Select+R3" that open an overlay.
#pragma once

enum class Gesture { kRewind, kLauncher, kSettings };

// Reads the gestures that the game offers from the configuration.
void ConfigurePadGestures();

// True once, on the poll at which the whole combination has come to be held.
bool PadGesturePressed(Gesture gesture);

// Requests the save-state menu when its pad binding comes to be held. Once per loop iteration.
void StateMenuPadPoll();
