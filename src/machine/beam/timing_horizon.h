// The timing horizon: what the execution tiers remember about when something can next happen.
//
// Below the horizon no beam, IRQ, refresh or DMA event is due, so an instruction only has to add
// its clocks. Whoever changes beam, timer, DMA or register state calls
// snes_timing_horizon_invalidate() first. KORVANE_TIMING_HORIZON turns the cache off ("0") or
// checks every use of it against a fresh computation ("verify").
#pragma once

#include <cstdint>

#include "execution/interpreter/cpu_state.h"

// A master clock that is never reached.
inline constexpr uint64_t kNever = ~uint64_t{0};

enum class TimingHorizonMode : uint8_t { kOff, kOn, kVerify };

struct SnesTimingHorizon {
  uint64_t horizon = 0;          // No event lies before this master clock; 0 when stale.
  uint64_t refresh_bound = 0;    // The next DRAM refresh; 0 when not known.
  bool refresh_at_beam = false;  // That bound follows the beam, not the line phase.

  // Checks made in verify mode.
  uint64_t interpreter_fast_checks = 0;
  uint64_t interpreter_full_checks = 0;
  uint64_t compiled_refresh_moves = 0;
  uint64_t beam_point_checks = 0;
  uint64_t irq_latch_checks = 0;
};

extern SnesTimingHorizon g_snes_hz;
extern TimingHorizonMode g_timing_horizon_mode;

inline void snes_timing_horizon_invalidate() {
  g_next_attention = 0;
  g_snes_hz.horizon = 0;
}

// Also unsettles refresh accounting; verify mode arranges its report at exit.
void snes_timing_horizon_set_mode(TimingHorizonMode mode);
