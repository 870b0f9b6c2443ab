// What a run prints: the developer's traces, each behind a switch, and its own report when it gets
// stuck. All of it goes to standard error, and guest memory is only peeked.
#pragma once

#include <array>
#include <cstdint>

#include "execution/bridge/bridge_state.h"
#include "util/switches.h"

struct RunSwitches {
  int step_cap;              // KORVANE_INTERP_STEP_CAP
  SwitchRange watched_runs;  // KORVANE_IBRWATCH: start addresses whose runs narrate their calls,
  int64_t watched_frame;     // KORVANE_IBRWATCH_FRAME: in this frame only, unless negative.
  bool trace;                // KORVANE_INTERP_TRACE: how it came to low memory, COP or the cap.
  bool direct_page;          // KORVANE_INTERP_DTRACE: every change of D.
  int64_t step_interval;     // KORVANE_INTERP_PCTRACE: one step in so many.
  SwitchRange step_frames;   // KORVANE_AOTBLK: every step of these frames.
  bool xce;                  // KORVANE_XCE_TRACE
  bool c2_watch;             // KORVANE_C2WATCH: the registers throughout $C2:FC40-$C2:FF00.
  bool trap_bad_bank;        // KORVANE_TRAP_BADPB: exit when code runs in a bank with bit 6 set.
  SwitchRange cycle_watch;   // KORVANE_CYC_WATCH: the cost of each instruction at these addresses.
  bool yield_flag;           // KORVANE_YIELD_DIAG
  bool yield_stack;          // KORVANE_YIELD_STACK_DIAG
  bool observes_steps;       // One of them has to see every instruction.
};

RunSwitches ReadRunSwitches();
inline const RunSwitches& run_switches() {
  static const RunSwitches kSwitches = ReadRunSwitches();
  return kSwitches;
}

class RunDiagnostics {
 public:
  explicit RunDiagnostics(const BridgeRun& run) : run_(run) {
    if (run_switches().watched_runs.Contains(run.pc24)) BeginWatching();
  }

  // The steps come from the ring of recent steps, so the first few are copied out before a long run
  // overwrites them.
  void KeepEntryPath() {
    if (StepsTaken() >= g_itrace_recent.entries.size() / 2 && entry_path_count_ == 0)
      CopyEntryPath();
  }

  // In a run whose steps are observed.
  void BeforeStep(int step, uint32_t pc24) const;
  void BeforeInstruction(int step, uint32_t pc24, uint8_t opcode);
  void AfterInstruction(int step, uint32_t pc24, uint8_t opcode, uint16_t next_pc,
                        const Executed& executed) const;

  // In a watched run.
  void Returned(uint32_t site, uint8_t opcode) const;
  void InterpretsCall(uint32_t site, uint8_t opcode, uint32_t target) const;
  void Bounced(uint32_t site, uint8_t opcode, uint32_t target, uint16_t s_before,
               RecompResult result) const {
    if (watched_) ReportBounce(site, opcode, target, s_before, result);
  }
  void HandsOff(uint32_t pc24, uint8_t flag) const;
  void ContinuesAfterUnwind(uint32_t pc24) const;

  void TakesUnwind(uint32_t target, uint16_t s_before, uint32_t resume_pc24) const;
  void FlagNotYetSet(uint32_t pc24, uint8_t flag, uint8_t wanted) const;

  // Always, a limited number of times.
  void ReportContainedBail(uint32_t site, uint32_t target, uint16_t s_before,
                           RecompResult result) const;
  void ReportStepCap(uint32_t pc24);
  void ReportStuckInstruction(uint32_t pc24) const;

 private:
  uint64_t StepsTaken() const { return g_itrace_recent.written - first_step_; }
  void BeginWatching();
  void CopyEntryPath();
  void PrintPriorSteps(uint64_t most) const;
  void DumpTrace();
  [[noreturn]] void TrapBadBank(uint32_t pc24, uint8_t opcode);
  void ReportBounce(uint32_t site, uint8_t opcode, uint32_t target, uint16_t s_before,
                    RecompResult result) const;

  const BridgeRun& run_;
  const uint64_t first_step_ = g_itrace_recent.written;
  bool watched_ = false;
  uint16_t d_before_ = 0, s_before_ = 0;
  size_t entry_path_count_ = 0;
  std::array<InterpStepEntry, 8> entry_path_;
};
