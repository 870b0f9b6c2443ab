// The frame watchdog: ends a frame whose compiled code has run for five seconds.
//
//   WatchdogFrameStart();
//   if (setjmp(g_watchdog_jmp) == 0) run_frame();
//
// When it trips it prints the call stack, clears the bridge's depths, deadlines and hooks, and
// jumps. No frame between the two may hold a destructor or a lock.
#pragma once

#include <csetjmp>
#include <cstdint>

extern std::jmp_buf g_watchdog_jmp;
// Called just before the jump; must return.
extern void (*g_watchdog_pre_jump_hook)();
// When the frame began, by korvane_host_now_ns().
extern uint64_t g_frame_start_clock;

// Arms the watchdog and empties the call stack.
void WatchdogFrameStart();

// From compiled code, between two instructions: spends a step of a guest scope, or else charges
// DRAM refresh and, every 10,000 calls, looks at the time. Frame 0 is never timed.
void WatchdogCheck();
void watchdog_frame_timeout_check();

// Monotonic.
uint64_t korvane_host_now_ns();
