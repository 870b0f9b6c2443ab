// The arithmetic of frame pacing. Nothing here reads a clock or a display: the time, in seconds,
// and the rates are arguments.
#pragma once

#include <cstdint>

// When the next frame is to be simulated, and when the next picture is to be presented.
struct SnesHostClock {
  double next_simulation = 0;
  double next_presentation = 0;
  double simulation_hz = 0;
  double presentation_hz = 0;
  uint64_t simulations = 0;
  uint64_t presentations = 0;
  uint64_t skipped_presentations = 0;
};

// Makes both due now. A rate that is not a positive number gets its default.
void snes_host_clock_reset(SnesHostClock* clock, double now, double simulation_hz,
                           double presentation_hz);

bool snes_host_clock_simulation_due(const SnesHostClock* clock, double now);

// Schedules the next step after one that lasted `periods` frames, and returns its deadline.
// Unless `strict`, a step that ends late is not caught up: pacing goes on from its start.
double snes_host_clock_simulation_done_from_start(SnesHostClock* clock, double step_start,
                                                  double now, bool strict, double periods);

bool snes_host_clock_presentation_due(const SnesHostClock* clock, double now);

// Schedules the first period boundary after `now`, and returns how many periods were missed.
uint64_t snes_host_clock_presentation_done(SnesHostClock* clock, double now);

// How far `now` lies between the last simulated frame (0) and the next (1).
double snes_host_clock_alpha(const SnesHostClock* clock, double now);

double snes_host_clock_next_deadline(const SnesHostClock* clock);

// The number of display refreshes that make one game frame to within `tolerance`; 0 if none does.
uint32_t snes_host_refresh_lock(double display_hz, double game_hz, double tolerance,
                                uint32_t max_refreshes);

// Watches whether presents really wait for the display, as a refresh lock needs them to.
struct SnesHostLockMonitor {
  double last_present = 0;  // 0 before the first
  double mean_interval = 0;
  uint32_t samples = 0;
};

void snes_host_lock_monitor_reset(SnesHostLockMonitor* monitor);

// Records a present. False once presents have been coming clearly faster than `period` apart.
[[nodiscard]] bool snes_host_lock_monitor_note(SnesHostLockMonitor* monitor, double now,
                                               double period);
