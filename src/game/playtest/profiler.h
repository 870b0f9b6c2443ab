// A sampling profiler for a player's own computer, where no other may be installed.
//
// At exit it writes a histogram of frame times, then a line for each place at which the main thread
// was seen: an offset into the executable, or "MOD" and a library's name, and a count.
#pragma once

#include <string>

namespace playtest {

// Called on the main thread.
void StartProfiler(const std::string& path);

// Once a frame. Does nothing unless the profiler runs.
void NoteFrameTime();

}  // namespace playtest
