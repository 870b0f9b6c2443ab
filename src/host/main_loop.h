// The main loop: takes the events, runs a frame when the pacing clock says that one is due,
// presents it, and sleeps in between.
#pragma once

#include <cstdint>

// Runs until the player, a script or the frame limit ends the run, or a headless capture fails,
// and leaves breadcrumbs that sum it up. A `frame_limit` of 0 leaves it to the RUN_FRAMES switch.
void RunMainLoop(uint32_t frame_limit);
