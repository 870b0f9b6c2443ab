// Frame pacing: which mode is in force, the lock to the display's refresh, and the waits.
//
// By default a timer wakes the loop for each frame. In "lock" mode, on a display that refreshes a
// whole number of times per frame, vsync paces the game and the audio is stretched to match. In
// "vrr" mode the loop spins up to each deadline, and the display follows it.
#pragma once

// The swap interval that the presenter should use now: 0 off, 1..8 refreshes, -1 adaptive.
int VSyncInterval();

// Hands VSyncInterval() and the picture settings to the presenter.
void ReconfigurePresenter();

// Lets the lock be tried again at once, although it was refused a moment ago.
void RetryRefreshLock();
