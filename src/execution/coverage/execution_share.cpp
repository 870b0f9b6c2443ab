/*
 * Divides the cycles of the S-CPU between interpreted code, replayed idle time and native code.
 * The clock is sampled against `cycle_origin`, and each advance is added to a physical total that
 * survives jumps of the clock. Native time is not measured: it is what remains of that total after
 * the other two.
 */
#include "execution/coverage/execution_share.h"

#include <cinttypes>

#include "execution/interpreter/cpu_state.h"
#include "execution/interpreter/interp816.h"
#include "machine/console/snes.h"

ExecutionAccount g_execution_account;

uint64_t InterpExecutionObserveCpu() {
  ExecutionAccount& account = g_execution_account;
  // A clock behind the origin was set back without a rebase, and that span is left out. From
  // origin 1000, a clock of 1500 adds 500; a clock of 200 after that adds nothing and becomes the
  // new origin.
  if (g_cpu.cycles < account.cycle_origin) {
    ++account.untracked_rebases;
  } else {
    account.physical_cycles += g_cpu.cycles - account.cycle_origin;
  }
  return account.cycle_origin = g_cpu.cycles;
}

// To be called after the clock has been moved on purpose, so that the jump is not counted as time.
// Cycles run since the last observation are dropped, so observe before moving it.
uint64_t InterpExecutionRebaseCpu() {
  ++g_execution_account.clock_rebases;
  return g_execution_account.cycle_origin = g_cpu.cycles;
}

void InterpExecutionShareGet(ExecutionShare* out) {
  InterpExecutionObserveCpu();
  const ExecutionAccount& account = g_execution_account;
  const uint64_t interpreted = interp816_domain_cycles(kDomainScpu);
  const uint64_t counted = interpreted + account.replayed_cycles;
  const uint64_t physical = account.physical_cycles;
  // Guards against unsigned wrap. Physical 1000 with 500 counted gives native 500 and no excess;
  // physical 490 with 500 counted gives native 0, accounted 500 and a rounding excess of 10.
  const uint64_t native = physical > counted ? physical - counted : 0;
  const uint64_t accounted = counted + native;
  // Shares are of the accounted cycles, not the physical ones, so the three add up to 100 even
  // when there is an excess.
  const auto percent = [accounted](uint64_t part) {
    return accounted ? 100.0 * static_cast<double>(part) / static_cast<double>(accounted) : 0.0;
  };
  *out = {
      .interp_insns = interp816_domain_insns(kDomainScpu),
      .interp_cycles = interpreted,
      .cpu_cycles = g_cpu.cycles,
      .master_cycles = g_cpu.master,
      .scpu_idle_replayed_cycles = account.replayed_cycles,
      .native_cycles = native,
      .native_resumes = account.native_resumes,
      .physical_cycles = physical,
      .accounted_cycles = accounted,
      .rounding_excess = accounted - physical,
      .clock_rebases = account.clock_rebases,
      .untracked_clock_rebases = account.untracked_rebases,
      .sa1_interp_insns = interp816_domain_insns(kDomainSa1),
      .sa1_interp_cycles = interp816_domain_cycles(kDomainSa1),
      .frame = snes_frame_counter,
      .interp_percent = percent(interpreted),
      .native_percent = percent(native),
      .idle_percent = percent(account.replayed_cycles),
  };
}

// Writes two members, each with a trailing comma, so the caller must have opened an object and
// must add another member after them.
void InterpExecutionShareDumpJson(std::FILE* out) {
  ExecutionShare s;
  InterpExecutionShareGet(&s);
  std::fprintf(out,
               "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %" PRIu64
               ", \"interp_cycles\": %" PRIu64 ", \"cpu_cycles\": %" PRIu64
               ", \"master_cycles\": %" PRIu64
               ", \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f, \"native_cycles\": %" PRIu64
               ", \"scpu_idle_replayed_cycles\": %" PRIu64 ", \"sa1_interp_insns\": %" PRIu64
               ", \"sa1_interp_cycles\": %" PRIu64 ", \"native_resumes\": %" PRIu64 "},\n",
               s.frame, s.interp_insns, s.interp_cycles, s.cpu_cycles, s.master_cycles,
               s.interp_percent, s.native_percent, s.native_cycles, s.scpu_idle_replayed_cycles,
               s.sa1_interp_insns, s.sa1_interp_cycles, s.native_resumes);
  // "cpu_cycles" is the physical total here, but the clock's position in the object above; that
  // position appears here as "guest_position_cycles".
  std::fprintf(out,
               "  \"execution_physical\": {\"cpu_cycles\": %" PRIu64
               ", \"accounted_cycles\": %" PRIu64 ", \"guest_position_cycles\": %" PRIu64
               ", \"idle_cycle_pct\": %.4f, \"rounding_excess\": %" PRIu64
               ", \"clock_rebases\": %" PRIu64 ", \"untracked_clock_rebases\": %" PRIu64 "},\n",
               s.physical_cycles, s.accounted_cycles, s.cpu_cycles, s.idle_percent,
               s.rounding_excess, s.clock_rebases, s.untracked_clock_rebases);
}
