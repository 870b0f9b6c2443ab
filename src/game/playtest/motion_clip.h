// The last three seconds of pictures, kept so that a mark can show how its bug came about.
#pragma once

#include <string>

#include "util/media_files.h"

namespace playtest {

// Keeps every second picture, and any that is `marked`.
void FeedMotionClip(const PixelView& picture, bool marked);

// Writes what is kept as f000.png onwards, oldest first, on a thread that the exit waits for.
void WriteMotionClip(const std::string& folder);

}  // namespace playtest
