// The frame watchdog: ends a frame whose compiled code has run for five seconds of the process's
// CPU time. Time that a busy host gives to other processes is not the frame's: on the wall clock a
// loaded machine would end frames that an idle one finishes, and a replay would part ways.
//
//   WatchdogFrameStart();
//   if (setjmp(g_watchdog_jmp) == 0) run_frame();
//
// When it trips it prints the call stack, clears the bridge's depths, deadlines and hooks, and
// jumps. No frame between the two may hold a destructor or a lock.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "execution/bridge/refresh.h"
#include "machine/snapshot/guest_scope.h"

extern std::jmp_buf g_watchdog_jmp;
// Called just before the jump; must return.
extern void (*g_watchdog_pre_jump_hook)();
// When the frame began, by watchdog_clock_ns().
extern uint64_t g_frame_start_clock;
// The CPU time of the process, in nanoseconds.
uint64_t watchdog_clock_ns();

// Arms the watchdog and empties the call stack.
void WatchdogFrameStart();

// Calls of WatchdogCheck() left before the time is looked at; never reached in an untimed frame.
extern int64_t g_watchdog_checks_left;

void watchdog_frame_timeout_check();
// Looks at the time, and starts counting down to the next look.
void watchdog_time_due();

// From compiled code, between two instructions: spends a step of a guest scope, or else charges
// DRAM refresh and, every 10,000 calls, looks at the time. Frame 0 is never timed.
inline void WatchdogCheck() {
  if (RtlGuestScopeActive()) return rtl_guest_scope_spend();
  // Refresh that has settled at this very clock has nothing to follow.
  if (g_cpu.master != g_refresh_settled_at || g_timing_horizon_mode == TimingHorizonMode::kVerify)
    snes_refresh_follow();
  if (--g_watchdog_checks_left == 0) [[unlikely]]
    watchdog_time_due();
}

// Monotonic.
uint64_t korvane_host_now_ns();
