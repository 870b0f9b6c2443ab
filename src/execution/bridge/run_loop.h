// One run of the bridge: interprets an instruction at a time until something ends the run.
//
// run_loop.cpp has the step, run_loop_bounce.cpp the way into compiled code and back, and
// run_loop_waits.cpp the loops that are recognised and cut short. The registers stay in g_cpu; only
// the program counter is the run's own. A slice lasts about a line, so starting one is cheap, and a
// long jump may leave it at any step, so it owns nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "execution/bridge/bridge_state.h"
#include "execution/bridge/interp_bus.h"
#include "execution/bridge/run_diagnostics.h"
#include "execution/compiled/parked_frames.h"
#include "execution/idle/idle_watch.h"

constexpr bool is_scheduler_run(RunKind kind) {
  return kind == RunKind::kUntilQuiescent || kind == RunKind::kYieldPoint;
}

class RunLoop {
 public:
  explicit RunLoop(const BridgeRun& run);
  uint32_t Run();

 private:
  // What is left of a step after one of its parts.
  enum class Next : uint8_t { kGoOn, kStepOver, kRunOver };

  // An instruction that the run has interpreted, or is at.
  struct Site {
    uint32_t pc24;
    uint8_t opcode;
  };

  // A way into compiled code, as what follows the routine's return needs it.
  struct Entry {
    uint32_t target;
    uint16_t s_before;
    uint8_t hrv;
    bool resumed;  // At a label, which the routine's switch goes to; else at its start.
    Site call;     // Of an entry at the start: a resumed one has none.
    // The call, or where the run stood, which is `target`, with no opcode read.
    Site From() const { return resumed ? Site{target, 0} : call; }
  };

  // The state at a loop's head, to be compared with that of a later pass.
  struct Sighting {
    LoopState state;
    uint64_t write_epoch, read_epoch;
    int step;
  };

  // run_loop.cpp
  template <bool kObserved>
  VG_INLINE Next Step();
  template <bool kObserved>
  VG_INLINE Next Interpret();
  Next StepObserved();
  Next Attend();
  Next AtWatchedAddress();
  Next ObserveBeforeInstruction();
  void ObserveInstruction(uint32_t pc24, uint8_t opcode);
  void ObserveCost(Site site, uint8_t mode_before);
  void CatchUp(uint32_t address) const;
  VG_INLINE Next AfterInstruction(uint32_t address, uint8_t opcode, bool i_before);
  Next AfterTransfer(Site site);
  Next ReturnedFromInterrupt();
  Next Halt(Site site);
  Next Waited();
  void NoteProgress();
  uint32_t StopAtCap();
  Next Stop(ResumeSite site);
  Next End(uint32_t result = kRunEnded);
  Next EndAsReturn();

  // run_loop_bounce.cpp. Each way in has a twin for when g_bridge.checks_entries is set.
  struct Checked {};
  struct NotEntered {};  // A label that the run has not entered before.
  struct Further {};     // A parked frame that the plain take leaves out.
  struct Elsewhere {};   // An entry where the last edge did not lead, and no frame waited there.
  // Each way in is handed the address where the run stands.
  Next ResumeParkedFrame(uint32_t target);
  [[gnu::noinline]] Next ResumeParkedFrame(uint32_t target, Further);
  [[gnu::noinline]] Next ResumeParkedFrame(uint32_t target, Checked);
  Next Resume(uint32_t target, const AotResumeCapture& frame);
  template <bool kAtLabel>
  void BeginResumedEntry(uint32_t target, uint8_t hrv);
  Next TryLabel();
  [[gnu::noinline]] Next EnterAtLabel(uint32_t target);
  [[gnu::noinline]] Next EnterAtLabel(uint32_t target, NotEntered);
  [[gnu::noinline]] Next EnterAtLabel(uint32_t target, Checked);
  Next EnterLabel(uint32_t target, CompiledRoutine routine);
  void TakeEntryAsCompiled(uint32_t target);  // Where the run stands.
  Next EnterCallee(Site call);
  RecompResult CallCompiled(CompiledRoutine routine);
  [[gnu::noinline]] RecompResult CallCompiled(CompiledRoutine routine, Elsewhere);
  [[gnu::noinline]] RecompResult CallChecked(CompiledRoutine routine, uint16_t entry_s,
                                             const AotResumeCapture* parked);
  [[gnu::noinline]] void TraceEntryElsewhere(const AotResumeCapture* parked) const;
  [[gnu::noinline]] Next AfterCompiled(RecompResult result);
  Next TakeUnwind();
  Next AfterRanBeforeYield(RanBeforeYield ran);
  Next StopInCompiledCode();

  // run_loop_waits.cpp
  static void MarkKnownWaits();
  Next EmulateWaitLoop();
  void SkipToVblankEdge();
  Next LoopedBack(uint32_t from);
  bool IsQuiescent(const LoopState& state);
  Next CheckPolls();
  Next CheckYieldPoint();
  Next YieldCooperatively(uint32_t pc24, ResumeSite site);

  uint32_t pc24() const { return bridge_program_address(pc_); }
  void JumpTo(uint32_t pc24) {
    g_cpu.PB = bank_of(pc24);
    pc_ = offset_of(pc24);
  }
  bool Is(RunKind kind) const { return run_.kind == kind; }
  bool ReturnedPastExit() const { return Is(RunKind::kNested) && g_cpu.S > run_.exit_s; }
  // Whether WAI and IRQ hand the CPU back to the frame driver.
  bool OwnsDeadline() const { return Is(RunKind::kInterrupt) && g_bridge.deadlines.master != 0; }
  // Whether WAI and STP end the run.
  bool Halts() const { return is_scheduler_run(run_.kind) || OwnsDeadline(); }
  bool WatchesPolls() const;

  const BridgeRun& run_;
  uint16_t pc_;
  uint32_t result_ = kRunEnded;
  int steps_ = 0;  // Towards the cap. In a slice, since the last progress.
  const int step_cap_;
  uint64_t progress_;  // BusEpochs::Progress() when the count last began.
  const bool resumes_;
  // Where a run begins, after anything but a plain instruction or a branch not taken, and after a
  // hand-back, the run goes on in a routine that has a label there.
  const bool enters_labels_;
  bool try_label_;
  bool label_after_step_ = false;
  const bool always_observed_;  // Something wants to see every instruction.
  bool observed_;               // Or the idle watch does, for one pass of a loop.
  uint32_t* first_pc_;
  RunDiagnostics diagnostics_;
  // A slice that ends after its first instruction, as the frame driver's single steps do. It
  // looks for no loop, having seen none go round.
  const bool one_instruction_;
  // An interrupt's entry, counted as interpreted, that is compiled code's if the run goes into a
  // routine at the CPU's count at which it begins.
  uint32_t entry_cycles_;
  const uint64_t start_cycles_;
  Entry entry_{};  // The last, while its routine runs and once it is back.
  // The bounce that each routine which the run enters runs in: the run's depth, and the level of
  // the call stack above which those routines stand. Neither moves while the run goes on: a nested
  // run puts the depth back, and every routine leaves the call stack as it found it.
  const Bounce bounce_;
  // The bounce that the routine entered last puts back when it returns, kept in the run rather than
  // across the call.
  Bounce outer_bounce_{};

  IdleWatch idle_watch_;
  Sighting spin_{};
  int spin_repeats_ = 0;
  uint32_t previous_pc24_ = 0;  // Kept in an observed run only.
  std::array<Sighting, 4> polls_;
  uint32_t poll_count_ = 0;
};
