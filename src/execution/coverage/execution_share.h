// Where the S-CPU's cycles went: interpreted, skipped in idle loops, or run as compiled code.
//
// Compiled code counts nothing, so its share is what the other two leave of the cycles seen to
// pass. Whoever sets the CPU's cycle counter observes it before and rebases after.
#pragma once

#include <cstdint>
#include <cstdio>

struct ExecutionShare {
  uint64_t interp_insns, interp_cycles;
  uint64_t cpu_cycles, master_cycles;  // The guest's own clocks, which a load sets back.
  uint64_t scpu_idle_replayed_cycles;
  uint64_t native_cycles;
  uint64_t native_resumes;
  uint64_t physical_cycles;   // Seen to pass.
  uint64_t accounted_cycles;  // The three shares together.
  uint64_t rounding_excess;   // By which the counted two exceed the physical cycles.
  uint64_t clock_rebases, untracked_clock_rebases;
  uint64_t sa1_interp_insns, sa1_interp_cycles;
  int frame;
  double interp_percent, native_percent, idle_percent;
};

// Both return the cycle counter.
uint64_t InterpExecutionObserveCpu();
uint64_t InterpExecutionRebaseCpu();

void InterpExecutionShareGet(ExecutionShare* out);
// Two members of the post-mortem report, each with its trailing comma.
void InterpExecutionShareDumpJson(std::FILE* out);

// The running totals behind it, which the bridge keeps.
struct ExecutionAccount {
  uint64_t replayed_cycles;
  uint64_t native_resumes;
  uint64_t physical_cycles;
  uint64_t cycle_origin;  // The cycle counter when it was last observed.
  uint64_t clock_rebases, untracked_rebases;
};
extern ExecutionAccount g_execution_account;
