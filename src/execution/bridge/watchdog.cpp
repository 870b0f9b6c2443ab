/*
 * Abandons a guest frame that has used more than five seconds of process CPU time. The frame's
 * start stamps the clock and refills a countdown of checks, and each used-up round costs one look
 * at the clock. On a timeout the call stack is reported, the guest's scopes and bridge settings
 * are dropped, and control leaves by longjmp, so g_watchdog_jmp must by then hold a setjmp whose
 * caller has not returned.
 */
#include "execution/bridge/watchdog.h"

#include <cstdint>
#include <cstdio>

#include "execution/bridge/bridge.h"
#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/refresh.h"
#include "execution/compiled/call_stack.h"
#include "machine/console/snes.h"
#include "machine/snapshot/guest_scope.h"
#include "platform/clock.h"

std::jmp_buf g_watchdog_jmp;
void (*g_watchdog_pre_jump_hook)();
uint64_t g_frame_start_clock;
int64_t g_watchdog_checks_left = INT64_MAX;

namespace {

constexpr int kChecksPerTimeCheck = 10'000;
constexpr double kFrameLimitSeconds = 5.0;
constexpr uint32_t kGameModeAddress = 0x0100;
constexpr int64_t kUntimed = INT64_MAX;

int g_checks_counted;  // In this frame, up to the last look at the time.

// Full rounds plus the used part of the current one: 20,000 counted with 9,400 left gives 20,600.
// An untimed countdown adds nothing.
int ChecksInFrame() {
  const int64_t left = g_watchdog_checks_left;
  return g_checks_counted + (left == kUntimed ? 0 : static_cast<int>(kChecksPerTimeCheck - left));
}

void Report(double seconds) {
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: "
               "%d\nCall stack (most recent first):\n",
               snes_frame_counter, seconds, g_ram[kGameModeAddress], ChecksInFrame());
  RecompStackDumpLevels();
  if (g_recomp_stack_top == 0)
    std::fprintf(stderr, "  (empty — last was %s)\n", g_last_recomp_func);
  std::fputc('\n', stderr);
  RecompStackBalDumpStderr();
}

// Whoever set these is about to be jumped over, and will never take them back.
void AbandonGuest() {
  cpu_guest_scope_unwind();
  interp_bridge_guest_scope_unwind();
  interp_bridge_set_master_deadline(0);
  interp_bridge_set_irq_deadline(nullptr);
  interp_bridge_oracle_interp_only(false);
  interp_bridge_oracle_exclude(0);
  interp_bridge_oracle_allow({}, false);
}

}  // namespace

uint64_t korvane_host_now_ns() { return static_cast<uint64_t>(platform::MonotonicNanoseconds()); }

uint64_t watchdog_clock_ns() { return static_cast<uint64_t>(platform::ProcessCpuNanoseconds()); }

void WatchdogFrameStart() {
  g_frame_start_clock = watchdog_clock_ns();
  g_checks_counted = 0;
  // The frame's number does not change while it runs.
  g_watchdog_checks_left = snes_frame_counter != 0 ? kChecksPerTimeCheck : kUntimed;
  cpu_guest_scope_unwind();
}

// Expects a round to be used up, as it adds all 10,000 checks whatever is left.
void watchdog_time_due() {
  g_checks_counted += kChecksPerTimeCheck;
  g_watchdog_checks_left = kChecksPerTimeCheck;
  watchdog_frame_timeout_check();
}

void watchdog_frame_timeout_check() {
  const double seconds = static_cast<double>(watchdog_clock_ns() - g_frame_start_clock) / 1e9;
  if (snes_frame_counter == 0 || seconds <= kFrameLimitSeconds) return;
  Report(seconds);
  // After the report, which still reads the countdown, and before the hook, so that checks from
  // here on start no second timeout until a frame start refills it.
  g_watchdog_checks_left = kUntimed;
  if (g_watchdog_pre_jump_hook) g_watchdog_pre_jump_hook();
  AbandonGuest();
  std::longjmp(g_watchdog_jmp, 1);
}
