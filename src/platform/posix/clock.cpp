/*
 * Reads the kernel's clocks as whole nanoseconds and sleeps on the monotonic one. The clock
 * readers share one conversion, and the sleep builds its deadline from the same clock that it then
 * waits on.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

int64_t Read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * kSecond + now.tv_nsec;
}

}  // namespace

int64_t MonotonicNanoseconds() { return Read(CLOCK_MONOTONIC); }
int64_t ProcessCpuNanoseconds() { return Read(CLOCK_PROCESS_CPUTIME_ID); }
int64_t ThreadCpuNanoseconds() { return Read(CLOCK_THREAD_CPUTIME_ID); }

void SleepNanoseconds(int64_t duration) {
  if (duration <= 0) return;
  const int64_t wake = MonotonicNanoseconds() + duration;
  // The deadline is absolute, so a sleep that a signal cuts short resumes without growing longer.
  // A wake time of 2'500'000'000 becomes 2 s and 500'000'000 ns.
  const timespec until = {wake / kSecond, wake % kSecond};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) continue;
}

const char* SleepTimerName() { return "POSIX monotonic timer"; }

std::tm LocalTime(std::time_t time) {
  std::tm fields{};
  return localtime_r(&time, &fields) ? fields : std::tm{};
}

std::tm UtcTime(std::time_t time) {
  std::tm fields{};
  return gmtime_r(&time, &fields) ? fields : std::tm{};
}

DisplayTiming QueryDisplayTiming() { return {}; }

}  // namespace platform
