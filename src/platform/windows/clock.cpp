/*
 * Reads clocks and CPU times as whole nanoseconds, sleeps for such spans, and converts calendar
 * times. CpuNanoseconds serves both the process and the thread query, and SleepNanoseconds waits
 * on a timer that its thread keeps from the first sleep on. The display timing is asked of the
 * compositor and comes back in seconds on the performance counter's scale, the one
 * MonotonicNanoseconds reads.
 */
#include "platform/clock.h"

#include "platform/windows/win32.h"

#include <dwmapi.h>

namespace platform {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kTick = 100;  // Windows counts time in units of 100 ns.

// Kernel and user time added together; 0 when the query fails.
template <typename Query>
int64_t CpuNanoseconds(Query query, HANDLE subject) {
  FILETIME created, exited, kernel, user;
  if (!query(subject, &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](FILETIME t) { return int64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) * kTick;
}

HANDLE CreateHighResolutionTimer() {
  constexpr DWORD kHighResolution = 2;  // Since Windows 10 1803.
  return CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
}

HANDLE CreateFinestTimer() {
  const HANDLE timer = CreateHighResolutionTimer();
  return timer ? timer : CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

}  // namespace

int64_t MonotonicNanoseconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  // Whole seconds and the remainder are scaled apart, since count * kSecond would overflow after
  // some 15 minutes at 10 MHz. There a count of 25,000,003 gives 2 s + 500,000,300 ns.
  return count.QuadPart / frequency.QuadPart * kSecond +
         count.QuadPart % frequency.QuadPart * kSecond / frequency.QuadPart;
}

int64_t ProcessCpuNanoseconds() { return CpuNanoseconds(GetProcessTimes, GetCurrentProcess()); }
int64_t ThreadCpuNanoseconds() { return CpuNanoseconds(GetThreadTimes, GetCurrentThread()); }

void SleepNanoseconds(int64_t duration) {
  if (duration <= 0) return;
  thread_local const HANDLE timer = CreateFinestTimer();  // Few threads wait, and they last.
  LARGE_INTEGER due;
  // Rounded up so that the wait is not cut short: 250 ns becomes 3 ticks.
  due.QuadPart = -((duration + kTick - 1) / kTick);  // Negative means "from now".
  if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
    WaitForSingleObject(timer, INFINITE);
  else
    Sleep((duration + 999'999) / 1'000'000);
}

const char* SleepTimerName() {
  return Own(CreateHighResolutionTimer()) ? "Windows high-resolution timer" : "Windows timer";
}

std::tm LocalTime(std::time_t time) {
  std::tm fields{};
  return localtime_s(&fields, &time) == 0 ? fields : std::tm{};
}

std::tm UtcTime(std::time_t time) {
  std::tm fields{};
  return gmtime_s(&fields, &time) == 0 ? fields : std::tm{};
}

DisplayTiming QueryDisplayTiming() {
  static const auto query = SystemFunction<decltype(DwmGetCompositionTimingInfo)>(
      L"dwmapi.dll", "DwmGetCompositionTimingInfo");
  DWM_TIMING_INFO info = {sizeof info};
  // Without the compositor's data, or with a period of 0, the caller gets an empty timing.
  if (!query || FAILED(query(nullptr, &info)) || info.qpcRefreshPeriod == 0) return {};
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const auto per_second = static_cast<double>(frequency.QuadPart);
  return {info.qpcVBlank / per_second, info.qpcRefreshPeriod / per_second};
}

}  // namespace platform
