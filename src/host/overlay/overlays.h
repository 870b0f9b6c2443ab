// The overlays that freeze the game: the rewind strip, the settings menu and the save-state menu.
//
// Each runs a loop of its own, with the audio paused, over the last picture. The main loop calls
// RunRequestedOverlay() when a frame is due, and skips the frame if one ran.
#pragma once

#include <cstdint>

enum class OverlayOutcome {
  kNone,
  kRan,
  kQuit,              // The window was closed meanwhile.
  kQuitFromSettings,  // The same, or QUIT TO DESKTOP, in the settings menu.
};

// A key or the pad binding has asked for an overlay; a paused loop must not sleep through it.
bool OverlayRequestPending();

// After PollLocalControls(). `frame` is the number of frames run so far.
OverlayOutcome RunRequestedOverlay(uint32_t frame);
