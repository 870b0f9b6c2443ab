// The lines that tell tools, at exit, how much work each processor did and on which tier.
#include <cinttypes>
#include <cstdio>

#include "apu/dsp.h"
#include "apu/spc.h"
#include "execution/compiled/dispatch.h"
#include "execution/compiled/tier_dispatch.h"
#include "execution/coverage/execution_share.h"
#include "execution/idle/idle_loops.h"
#include "execution/program/program_sources.h"
#include "machine/cart/cart_chip.h"
#include "machine/console/game_info.h"
#include "machine/console/host_services.h"
#include "ppu/line_job.h"

namespace {

// One line: {"<name>":{<members>}}.
class ReportLine {
 public:
  // Prints the outer brace and the name only. The inner brace comes with the first member, so a
  // line needs at least one member to be valid JSON.
  explicit ReportLine(const char* name) { std::fprintf(stderr, "{\"%s\":", name); }
  // Each report below is a temporary, so this runs at the semicolon that ends its chain and closes
  // both objects there.
  ~ReportLine() { std::fputs("}}\n", stderr); }

  // The parameter type widens whatever the caller passes, a plain 0 included, so that the value
  // matches PRIu64 when it reaches fprintf.
  ReportLine& Count(const char* key, uint64_t value) { return Member(key, "%" PRIu64, value); }
  ReportLine& Percent(const char* key, double value) { return Member(key, "%.4f", value); }
  ReportLine& Text(const char* key, const char* value) { return Member(key, "\"%s\"", value); }
  // Prints a bare JSON true or false, where Text() would add quotes.
  ReportLine& Flag(const char* key, bool value) {
    return Member(key, "%s", value ? "true" : "false");
  }

 private:
  // `format` must match Value, since fprintf cannot convert. Keys and text are printed without
  // escaping, so they must hold no quotes, backslashes or control characters.
  template <typename Value>
  ReportLine& Member(const char* key, const char* format, Value value) {
    std::fprintf(stderr, "%c\"%s\":", separator_, key);
    std::fprintf(stderr, format, value);
    separator_ = ',';
    return *this;
  }

  // Doubles as the opening brace of the inner object: Text("event", "exit") and then
  // Count("frame", 7) give {"event":"exit","frame":7.
  char separator_ = '{';
};

// Three counters appear twice under different keys: native_cycles, interp_cycles and interp_insns
// each have a bus-wide or general name and an scpu_ name. Change both members of a pair together,
// so that they keep agreeing.
void ReportExecution(const ExecutionShare& share) {
  uint64_t found, not_found;
  cpu_dispatch_found_totals(&found, &not_found);
  ReportLine("korvane_execution")
      .Text("event", "exit")
      .Count("frame", share.frame)
      .Count("native_dispatches", found)
      .Count("dispatch_misses", not_found)
      .Count("native_bus_cycles", share.native_cycles)
      .Count("interpreted_bus_cycles", share.interp_cycles)
      .Count("interpreted_instructions", share.interp_insns)
      .Count("tier_downs", interp_tier_hit_count())
      .Count("native_service_fallbacks", korvane_execution_fallback_count())
      .Count("scpu_interpreted_cycles", share.interp_cycles)
      .Count("scpu_interpreted_instructions", share.interp_insns)
      .Count("scpu_native_cycles", share.native_cycles)
      .Count("scpu_idle_replayed_cycles", share.scpu_idle_replayed_cycles)
      .Count("sa1_interpreted_cycles", share.sa1_interp_cycles)
      .Count("sa1_interpreted_instructions", share.sa1_interp_insns)
      .Count("native_resumes", share.native_resumes);
}

void ReportIdleLoops() {
  IdleFastForwardStats stats;
  interp_bridge_idle_ff_stats(&stats);
  ReportLine("korvane_idle_ff")
      .Count("skips", stats.skips)
      .Count("iterations", stats.iterations)
      .Count("instructions", stats.instructions)
      .Count("cycles", stats.cycles)
      .Count("master_clocks", stats.master_clocks)
      .Count("model_mismatches", stats.model_mismatches)
      .Count("scan_skips", stats.scan_skips)
      .Count("scan_passes", stats.scan_passes);
}

// Splits the main CPU's cycles three ways: native, interpreted and replayed idle loops. The counts
// and percentages come from the same share as the execution line, so the two lines agree.
// "observed" is false when no cycle was accounted for, which tells a reader that the percentages
// describe nothing.
void ReportMainCpu(const ExecutionShare& share) {
  ReportLine("korvane_processor")
      .Text("processor", "S-CPU")
      .Text("unit", "modeled S-CPU bus cycles")
      .Count("native", share.native_cycles)
      .Count("interpreted", share.interp_cycles)
      .Count("idle_replayed", share.scpu_idle_replayed_cycles)
      .Percent("native_percent", share.native_percent)
      .Percent("interpreted_percent", share.interp_percent)
      .Percent("idle_percent", share.idle_percent)
      .Count("physical_clock_cycles", share.physical_cycles)
      .Count("accounted_cycles", share.accounted_cycles)
      .Count("guest_position_cycles", share.cpu_cycles)
      .Count("rounding_excess", share.rounding_excess)
      .Count("clock_rebases", share.clock_rebases)
      .Count("untracked_clock_rebases", share.untracked_clock_rebases)
      .Flag("observed", share.accounted_cycles != 0)
      .Text(
          "native_basis",
          "physical S-CPU cycles minus S-CPU interpreted and idle-replayed cycles; not host time");
}

// For processors whose work counts as interpreted throughout: the native members are constant
// zeros. Work of 500 prints interpreted 500, interpreted_percent 100.0000 and observed true; work
// of 0 prints 0, 0.0000 and false. A processor that did nothing thus still gets its line.
void ReportInterpretedProcessor(const char* name, const char* unit, uint64_t work) {
  ReportLine("korvane_processor")
      .Text("processor", name)
      .Text("unit", unit)
      .Count("native", 0)
      .Count("interpreted", work)
      .Count("native_percent", 0)
      .Percent("interpreted_percent", work ? 100 : 0)
      .Flag("observed", work != 0)
      .Text("scope", "physical work including speculation/replays; native hook jobs are separate");
}

void ReportOtherProcessors(const ExecutionShare& share) {
  const CartChipWork chips = cart_chips_work();
  // The two SPC700 counts are added for the processor line, then given separately in the detail
  // line, so the total there can be checked against its parts.
  const uint64_t spc = spc_interpreted_instructions(),
                 spc_probes = spc_interpreted_probe_instructions();
  ReportInterpretedProcessor("SA-1", "modeled SA-1 cycles", share.sa1_interp_cycles);
  ReportInterpretedProcessor("SPC700", "instructions", spc + spc_probes);
  ReportInterpretedProcessor("Super FX", "instructions", chips.superfx_instructions);
  ReportInterpretedProcessor("Cx4", "instructions", chips.cx4_instructions);
  ReportLine("korvane_processor_work_detail")
      .Count("spc700_primary_instructions", spc)
      .Count("spc700_port_probe_instructions", spc_probes)
      .Count("superfx_native_hook_handled_entries", chips.superfx_hook_entries)
      .Text("scope", "hook entries are not guest instructions or a time share");
}

}  // namespace

// Runs as an exit handler, so the machine and the registered game table must still exist. The
// service reports go first, as free-form output of their owners; the JSON lines follow.
void rtl_report_execution_at_exit() {
  snes_program_sources_report(stderr);
  PpuReportFrameServices(stderr);
  dsp_reportServices(stderr, dsp_referenceClocks());
  cart_chips_report_services(stderr);

  ExecutionShare share;
  // The CPU is observed before the share is read, and the share is read only once. Both main-CPU
  // lines then work from one set of figures.
  InterpExecutionObserveCpu();
  InterpExecutionShareGet(&share);
  ReportExecution(share);
  ReportIdleLoops();
  ReportMainCpu(share);
  ReportOtherProcessors(share);
}
