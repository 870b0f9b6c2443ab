// Frame pacing: which mode is in force, and the lock to the display's refresh.
//
// By default a timer wakes the loop for each frame. In "lock" mode, on a display that refreshes a
// whole number of times per frame, vsync paces the game and the audio is stretched to match. In
// "vrr" mode the loop spins up to each deadline, and the display follows it.
//
// The loop calls SyncPresentationVSync() before each frame and NoteFramePacingPresent() after each
// present. Whenever the lock changes they set g_host.reset_clock.
#pragma once

#include <cstdint>

#include "host/config/config.h"

// The setting, unless the FRAME_PACING switch overrides it.
FramePacing FramePacingMode();

// The swap interval that the presenter should use now: 0 off, 1..8 refreshes, -1 adaptive.
int VSyncInterval();

// Hands VSyncInterval() and the picture settings to the presenter.
void ReconfigurePresenter();

// Whether the game presents on a clock of its own instead of once per frame.
bool HasCustomPresentationRate();

// What the lock needs to know of the display.
struct DisplayProbe {
  double (*refresh_hz)();
  int (*swap_interval)();  // the one that the presenter really uses
};

// Decides on the lock again and applies the swap interval: four times a second, and at once when
// turbo has changed.
void SyncPresentationVSync(double now, const DisplayProbe& display);

// Gives the lock up for a while when presents turn out not to wait for the display.
void NoteFramePacingPresent(double now);

// Lets the lock be tried again at once, although it was refused a moment ago.
void RetryRefreshLock();

// Display refreshes per frame while the lock is in force, else 0.
uint32_t LockedRefreshes();

// The rate for the loop's timer. Under the lock it runs a little fast, so as never to hold back a
// frame that the display is ready for.
double SimulationTimerRate();
