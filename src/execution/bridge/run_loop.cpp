#include "execution/bridge/run_loop.h"

#include <algorithm>
#include <utility>

#include "execution/bridge/refresh.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/coverage.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam.h"
#include "machine/bus/bus.h"
#include "machine/snapshot/guest_scope.h"

namespace {

using enum Mnemonic;

constexpr uint32_t kInstructionsPerCoverageTick = 16'384;
// Two cycles of six clocks: a deadline nearer than this is passed by any instruction.
constexpr uint64_t kShortestInstructionClocks = 12;

// What the loop has to do after an opcode. After XCE, whose mode and widths compiled code has not
// run in, a label may be entered where the run stands.
enum class Sequel : uint8_t {
  kNothing,
  kBranch,
  kTransfer,
  kBlockMove,
  kIrqMask,
  kHalt,
  kModeSwitch
};

constexpr auto kSequels = [] {
  std::array<Sequel, 256> sequels{};
  for (size_t opcode = 0; opcode < sequels.size(); ++opcode) {
    const auto [op, mode, cycles] = kOpcodes[opcode];
    const bool masks = op == kPlp || op == kCli || op == kSei || op == kRep || op == kSep;
    sequels[opcode] = mode == AddrMode::kRelative       ? Sequel::kBranch
                      : control_flow(op) != Flow::kNone ? Sequel::kTransfer
                      : mode == AddrMode::kBlockMove    ? Sequel::kBlockMove
                      : op == kWai || op == kStp        ? Sequel::kHalt
                      : masks                           ? Sequel::kIrqMask
                      : op == kXce                      ? Sequel::kModeSwitch
                                                        : Sequel::kNothing;
  }
  return sequels;
}();

bool IsIndirectJump(uint8_t opcode) {
  const AddrMode mode = kOpcodes[opcode].mode;
  return mode != AddrMode::kAbsolute && mode != AddrMode::kLong;
}

}  // namespace

RunLoop::RunLoop(const BridgeRun& run)
    : run_(run),
      pc_(offset_of(run.pc24)),
      step_cap_(run_switches().step_cap),
      progress_(g_bridge.epochs.Progress()),
      resumes_(Is(RunKind::kUntilQuiescent) && aot_resume_on()),
      enters_labels_(resumes_ || (Is(RunKind::kInterrupt) && aot_resume_on())),
      try_label_(enters_labels_),
      always_observed_(run_switches().observes_steps || g_bridge.batches_apu ||
                       g_tier2_capture_active || g_interp_bridge_pc_hook || run.first_pc ||
                       !run.stop_pcs.empty() || WatchesPolls()),
      observed_(always_observed_),
      first_pc_(run.first_pc),
      diagnostics_(run),
      one_instruction_(Is(RunKind::kUntilQuiescent) && g_bridge.deadlines.master != 0 &&
                       g_bridge.deadlines.master - g_cpu.master < kShortestInstructionClocks),
      entry_cycles_(std::exchange(g_bridge.offered_entry_cycles, 0)),
      start_cycles_(g_cpu.cycles),
      bounce_{g_bridge.nesting.depth, g_recomp_stack_top} {
  [[maybe_unused]] static const bool kMarked = (MarkKnownWaits(), true);
  g_cpu.PB = bank_of(run.pc24);
  trace_edge(0, pc24(), EdgeKind::kEntry, 0);
}

uint32_t RunLoop::Run() {
  for (; steps_ < step_cap_; ++steps_)
    if ((observed_ ? StepObserved() : Step<false>()) == Next::kRunOver) return result_;
  return StopAtCap();
}

[[gnu::noinline]] RunLoop::Next RunLoop::StepObserved() { return Step<true>(); }

template <bool kObserved>
inline RunLoop::Next RunLoop::Step() {
  Next next = Next::kGoOn;
  if (g_cpu.master >= g_next_attention && (next = Attend()) != Next::kGoOn) [[unlikely]]
    return next;
  if (g_watched_pcs[pc_] && (next = AtWatchedAddress()) != Next::kGoOn) [[unlikely]]
    return next;
  if (kObserved && (next = ObserveBeforeInstruction()) != Next::kGoOn) return next;
  if (aot_resume_due(g_cpu.S) && resumes_) [[unlikely]] {
    const uint32_t at = pc24();
    if (aot_resume_may_take(g_cpu.S, at) && (next = ResumeParkedFrame(at)) != Next::kGoOn)
      return next;
  }
  if (try_label_ && (next = TryLabel()) != Next::kGoOn) [[unlikely]]
    return next;
  return Interpret<kObserved>();
}

// The instruction where the run stands.
template <bool kObserved>
inline RunLoop::Next RunLoop::Interpret() {
  const uint32_t address = g_interp_wlog_pc24 = g_last_instruction_pc24 = pc24();
  g_cpu.insn_master = g_cpu.master;
  const FetchedOpcode fetched = interp_fetch_opcode(address);
  if (kObserved) ObserveInstruction(address, fetched.opcode);
  trace_step(address, fetched.opcode);

  const bool i_before = g_cpu.i;
  const uint8_t mode_before = kObserved ? cpu_mode_bits(&g_cpu) : 0;
  pc_ = interp_execute(offset_of(address), fetched);
  if (label_after_step_) [[unlikely]]
    try_label_ = !(label_after_step_ = false);
  if (g_cpu.master >= g_next_attention) [[unlikely]]
    CatchUp(address);
  if (kObserved) ObserveCost({address, fetched.opcode}, mode_before);
  return AfterInstruction(address, fetched.opcode, i_before);
}

[[gnu::noinline]] void RunLoop::CatchUp(uint32_t address) const {
  const Executed& cost = g_interp_executed;
  bridge_catch_up({LastInstructionTimeline::Source::kInterpreted, g_cpu.master - cost.clocks,
                   address, pc24(), cost.clocks, cost.cycles, cost.log});
}

// Whatever can end the run between two instructions.
RunLoop::Next RunLoop::Attend() {
  RtlGuestScopeCheckpoint();
  snes_refresh_follow();
  diagnostics_.KeepEntryPath();

  // The first instruction of a run is owed to whoever started it, IRQ or not: also when the
  // routine that the run went on in handed it back before it had run anything.
  const bool irq = bridge_irq_asserted() && !interp_bridge_irq_poll_i(&g_cpu);
  const bool late = bridge_deadline_passed();
  const bool owed = steps_ == 0 || g_cpu.cycles == g_bridge.irq_hold_cycles;
  if (irq && !owed && (Is(RunKind::kUntilQuiescent) || OwnsDeadline()))
    return Stop(ResumeSite::kIrqPending);
  if (late && (Is(RunKind::kUntilQuiescent) || Is(RunKind::kInterrupt))) {
    if (!bridge_slice_goes_on()) return Stop(ResumeSite::kDeadline);
    // Going on as the next slice, which would look for a label where it begins.
    try_label_ = enters_labels_;
    label_after_step_ = false;
  }

  // A nested run cannot stop, but the run below it can; a tester's call takes the deadline
  // itself, so that compiled code which handed the rest of its frame over is cut off there too.
  const Nesting& nesting = g_bridge.nesting;
  const bool below_takes_it =
      g_bridge.deadlines.irq_next_latch && (nesting.scheduler_depth > 0 || nesting.irq_owner);
  if (Is(RunKind::kNested) && !g_lle_unwind_active &&
      (((irq || late) && below_takes_it) || (late && g_bridge.deadlines.ends_trial))) {
    g_bridge.unwind.next_is_parked = g_bridge.unwind.next_is_deadline = true;
    static_cast<void>(interp_bridge_lle_yield_unwind(&g_cpu, pc24()));
    return End();
  }

  bridge_plan_attention();
  return Next::kGoOn;
}

RunLoop::Next RunLoop::AtWatchedAddress() {
  if ((g_watched_pcs[pc_] & kWatchWait) && Is(RunKind::kUntilQuiescent) && g_snes && !g_cpu.i) {
    if (const Next next = EmulateWaitLoop(); next != Next::kGoOn) return next;
    SkipToVblankEdge();
  }
  if (!(g_watched_pcs[pc_] & kWatchHook)) return Next::kGoOn;

  idle_watch_.Abandon();  // A pass with a hook in it must really be run.
  if (!bridge_run_pre_opcode_hooks(pc24())) return Next::kGoOn;
  const PreOpcodeRedirect redirect = std::exchange(g_bridge.redirect, {});
  trace_edge(pc24(), redirect.pc24, EdgeKind::kExternal, 0);
  JumpTo(redirect.pc24);
  return redirect.is_return && ReturnedPastExit() ? EndAsReturn() : Next::kStepOver;
}

RunLoop::Next RunLoop::ObserveBeforeInstruction() {
  if (!always_observed_) return Next::kGoOn;
  diagnostics_.BeforeStep(steps_, pc24());
  if (WatchesPolls()) {
    if (const Next next = CheckPolls(); next != Next::kGoOn) return next;
    if (const Next next = CheckYieldPoint(); next != Next::kGoOn) return next;
  }
  previous_pc24_ = pc24();
  const auto is_here = [this](uint32_t stop) { return ((stop ^ pc24()) & ~kMirrorBit) == 0; };
  return std::ranges::any_of(run_.stop_pcs, is_here) ? StopInCompiledCode() : Next::kGoOn;
}

void RunLoop::ObserveInstruction(uint32_t address, uint8_t opcode) {
  diagnostics_.BeforeInstruction(steps_, address, opcode);
  const bool told = g_bridge.pc_hook_told == InstructionStamp{g_cpu.cycles, address};
  if (g_interp_bridge_pc_hook && !told) g_interp_bridge_pc_hook(address, g_cpu.m, g_cpu.x);
}

void RunLoop::ObserveCost(Site site, uint8_t mode_before) {
  const Executed& executed = g_interp_executed;
  idle_watch_.Record(site.pc24, pc24(), executed, g_bridge.epochs.Progress() != progress_);
  observed_ = always_observed_ || idle_watch_.watching();
  diagnostics_.AfterInstruction(steps_, site.pc24, site.opcode, pc_, executed);
  NoteProgress();
  if (first_pc_) *std::exchange(first_pc_, nullptr) = pc24();
  if (!g_tier2_capture_active) return;
  tier2_capture_instruction(site.pc24, mode_before & 3, mode_before >> 2, executed.cycles);
  static uint32_t captured = 0;
  if (++captured % kInstructionsPerCoverageTick == 0) Tier2CoverageTick();
}

// A slice that is getting somewhere is not stuck, however long it runs. Every loop transfers
// control, so that is often enough to look.
inline void RunLoop::NoteProgress() {
  if (std::exchange(progress_, g_bridge.epochs.Progress()) == g_bridge.epochs.Progress()) return;
  if (!Is(RunKind::kUntilQuiescent)) return;
  steps_ = 0;
  if (g_bridge.batches_apu) bridge_apu_flush(&g_cpu);
}

inline RunLoop::Next RunLoop::AfterInstruction(uint32_t address, uint8_t opcode, bool i_before) {
  const Sequel sequel = kSequels[opcode];
  if (sequel == Sequel::kNothing) [[likely]]
    return Next::kStepOver;
  // A branch not taken goes on in line, where there is seldom a label worth the look; but the one
  // that ends a wait handed over by compiled code leads back into the routine, which may not be
  // parked to go on there (it was not called, or was entered at a label).
  if (sequel == Sequel::kBranch && pc_ == offset_of(address + 2)) {
    if (g_bridge.handed_wait.Contains(address)) [[unlikely]]
      try_label_ = enters_labels_;
    return Next::kStepOver;
  }

  NoteProgress();
  try_label_ = enters_labels_ && sequel != Sequel::kBlockMove;  // Which repeats where it stands.
  const Site site{address, opcode};
  if (sequel == Sequel::kBranch) {
    trace_edge(address, pc24(), EdgeKind::kBranch, opcode);
    return pc24() <= address && !one_instruction_ ? LoopedBack(address) : Next::kStepOver;
  }
  if (sequel == Sequel::kTransfer) return AfterTransfer(site);
  if (sequel == Sequel::kHalt) return Halt(site);
  if (sequel == Sequel::kIrqMask) interp_bridge_irq_poll_sampled(&g_cpu, i_before);
  if (sequel == Sequel::kBlockMove && pc24() == site.pc24)
    trace_edge(site.pc24, site.pc24, EdgeKind::kExternal, site.opcode);
  return Next::kStepOver;
}

RunLoop::Next RunLoop::AfterTransfer(Site site) {
  const Mnemonic op = kOpcodes[site.opcode].mnemonic;
  const Flow flow = control_flow(op);
  trace_edge(site.pc24, pc24(), static_cast<EdgeKind>(flow), site.opcode);
  if (flow == Flow::kCall) return EnterCallee(site);

  if (op == kRti) return ReturnedFromInterrupt();
  if (flow == Flow::kReturn) {
    if (resumes_) aot_resume_adopt_return(pc24(), g_cpu.S);
    if (Is(RunKind::kNested)) diagnostics_.Returned(site.pc24, site.opcode);
    return ReturnedPastExit() ? EndAsReturn() : Next::kStepOver;
  }
  if (flow == Flow::kJump && g_tier2_capture_active && IsIndirectJump(site.opcode) &&
      !cpu_dispatch_has_entry(&g_cpu, pc24()))
    tier2_record({site.pc24, pc24(), cpu_mode_bits(&g_cpu), SiteKind::kGotoGap},
                 TransferOutcome::kObserved);
  return pc24() <= site.pc24 && !one_instruction_ ? LoopedBack(site.pc24) : Next::kStepOver;
}

// An RTI may have unmasked an IRQ that is waiting; it ends an interrupt's run.
RunLoop::Next RunLoop::ReturnedFromInterrupt() {
  if (g_irq_poll.line_masked) g_next_attention = 0;
  return Is(RunKind::kInterrupt) ? Stop(ResumeSite::kExternal) : Next::kStepOver;
}

RunLoop::Next RunLoop::Halt(Site site) {
  if (kOpcodes[site.opcode].mnemonic == kWai) return Waited();
  JumpTo(site.pc24);
  if (!Halts()) return Next::kStepOver;
  g_bridge.took_stp = true;
  return Stop(ResumeSite::kExternal);
}

// The frame driver wakes the CPU after a WAI.
RunLoop::Next RunLoop::Waited() {
  if (!Halts()) return Next::kStepOver;
  g_bridge.took_wai = true;
  return Stop(ResumeSite::kWai);
}

uint32_t RunLoop::StopAtCap() {
  diagnostics_.ReportStepCap(pc24());
  if (!Is(RunKind::kInterrupt)) bridge_set_resume(pc24(), ResumeSite::kStepCap);
  End(kRunBailed);
  diagnostics_.ReportStuckInstruction(pc24());
  return kRunBailed;
}

RunLoop::Next RunLoop::Stop(ResumeSite site) {
  bridge_set_resume(pc24(), site);
  return End();
}

RunLoop::Next RunLoop::EndAsReturn() {
  if (run_.return_pc) *run_.return_pc = pc24();
  return End();
}

RunLoop::Next RunLoop::End(uint32_t result) {
  result_ = result;
  cpu_mirrors_to_p(&g_cpu);
  bridge_settle();
  if (g_bridge.apu_pending_master != 0) bridge_apu_flush(&g_cpu);
  return Next::kRunOver;
}
