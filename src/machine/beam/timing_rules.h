// The fine points of timing that can be switched off one by one, to find which of them a game
// depends on. A rule whose switch is unset is on exactly when the APU follows the master clock;
// late_nmi_event alone is off while its switch is unset.
#pragma once

struct TimingRules {
  bool resolved;
  bool short_line;       // KORVANE_SHORT_LINE
  bool refresh_at_beam;  // KORVANE_REFRESH_AT_BEAM
  bool hvbjoy_exact;     // KORVANE_HVBJOY_EXACT
  bool hblank_exact;     // KORVANE_HBLANK_EXACT
  bool beam_exact;       // KORVANE_BEAM_EXACT
  bool reset_clock;      // KORVANE_RESET_CLOCK
  // How the frame driver sees NMI turned on while vertical blank's flag is set: off, by running an
  // instruction at a time; on, by stopping the slice at the enabling write.
  bool late_nmi_event;  // KORVANE_LATE_NMI_EVENT
};
extern TimingRules g_timing_rules;

// Works the rules out again, after the APU's clock model has changed.
void timing_rules_resolve();

inline const TimingRules& timing_rules() {
  if (!g_timing_rules.resolved) [[unlikely]]
    timing_rules_resolve();
  return g_timing_rules;
}
