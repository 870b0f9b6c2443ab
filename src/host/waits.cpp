/*
 * Provides the host's clocks in seconds and waits for deadlines on the monotonic one, either by
 * sleeping alone or by sleeping first and spinning at the end.
 */
#include "host/waits.h"

#include <SDL3/SDL_atomic.h>

#include <cmath>
#include <utility>

#include "host/observer.h"
#include "host/profile.h"
#include "machine/console/host_services.h"
#include "platform/clock.h"

namespace {

constexpr double kNanosecond = 1e-9;
constexpr double kWorthSleeping = 0.0015;
constexpr double kSpinTime = 0.001;

double CpuSeconds(int64_t nanoseconds) { return nanoseconds >= 0 ? nanoseconds * kNanosecond : -1; }

}  // namespace

double MonotonicSeconds() { return platform::MonotonicNanoseconds() * kNanosecond; }
double ProcessCpuSeconds() { return CpuSeconds(platform::ProcessCpuNanoseconds()); }
double ThreadCpuSeconds() { return CpuSeconds(platform::ThreadCpuNanoseconds()); }

void WaitUntil(double deadline) {
  const ProfileScope waiting(ProfileStage::kDeadlineWait);
  ObservePacingRequest(deadline);
  static bool announced = false;
  for (double left; (left = deadline - MonotonicSeconds()) > 0;) {
    if (!std::exchange(announced, true))
      host_report_breadcrumb("deadline wait: %s", platform::SleepTimerName());
    // Rounded up, so a fraction of a nanosecond does not become a sleep of zero. The loop sleeps
    // again after an early wake.
    platform::SleepNanoseconds(static_cast<int64_t>(std::ceil(left / kNanosecond)));
  }
}

void WaitUntilPrecise(double deadline) {
  // With 5 ms left, it sleeps for about 4 and spins for the last one; with 1.5 ms or less, it only
  // spins.
  if (deadline - MonotonicSeconds() > kWorthSleeping) WaitUntil(deadline - kSpinTime);
  const ProfileScope spinning(ProfileStage::kDeadlineWait);
  while (MonotonicSeconds() < deadline) SDL_CPUPauseInstruction();
}
