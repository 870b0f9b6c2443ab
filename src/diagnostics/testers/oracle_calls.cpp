// Calls mode. The watchdog can jump out of any run, so all that a check holds is in s_calls.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <map>
#include <set>

#include "diagnostics/testers/experiment.h"
#include "diagnostics/testers/oracle_modes.h"
#include "execution/bridge/watchdog.h"
#include "execution/compiled/dispatch.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr uint64_t kFourFrames = 4 * 357368;

struct OracleVariantStats {
  int checks = 0;
  bool failed = false;
};

struct Calls {
  int checks_per_variant = 4;
  std::map<uint32_t, OracleVariantStats> variants;
  uint64_t passed = 0, failed = 0, unjudged = 0;

  bool active = false;  // Checks do not nest.
  KeptMachine start;
  RunEnd interpreted, compiled;
};
Calls* s_calls;

// Ends a run in either of two ways: called by run_from, or by the watchdog just before it jumps
// out. In the second case the rest of run_from is skipped, so everything that must be undone is
// undone here.
void EndRun() {
  g_watchdog_pre_jump_hook = nullptr;
  s_calls->start.PutBack();
  RtlOracleSpeculative(false);
  s_calls->active = false;
  g_frame_start_clock = watchdog_clock_ns();  // The game is not to blame for a trial's time.
}

// Gives whether the call returned.
bool run_from(uint32_t pc24, uint8_t hrv, OracleRunMode mode, RunEnd& end) {
  s_calls->active = true;
  RtlOracleSpeculative(true);
  g_watchdog_pre_jump_hook = EndRun;
  const bool returned = interp_bridge_oracle_run_call(&g_cpu, pc24, hrv, mode, kFourFrames);
  // Must come before EndRun, which puts the kept machine back over the results. The same restoring
  // gives the second run its start and, after that, lets the game go on from the state it had at
  // the call.
  end.Capture();
  EndRun();
  return returned;
}

std::string compare_exits(const RunEnd& a, const RunEnd& b) {
  std::string text = RegisterDifference(a.cpu, b.cpu, ProgramBank::kIgnored);
  if (text.empty()) text = CompareWram(a, b, CallStackWindow(b.cpu)).Text();
  // Keeps only the first difference found. The position is divided by `per_unit`: OAM passes 2, so
  // element 130 is shown as $0041.
  const auto compare = [&](const char* what, const auto& x, const auto& y, int per_unit) {
    const auto at = std::ranges::mismatch(x, y).in1;
    if (text.empty() && at != x.end())
      text = Format("%s $%04X differs", what, static_cast<int>(at - x.begin()) / per_unit);
  };
  compare("VRAM word", a.ppu.vram, b.ppu.vram, 1);
  compare("CGRAM word", a.ppu.cgram, b.ppu.cgram, 1);
  compare("OAM word", a.ppu.oam, b.ppu.oam, 2);
  compare("high OAM byte", a.ppu.high_oam, b.ppu.high_oam, 1);
  return text;
}

void Judge(uint32_t key, bool interpreter_returned, bool compiled_returned) {
  const int frame = snes_frame_counter;
  // A variant that could not be judged is not marked as failed, so it may be tried again while it
  // has checks left.
  if (!interpreter_returned || !compiled_returned) {
    ++s_calls->unjudged;
    return WriteOracleVariantRow(
        frame, key, "unjudged",
        compiled_returned ? "interpreter bailed"
                          : "compiled run did not return (yield, or no return within four frames)");
  }
  const std::string difference = compare_exits(s_calls->interpreted, s_calls->compiled);
  const bool failed = s_calls->variants[key].failed = !difference.empty();
  ++(failed ? s_calls->failed : s_calls->passed);
  WriteOracleVariantRow(frame, key, failed ? "fail" : "pass", difference);
  if (failed)
    std::fprintf(stderr, "[oracle] FAIL frame %d $%06X %s: %s\n", frame, AddressOfVariant(key),
                 WidthsOfVariant(key).c_str(), difference.c_str());
}

void check_call(CpuState* cpu, uint32_t pc24, uint8_t hrv) {
  // A run may itself call compiled code and arrive here again, which would overwrite the kept
  // machine.
  if (cpu != &g_cpu || s_calls->active) return;
  const uint32_t key = interp_bridge_oracle_key(cpu, pc24);
  OracleVariantStats& stats = s_calls->variants[key];
  // Keep comes last, so the machine is copied only when a check will really follow.
  if (stats.failed || stats.checks >= s_calls->checks_per_variant || !s_calls->start.Keep()) return;
  // Counted before the runs, so that a check which the watchdog cuts short still uses up one of
  // the variant's checks.
  ++stats.checks;
  const bool interpreted = run_from(pc24, hrv, OracleRunMode::kInterpreted, s_calls->interpreted);
  const bool compiled = run_from(pc24, hrv, OracleRunMode::kCompiled, s_calls->compiled);
  Judge(key, interpreted, compiled);
}

// Lists the compiled entries that no check has met, under either mirror, and counts them.
uint32_t ReportUncovered() {
  // Holds addresses without widths, so meeting one variant covers every variant of that routine.
  // The mirror bit is cleared here and in the lookup below, which makes both mirrors count as one.
  std::set<uint32_t> covered;
  for (const auto& [key, stats] : s_calls->variants)
    covered.insert(AddressOfVariant(key) & ~kMirrorBit);
  uint32_t uncovered = 0;
  for (uint32_t i = 0; i < cpu_dispatch_entry_count(); ++i) {
    const uint32_t pc24 = cpu_dispatch_entry_pc(i);
    if (covered.contains(pc24 & ~kMirrorBit)) continue;
    ++uncovered;
    WriteOracleRow(Format("-,%06X,-,uncovered,never called in this run", pc24));
  }
  return uncovered;
}

// Runs at exit. ReportUncovered is called as an argument, so its rows reach the CSV file before
// this line is printed.
void calls_summary() {
  const Calls& calls = *s_calls;
  // A variant that has failed is not checked again, so there are as many of those as failures.
  std::fprintf(
      stderr,
      "[oracle] calls checked=%" PRIu64 " passed=%" PRIu64 " failed=%" PRIu64 " unjudged=%" PRIu64
      "; variants=%zu failing=%" PRIu64 "; compiled entries=%u uncovered=%u\n",
      calls.passed + calls.failed + calls.unjudged, calls.passed, calls.failed, calls.unjudged,
      calls.variants.size(), calls.failed, cpu_dispatch_entry_count(), ReportUncovered());
}

}  // namespace

void StartCallsMode() {
  // Must exist before the hook is installed, because check_call uses it unchecked. It is never
  // freed, as the summary reads it at exit.
  s_calls = new Calls();
  // Unset, zero or negative keeps the default of four checks.
  if (const int64_t checks = SwitchNumber("KORVANE_ORACLE_CALLS", 0); checks > 0)
    s_calls->checks_per_variant = static_cast<int>(checks);
  interp_bridge_oracle_on_call(check_call);
  std::atexit(calls_summary);
}
