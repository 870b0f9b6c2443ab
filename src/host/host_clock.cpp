/*
 * Keeps two independent deadlines, one for simulating and one for presenting. After a reset, a
 * caller asks whether either is due, does the work and reports it done, which moves that deadline
 * on; the earlier of the two is how long it may wait. The refresh lock and its monitor stand apart
 * from the clock and share no state with it.
 */
#include "host/host_clock.h"

#include <algorithm>
#include <cmath>

#include "host/host_state.h"

namespace {

constexpr double kDefaultPresentationHz = 60;

// The lock monitor.
constexpr double kLongestCountedGap = 4;  // in periods; a longer one was a menu or a pause
// One odd interval moves the mean by only a tenth of its difference.
constexpr double kNewIntervalWeight = 0.1;
constexpr uint32_t kSamplesToJudge = 30;
constexpr double kShortestHealthyMean = 0.85;  // in periods

// Also keeps zero, NaN and infinity out of the divisions below.
bool IsRate(double hz) { return std::isfinite(hz) && hz > 0; }

}  // namespace

void snes_host_clock_reset(SnesHostClock* clock, double now, double simulation_hz,
                           double presentation_hz) {
  *clock = {.next_simulation = now,
            .next_presentation = now,
            .simulation_hz = IsRate(simulation_hz) ? simulation_hz : kDefaultSimulationHz,
            .presentation_hz = IsRate(presentation_hz) ? presentation_hz : kDefaultPresentationHz};
}

bool snes_host_clock_simulation_due(const SnesHostClock* clock, double now) {
  return now >= clock->next_simulation;
}

double snes_host_clock_simulation_done_from_start(SnesHostClock* clock, double step_start,
                                                  double now, bool strict, double periods) {
  const double length = periods / clock->simulation_hz;
  clock->next_simulation += length;
  // At 50 Hz, take a step due at 10.00 that runs from 10.05 to 10.06. Its successor would be due
  // at 10.02, already past, so it moves to 10.07. With `strict` it stays at 10.02, and steps
  // follow at once until the backlog is gone.
  if (!strict && now > clock->next_simulation) clock->next_simulation = step_start + length;
  ++clock->simulations;
  return clock->next_simulation;
}

bool snes_host_clock_presentation_due(const SnesHostClock* clock, double now) {
  return now >= clock->next_presentation;
}

uint64_t snes_host_clock_presentation_done(SnesHostClock* clock, double now) {
  const double period = 1 / clock->presentation_hz;
  // At 50 Hz, a deadline of 10.00 met at 10.05 has missed 2 whole periods, and the next is 10.06.
  // A present ahead of its deadline counts as none missed.
  const double missed = std::floor(std::max(now - clock->next_presentation, 0.0) / period);
  clock->next_presentation += (missed + 1) * period;
  clock->skipped_presentations += static_cast<uint64_t>(missed);
  ++clock->presentations;
  return static_cast<uint64_t>(missed);
}

double snes_host_clock_alpha(const SnesHostClock* clock, double now) {
  // At 50 Hz, 0.005 s before the deadline gives 1 - 0.25 = 0.75. A late step holds at 1.
  return std::clamp(1 - (clock->next_simulation - now) * clock->simulation_hz, 0.0, 1.0);
}

double snes_host_clock_next_deadline(const SnesHostClock* clock) {
  return std::fmin(clock->next_simulation, clock->next_presentation);  // fmin passes over a NaN
}

uint32_t snes_host_refresh_lock(double display_hz, double game_hz, double tolerance,
                                uint32_t max_refreshes) {
  if (!IsRate(display_hz) || !IsRate(game_hz) || !std::isfinite(tolerance)) return 0;
  // The nearest whole number: 120 Hz over 60.0988 is 1.997, so 2. That is off by about 0.0016,
  // which a tolerance of 0.002 accepts and 0.001 does not.
  const double refreshes = std::floor(display_hz / game_hz + 0.5);
  if (refreshes < 1 || refreshes > max_refreshes) return 0;
  const double deviation = std::abs(display_hz / refreshes / game_hz - 1);
  return deviation <= tolerance ? static_cast<uint32_t>(refreshes) : 0;
}

void snes_host_lock_monitor_reset(SnesHostLockMonitor* monitor) { *monitor = {}; }

bool snes_host_lock_monitor_note(SnesHostLockMonitor* monitor, double now, double period) {
  if (!(period > 0)) return true;
  if (monitor->last_present != 0) {
    const double interval = now - monitor->last_present;
    if (interval >= 0 && interval <= kLongestCountedGap * period) {
      // The first interval replaces the mean outright, so setting `samples` to 0 is enough to
      // start afresh.
      const double weight = monitor->samples == 0 ? 1 : kNewIntervalWeight;
      monitor->mean_interval += (interval - monitor->mean_interval) * weight;
      ++monitor->samples;
    } else {
      monitor->samples = 0;
    }
  }
  monitor->last_present = now;
  return monitor->samples < kSamplesToJudge ||
         monitor->mean_interval >= kShortestHealthyMean * period;
}
