// The banner that tells a log's reader how the guest is executed, and the count of the times that a
// fast implementation handed work to its slower reference, its "floor".
#pragma once

#include <cstdint>

// The first call prints the banner, or exits with code 2 if a retired switch is set. Returns 1.
int korvane_execution_mode();

inline bool korvane_execution_optimized_allowed(int flag) { return flag != 0; }

// Prints the first eight and every 256th, and returns the new total. Any thread.
uint32_t korvane_execution_note_fallback(const char* name);
uint32_t korvane_execution_fallback_count();
