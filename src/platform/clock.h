// Time: a monotonic clock, a precise wait, CPU time and the calendar.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// From an arbitrary start; never goes back.
int64_t MonotonicNanoseconds();

// Sleeps on the finest timer that the system has. It does not spin, so it may wake a little late.
void SleepNanoseconds(int64_t duration);
const char* SleepTimerName();

int64_t ProcessCpuNanoseconds();
int64_t ThreadCpuNanoseconds();

// All zero when the time cannot be converted.
std::tm LocalTime(std::time_t time);
std::tm UtcTime(std::time_t time);
// As strftime; at most 63 bytes, or empty.
std::string FormatLocalTime(const char* format, std::time_t time);

// What the desktop's compositor knows of the display. Both are 0 where it does not tell.
struct DisplayTiming {
  double vblank_seconds = 0;  // The last vertical blank, on the monotonic clock.
  double refresh_seconds = 0;
};
DisplayTiming QueryDisplayTiming();

}  // namespace platform
