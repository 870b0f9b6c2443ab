// The screen while an overlay has frozen the game: the last picture, doubled, with the overlay and
// the on-screen display over it.
#pragma once

#include <string>

// Repaints once. With `dump_path` the result is also written there; OVERLAY_DUMP and REWIND_DUMP
// ask for the first repaint of a menu and of the rewind strip.
void PresentFrozenWithOverlay(const std::string& dump_path = "");
