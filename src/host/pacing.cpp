/*
 * Chooses between a timer and the display's vsync as the game's clock, and keeps the presenter and
 * the audio in step with that choice. SyncPresentationVSync() decides on the lock, stores it
 * through SetLock() and applies the swap interval that VSyncInterval() derives from it.
 * NoteFramePacingPresent() then watches the presents and drops the lock if they do not keep its
 * pace. A refusal stops DecideLock() from taking the lock again until its time has passed. The
 * state for all this is s_pacing, which has no locking of its own.
 */
#include "host/pacing.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "apu/audio_output.h"
#include "host/host_clock.h"
#include "host/host_state.h"
#include "host/window.h"
#include "machine/console/host_services.h"
#include "video/opengl_presenter.h"

namespace {

constexpr double kCheckInterval = 0.25;
constexpr double kLockTolerance = 0.004;  // a change of pitch that nobody hears
constexpr uint32_t kMaxRefreshes = 8;
constexpr double kLockedTimerMargin = 1.05;
constexpr double kVSyncToleranceHz = 1.5;
constexpr int kRefusedIntervalSeconds = 30;
constexpr int kUnblockedPresentsSeconds = 10;

struct Pacing {
  // SetLock() changes this and lock_hz together; both are 0 while the timer paces the game.
  uint32_t lock_refreshes = 0;
  double lock_hz = 0;
  SnesHostLockMonitor monitor;
  double refused_until = 0;
  // A view and not a copy, so each reason has to be a string literal or live as long.
  std::string_view reported_reason;

  double next_check = 0;
  bool turbo = false;
  // Empty until ReconfigurePresenter() has run, so a first check finds a difference and applies
  // the interval.
  std::optional<int> applied_interval;
};
Pacing s_pacing;

struct PacingSwitches {
  std::optional<FramePacing> mode;
  uint32_t forced_refreshes = 0;
};

PacingSwitches ReadSwitches() {
  PacingSwitches switches;
  if (const char* text = HostGetenv("FRAME_PACING")) {
    switches.mode = ParseFramePacing(text);
    if (!switches.mode) fprintf(stderr, "KORVANE_FRAME_PACING=%s: want auto, lock or vrr\n", text);
  }
  const int64_t forced = HostGetenvNumber("FRAME_PACING_LOCK_REFRESHES", 0);
  // A number outside 1 to 8 leaves 0, which means that nothing is forced.
  if (forced >= 1 && forced <= kMaxRefreshes) switches.forced_refreshes = forced;
  return switches;
}

// The switches are read at the first call; later changes to the environment have no effect.
const PacingSwitches& Switches() {
  static const PacingSwitches switches = ReadSwitches();
  return switches;
}

bool VSyncRuledOut() {
  return HasCustomPresentationRate() || g_config.disable_frame_delay || g_host.turbo ||
         g_host.unpaced;
}

struct LockDecision {
  uint32_t refreshes = 0;
  const char* reason = "";  // why not, when refreshes is 0
};

LockDecision DecideLock(double now, double display_hz) {
  if (FramePacingMode() != FramePacing::kLock) return {0, "lock not selected"};
  if (VSyncRuledOut() || g_host.present_unseen ||
      g_config.output_method == OutputMethod::kSdlSoftware)
    return {0, "turbo, unpaced, netplay or a custom presentation rate"};

  // Even a forced count needs a known refresh rate, because lock_hz is calculated from it and
  // later serves as a divisor.
  uint32_t refreshes = display_hz > 0 ? Switches().forced_refreshes : 0;
  if (refreshes == 0) {
    refreshes =
        snes_host_refresh_lock(display_hz, g_host.simulation_hz, kLockTolerance, kMaxRefreshes);
  }
  if (refreshes == 0) return {0, "display is not a whole multiple of the game's rate"};
  // Tested last, so that a display that does not fit is reported as such even while a refusal is
  // running.
  if (now < s_pacing.refused_until) return {0, "lock refused, retrying later"};
  return {refreshes};
}

// Logs a reason once, until it changes. Gaining the lock forgets it, so the same reason is logged
// again after the lock is lost.
void ReportUnusedLock(const LockDecision& decision, double display_hz) {
  if (decision.refreshes > 0) {
    s_pacing.reported_reason = {};
  } else if (FramePacingMode() == FramePacing::kLock &&
             s_pacing.reported_reason != decision.reason) {
    host_report_breadcrumb("frame pacing: lock selected, not in force at %.3f Hz: %s", display_hz,
                           decision.reason);
    s_pacing.reported_reason = decision.reason;
  }
}

void SetLock(const LockDecision& decision, double display_hz) {
  const bool locked = decision.refreshes > 0;
  const double lock_hz = locked ? display_hz / decision.refreshes : 0;
  // An unchanged decision must stop here, or each check would reset the monitor and the clock. The
  // rates are compared exactly, so a new display rate under the lock does rescale the audio.
  if (decision.refreshes == s_pacing.lock_refreshes && lock_hz == s_pacing.lock_hz) return;

  s_pacing.lock_refreshes = decision.refreshes;
  s_pacing.lock_hz = lock_hz;
  snes_host_lock_monitor_reset(&s_pacing.monitor);
  // At 120 Hz with 2 refreshes lock_hz is 60. For a game at 60.1 Hz the pace is then 60 / 60.1 =
  // 0.9983, logged as -0.166%.
  const double pace = locked ? lock_hz / g_host.simulation_hz : 1.0;
  RtlAudioSetPaceScale(pace);
  korvane_opengl_set_hard_sync(locked);
  g_host.reset_clock = true;
  if (locked) {
    host_report_breadcrumb(
        "frame pacing: locked, %u refresh%s per frame, game at %.4f Hz (%+.3f%%)",
        decision.refreshes, decision.refreshes == 1 ? "" : "es", lock_hz, (pace - 1) * 100);
  } else {
    host_report_breadcrumb("frame pacing: timer at %.4f Hz (%s)", g_host.simulation_hz,
                           decision.reason);
  }
}

// Ends the lock at once but leaves the swap interval to the caller or to the next check.
void RefuseLock(double until, const char* reason) {
  s_pacing.refused_until = until;
  SetLock({0, reason}, 0);
}

}  // namespace

FramePacing FramePacingMode() { return Switches().mode.value_or(g_config.frame_pacing); }

bool HasCustomPresentationRate() { return g_game->vsync_veto && g_game->vsync_veto(0.0) > 0; }

int VSyncInterval() {
  if (g_host.headless || VSyncRuledOut()) return 0;
  // Has to precede the rate test: 120 Hz is right for a lock of 2 refreshes, but without the lock
  // it is too far from a game at 60 Hz and gives 0.
  if (s_pacing.lock_refreshes > 0) return static_cast<int>(s_pacing.lock_refreshes);
  // Waiting for a display of another rate would fight the timer.
  const double display_hz = DisplayRefresh();
  if (display_hz > 0 && std::abs(display_hz - g_host.simulation_hz) > kVSyncToleranceHz) return 0;
  if (g_config.vsync == VSync::kOff) return 0;
  return g_config.vsync == VSync::kAdaptive ? -1 : 1;
}

void ReconfigurePresenter() {
  s_pacing.applied_interval = VSyncInterval();
  korvane_opengl_set_vsync(*s_pacing.applied_interval);
  if (g_host.renderer.reconfigure) g_host.renderer.reconfigure();
}

void SyncPresentationVSync(double now, const DisplayProbe& display) {
  const bool turbo_changed = g_host.turbo != s_pacing.turbo;
  if (g_host.headless || (!turbo_changed && now < s_pacing.next_check)) return;
  s_pacing.next_check = now + kCheckInterval;
  s_pacing.turbo = g_host.turbo;

  const double display_hz = display.refresh_hz();
  const LockDecision decision = DecideLock(now, display_hz);
  ReportUnusedLock(decision, display_hz);
  // Comes before VSyncInterval() is asked, which reads the lock stored here.
  SetLock(decision, display_hz);

  const bool interval_changed = s_pacing.applied_interval != VSyncInterval();
  if (turbo_changed || interval_changed) ReconfigurePresenter();

  if (s_pacing.lock_refreshes == 0) return;
  // Asks for the interval in force, since the presenter may not have taken the one requested. On a
  // mismatch the lock ends for 30 s, and the presenter is set up again without it.
  const int interval = display.swap_interval();
  if (interval == static_cast<int>(s_pacing.lock_refreshes)) return;
  host_report_breadcrumb("frame pacing: presenter refused swap interval %u (has %d)",
                         s_pacing.lock_refreshes, interval);
  RefuseLock(now + kRefusedIntervalSeconds, "presenter refused the interval");
  ReconfigurePresenter();
}

void NoteFramePacingPresent(double now) {
  if (s_pacing.lock_refreshes == 0) return;
  const double period = 1 / s_pacing.lock_hz;
  if (snes_host_lock_monitor_note(&s_pacing.monitor, now, period)) return;
  host_report_breadcrumb(
      "frame pacing: presents are not waiting for the display (mean %.2f ms, want %.2f ms); timer "
      "pacing for %d s",
      s_pacing.monitor.mean_interval * 1000, period * 1000, kUnblockedPresentsSeconds);
  // The presenter is not touched here. A later SyncPresentationVSync() applies the new interval if
  // it differs from the one under the lock.
  RefuseLock(now + kUnblockedPresentsSeconds, "presents did not block");
}

void RetryRefreshLock() { s_pacing.refused_until = 0; }

uint32_t LockedRefreshes() { return s_pacing.lock_refreshes; }

// With a lock_hz of 60 the timer runs at 60 * 1.05 = 63 Hz.
double SimulationTimerRate() {
  return s_pacing.lock_refreshes > 0 ? s_pacing.lock_hz * kLockedTimerMargin : g_host.simulation_hz;
}
