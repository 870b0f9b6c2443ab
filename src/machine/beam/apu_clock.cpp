/*
 * Holds the state and the policy by which the APU's time follows the CPU's. The policy is read
 * from the switches on first use; six of the timing rules take its master-clock choice as their
 * default, so a change of model resolves them again. The rest reports the length of the last frame
 * and whether native pacing can run.
 */
#include "machine/beam/apu_clock.h"

#include "apu/apu.h"
#include "execution/bridge/refresh.h"
#include "machine/beam/timing_horizon.h"
#include "machine/beam/timing_rules.h"
#include "machine/console/game_info.h"
#include "util/switches.h"

ApuFrameClock g_apu_frame_clock;
uint64_t g_apu_frame_start_master;
bool g_apu_frame_time_valid;
bool g_extended_frame_timing;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_pace_cycles_estimate;
uint64_t g_apu_last_sync_cycles;
uint64_t g_apu_last_sync_master;
TimingRules g_timing_rules;

namespace {

ApuClockPolicy& Policy() {
  static ApuClockPolicy policy{
      .master_clock = SwitchOn("KORVANE_APU_MASTER_CLOCK", true),
      .lead = static_cast<int>(SwitchNumber("KORVANE_APU_LEAD", 0)),
      .kr = static_cast<int>(SwitchNumber("KORVANE_APU_KR", 0)),
      .kw = static_cast<int>(SwitchNumber("KORVANE_APU_KW", 0)),
      .held = false,
      .held_at = 0,
  };
  return policy;
}

}  // namespace

const ApuClockPolicy& rtl_apu_clock_policy() { return Policy(); }
bool rtl_apu_master_clock() { return Policy().master_clock; }

void timing_rules_resolve() {
  // With KORVANE_BEAM_EXACT=0, beam_exact is off whatever the model; with that switch unset, it
  // follows the model.
  const auto rule = [](const char* name) {
    return SwitchSet(name) ? SwitchOn(name, true) : rtl_apu_master_clock();
  };
  g_timing_rules = {
      .resolved = true,
      .short_line = rule("KORVANE_SHORT_LINE"),
      .refresh_at_beam = rule("KORVANE_REFRESH_AT_BEAM"),
      .hvbjoy_exact = rule("KORVANE_HVBJOY_EXACT"),
      .hblank_exact = rule("KORVANE_HBLANK_EXACT"),
      .beam_exact = rule("KORVANE_BEAM_EXACT"),
      .reset_clock = rule("KORVANE_RESET_CLOCK"),
      .late_nmi_event = SwitchOn("KORVANE_LATE_NMI_EVENT"),
  };
}

void RtlApuUseMasterClock(bool on, int lead) {
  Policy().master_clock = on;
  if (!SwitchSet("KORVANE_APU_LEAD")) Policy().lead = lead;
  // The rules took their defaults from the old model, so they are worked out again before the
  // refresh code is told.
  timing_rules_resolve();
  snes_refresh_rule_changed();
}

void rtl_apu_hold_clock(bool held, uint64_t at) {
  Policy().held = held;
  Policy().held_at = held ? at : 0;
}

void RtlEnableExtendedFrameTiming() {
  g_extended_frame_timing = true;
  snes_timing_horizon_invalidate();
}

double RtlLastFramePeriods() {
  if (!g_extended_frame_timing) return 1.0;
  // A last frame of twice kApuCyclesPerFrame gives 2.0. With no length recorded, the answer is 0.0
  // in a started timeline of mode 1, else 1.0.
  if (g_apu_frame_clock.guest_last)
    return static_cast<double>(g_apu_frame_clock.guest_last) / kApuCyclesPerFrame;
  return g_apu_frame_time_valid && rtl_game().timeline_mode == 1 ? 0.0 : 1.0;
}

const char* rtl_native_pace_blocked() {
  // Read once, whereas the clock model is asked on every call because it can change.
  static const bool oracle = SwitchOn("KORVANE_ORACLE") || SwitchOn("KORVANE_ORACLE_FRAMES");
  if (!rtl_apu_master_clock()) return "the frame-quantized APU timeline is in use";
  return oracle ? "the compiled-code oracle is on" : nullptr;
}
