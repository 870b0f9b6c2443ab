// Time: a monotonic clock, a precise wait, CPU time and the calendar.
#pragma once

#include <cstdint>
#include <ctime>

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

}  // namespace platform
