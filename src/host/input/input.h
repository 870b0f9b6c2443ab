// Everything the main loop needs of keyboards and gamepads. Main thread only.
//
//   start-up   ConfigurePadGestures(), PadPollerConfigure() before SDL_Init, PadPollerStart()
//              after it, keybinds_init_file(), OpenAllGamepads()
//   events     HandleDeviceEvent() first, HandleInput() for keys; then PadPollerLatch() and
//              StateMenuPadPoll()
//   a frame    PollLocalControls(); then, unless an overlay ran, TakeLocalInput(), which the script
//              and capture words are ORed into; ModTransformInputs(), PushExtraSeats(),
//              GetActiveControllers()
//   shutdown   PadPollerStop()
#pragma once

#include "host/input/commands.h"
#include "host/input/controls.h"
#include "host/input/gamepads.h"
#include "host/input/gestures.h"
#include "host/input/keybinds.h"
#include "host/input/keyboard.h"
#include "host/input/pad_poller.h"
#include "host/input/script.h"
