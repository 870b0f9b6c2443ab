// DRAM refresh: once a line the S-CPU stands still for 40 master clocks.
//
// A watermark says how far refresh has been paid for. snes_refresh_charge() adds a pause to the
// CPU's clock for each refresh point between the watermark and that clock. The points follow the
// beam, or with KORVANE_REFRESH_AT_BEAM=0 simply come every 1,364 clocks. Charging late gives the
// same clock as charging after every instruction, so the tiers wait until the next point is due.
#pragma once

#include <cstdint>

#include "execution/interpreter/cpu_state.h"
#include "machine/beam/timing_horizon.h"

// The CPU's clock after the last charge, for as long as another would change nothing; else kNever.
extern uint64_t g_refresh_settled_at;

void snes_refresh_charge();
// The same, but only moves the watermark while the next point is known to lie ahead.
void snes_refresh_follow();
// Verify mode: charges where the beam was moved without one, and names the first part of the
// refresh state that a quiet move would have left otherwise; null when they agree.
const char* snes_refresh_quiet_difference();
// Verify mode: makes the charge that was about to be skipped, and aborts if it changes anything.
void snes_refresh_settled_verify();

// Charges, unless that has been done at this very clock.
inline void snes_refresh_settle() {
  if (g_cpu.master != g_refresh_settled_at) {
    snes_refresh_charge();
  } else if (g_timing_horizon_mode == TimingHorizonMode::kVerify) {
    snes_refresh_settled_verify();
  }
}

// After a jump of the CPU's clock: the time up to now is never charged.
void snes_refresh_exempt();
// Forgets the settlement and the next point, and invalidates the timing horizon.
void snes_refresh_rule_changed();

// What snapshots keep. Either output may be null.
void snes_refresh_state_get(uint64_t* phase, uint64_t* watermark);
void snes_refresh_state_set(uint64_t phase, uint64_t watermark);

// Verify mode's line at exit.
void timing_horizon_report();
