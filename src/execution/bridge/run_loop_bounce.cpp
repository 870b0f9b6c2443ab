// From the interpreter into compiled code, at a call or at a parked frame, and back again.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/run_loop.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/coverage.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"
#include "platform/files.h"
#include "util/switches.h"

namespace {

// A hexadecimal address on each line; other lines are passed over.
std::vector<uint32_t> ReadTargetList(const char* path) {
  std::vector<uint32_t> targets;
  const std::string text = path ? ReadWholeFile(path).value_or("") : "";
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    char* rest;
    const auto target = static_cast<uint32_t>(std::strtoull(line.c_str(), &rest, 16));
    if (rest != line.c_str()) targets.push_back(target & kAddressMask);
    start = end + 1;
  }
  std::ranges::sort(targets);
  return targets;
}

// The switches with which a developer narrows down a faulty routine, read once.
struct BounceSwitches {
  bool on = SwitchOn("KORVANE_LLE_BOUNCE", true);
  int64_t target = SwitchNumber("KORVANE_LLE_INTERP_TARGET", -1, 16);
  std::vector<uint32_t> targets = ReadTargetList(SwitchText("KORVANE_LLE_INTERP_TARGET_FILE"));
  // Or trace what becomes of parked frames, which only the checked ways in look at.
  bool narrow = !on || target >= 0 || !targets.empty() || aot_resume_traced();
};

bool SwitchesAllowBounce(const BounceSwitches& switches, uint32_t target, bool in_scheduler) {
  if (in_scheduler && !switches.on) return false;
  if (switches.target >= 0 && ((switches.target ^ target) & (kMirrorBit - 1)) == 0) return false;
  return !std::ranges::binary_search(switches.targets, target);
}

// Read when an entry first asks, which tells g_bridge.checks_entries whether they narrow.
const BounceSwitches& Switches() {
  static const BounceSwitches kSwitches;
  if (g_bridge.switches_narrow != kSwitches.narrow) {
    g_bridge.switches_narrow = kSwitches.narrow;
    bridge_recheck_entries();
  }
  return kSwitches;
}

// Whether the oracle or a developer keeps the routine at `target` from running, in a run of `kind`.
[[gnu::noinline]] bool Withheld(uint32_t target, RunKind kind) {
  const BounceSwitches& switches = Switches();
  return !interp_bridge_oracle_allows(interp_bridge_oracle_key(&g_cpu, target)) ||
         !SwitchesAllowBounce(switches, target, is_scheduler_run(kind));
}

// The same for a call, which a tester may also want to hear of.
[[gnu::noinline]] bool CallWithheld(uint32_t target, RunKind kind) {
  if (g_bridge.oracle.candidate)
    g_bridge.oracle.candidate(interp_bridge_oracle_key(&g_cpu, target));
  return Withheld(target, kind);
}

// Whether the oracle keeps parked frames from going on compiled.
[[gnu::noinline]] bool ResumeWithheld() {
  static_cast<void>(Switches());
  return g_bridge.oracle.interp_only;
}

// What a run sets around each routine that it enters: the bounce is its own, and it drives the APU
// between its entries, compiled code not. Gives the bounce to put back.
VG_INLINE Bounce BeginBounce(Bounce bounce) {
  const Bounce outer = std::exchange(g_bridge.bounce, bounce);
  g_interp_apu_driving = false;
  g_bridge.unwind.next_is_deadline = false;
  g_interp_wlog_pc24 = 0;
  return outer;
}

VG_INLINE void EndBounce(Bounce outer) {
  g_bridge.bounce = outer;
  g_interp_apu_driving = true;
}

// Whether `target` lies in a wait that compiled code has handed over, which is the interpreter's to
// skip: the guest comes back to the label at its head on every pass.
VG_INLINE bool InHandedWait(uint32_t target) { return g_bridge.handed_wait.Contains(target); }

// The opcode at `pc24`, read without a bus access.
uint8_t OpcodeAt(uint32_t pc24) {
  const uint8_t* page = g_bus_pages.read[pc24 >> kBusPageBits];
  return page ? page[pc24 & kBusPageMask] : cpu_peek8(bank_of(pc24), offset_of(pc24));
}

}  // namespace

// Mostly the frame goes on where it yielded, with no tester or developer narrowing entries down.
// What else an entry may do is out of line, so that the host keeps little across the routine: on
// the common way, only the run and the bounce to put back.
VG_FLATTEN RunLoop::Next RunLoop::ResumeParkedFrame(uint32_t target) {
  if (g_bridge.checks_entries) [[unlikely]]
    return ResumeParkedFrame(target, Checked{});
  const AotResumeCapture* frame = aot_resume_take_plain(&g_cpu, target);
  return frame ? Resume(target, *frame) : ResumeParkedFrame(target, Further{});
}

// The frames that the plain take leaves out.
VG_FLATTEN RunLoop::Next RunLoop::ResumeParkedFrame(uint32_t target, Further) {
  const AotResumeCapture* frame = parked_frames_detail::TakeFurther(&g_cpu, target);
  return frame ? Resume(target, *frame) : Next::kGoOn;
}

// The frame taken goes on at `target` as the one that was entered with its S and return size. One
// that waited for the guest to run an instruction that it handed back, or to leave a wait, mostly
// goes on straight after what the last edge led to, which then says so.
VG_INLINE RunLoop::Next RunLoop::Resume(uint32_t target, const AotResumeCapture& frame) {
  BeginResumedEntry<false>(target, frame.hrv);
  ++g_execution_account.native_resumes;
  cpu_arm_aot_resume_at(target, frame.entry_s, frame.hrv);
  const CompiledRoutine routine = frame.routine;
  const bool marked =
      trace_entry_at_last_edge(target) ||
      (frame.wait_length != 0 && trace_entry_marks_last_edge(frame.pc24, frame.wait_length));
  // A frame that waited has been asked about already.
  return AfterCompiled(marked ? CallCompiled(routine) : CallCompiled(routine, Elsewhere{}));
}

RunLoop::Next RunLoop::ResumeParkedFrame(uint32_t target, Checked) {
  if (ResumeWithheld()) return Next::kGoOn;
  const AotResumeCapture* frame = aot_resume_take(&g_cpu, target);
  if (!frame) return Next::kGoOn;
  BeginResumedEntry<false>(target, frame->hrv);
  ++g_execution_account.native_resumes;
  return AfterCompiled(CallChecked(frame->routine, frame->entry_s, frame));
}

// The entry at a label or a parked frame, where the run stands, before the routine runs. At a label
// where the run began, an interrupt's entry is compiled code's.
template <bool kAtLabel>
VG_INLINE void RunLoop::BeginResumedEntry(uint32_t target, uint8_t hrv) {
  if (steps_ != 0) {
    g_bridge.irq_hold_cycles = kNever;
  } else {
    g_bridge.irq_hold_cycles = g_cpu.cycles;
    if (kAtLabel && entry_cycles_ != 0) TakeEntryAsCompiled(target);
  }
  entry_.target = target;  // What a call leaves in the rest is never read.
  entry_.s_before = g_cpu.S;
  entry_.hrv = hrv;
  entry_.resumed = true;
  idle_watch_.Abandon();
}

// Mostly there is no label where the run stands, which one bit says. A handed-over wait is asked
// first, being cheaper, as the guest comes back to its head on every pass.
RunLoop::Next RunLoop::TryLabel() {
  try_label_ = false;
  const uint32_t target = pc24();
  return !InHandedWait(target) && aot_label_may_be_at(&g_cpu, target) ? EnterAtLabel(target)
                                                                      : Next::kGoOn;
}

// The routine is entered at `target`, outside a handed-over wait, as a frame that expects no
// return: each of its returns, and each instruction that it hands back, goes back to the
// interpreter, and the run goes on from there. The label bits leave out low work RAM, where no
// routine is entered so. Mostly the label has been entered before.
VG_FLATTEN RunLoop::Next RunLoop::EnterAtLabel(uint32_t target) {
  if (g_bridge.checks_entries) [[unlikely]]
    return EnterAtLabel(target, Checked{});
  const CompiledRoutine routine = aot_label_entered_at(&g_cpu, target);
  return routine ? EnterLabel(target, routine) : EnterAtLabel(target, NotEntered{});
}

// A label that the run has not entered before under these widths is looked up.
VG_FLATTEN RunLoop::Next RunLoop::EnterAtLabel(uint32_t target, NotEntered) {
  const CompiledRoutine routine = dispatch_detail::FindLabelToEnter(&g_cpu, target);
  return routine ? EnterLabel(target, routine) : Next::kGoOn;
}

// The routine found goes on at its label at `target`, as a frame entered where the run stands.
VG_INLINE RunLoop::Next RunLoop::EnterLabel(uint32_t target, CompiledRoutine routine) {
  BeginResumedEntry<true>(target, 0);
  cpu_arm_aot_resume_at(target, g_cpu.S, 0);
  return AfterCompiled(trace_entry_at_last_edge(target) ? CallCompiled(routine)
                                                        : CallCompiled(routine, Elsewhere{}));
}

// The call oracle checks what the interpreter calls, which such an entry would go round.
RunLoop::Next RunLoop::EnterAtLabel(uint32_t target, Checked) {
  const CompiledRoutine routine = aot_label_at(&g_cpu, target);
  if (!routine || g_bridge.oracle.call || Withheld(target, run_.kind)) return Next::kGoOn;
  BeginResumedEntry<true>(target, 0);
  return AfterCompiled(CallChecked(routine, g_cpu.S, nullptr));
}

// The interrupt's entry leads straight into the handler's routine: nothing was interpreted on the
// way, so it is compiled code's.
void RunLoop::TakeEntryAsCompiled(uint32_t target) {
  if (g_cpu.cycles == start_cycles_ && target == run_.pc24)
    interp816_unaccount_entry(kDomainScpu, entry_cycles_);
  entry_cycles_ = 0;
}

RunLoop::Next RunLoop::EnterCallee(Site call) {
  const uint32_t target = pc24();
  const CompiledRoutine routine = cpu_dispatch_find(&g_cpu, target);
  const bool checked = g_bridge.checks_entries;
  if (routine && !(checked && CallWithheld(target, run_.kind))) {
    const uint8_t hrv = kOpcodes[call.opcode].mnemonic == Mnemonic::kJsl ? 3 : 2;
    entry_ = {target, g_cpu.S, hrv, false, call};
    idle_watch_.Abandon();
    if (checked) return AfterCompiled(CallChecked(routine, g_cpu.S, nullptr));
    cpu_dispatch_note_found();
    return AfterCompiled(trace_entry_at_last_edge(target) ? CallCompiled(routine)
                                                          : CallCompiled(routine, Elsewhere{}));
  }
  if (!routine && g_tier2_capture_active)
    tier2_record({call.pc24, target, cpu_mode_bits(&g_cpu), SiteKind::kCallGap},
                 TransferOutcome::kObserved);
  diagnostics_.InterpretsCall(call.pc24, call.opcode, target);
  return Next::kStepOver;
}

// With g_bridge.checks_entries set, a tester or a developer may want to see the routine entered,
// and a tester may first try the call itself.
RecompResult RunLoop::CallChecked(CompiledRoutine routine, uint16_t entry_s,
                                  const AotResumeCapture* parked) {
  const OracleControls& oracle = g_bridge.oracle;
  const Entry& entry = entry_;
  // Ahead of the bounce, so that what a trial run hands back is interpreted rather than yielded.
  const bool tried = oracle.call && !entry.resumed;
  if (tried) {
    cpu_mirrors_to_p(&g_cpu);
    bridge_settle();
    oracle.call(&g_cpu, entry.target, entry.hrv);
  }

  const Bounce outer = BeginBounce(bounce_);
  if (!trace_entry_at_last_edge(entry.target)) TraceEntryElsewhere(parked);
  if (oracle.collect) oracle.collect(interp_bridge_oracle_key(&g_cpu, entry.target));

  g_bridge.caught_up_cycles = g_cpu.cycles;
  g_cpu.hrv = entry.hrv;
  RecompResult result;
  if (tried) {
    result =
        cpu_dispatch_pc_paired(&g_cpu, entry.target, entry.hrv);  // The trial may have moved it.
  } else {
    if (entry.resumed)
      cpu_arm_aot_resume(entry.target, entry_s, entry.hrv);
    else
      cpu_dispatch_note_found();
    result = routine(&g_cpu);
  }
  EndBounce(outer);
  return result;
}

// Almost every entry: the routine runs as it is, and the oracle neither tries nor hears of it. The
// resume request is armed, and the flight recorder has its entry.
VG_INLINE RecompResult RunLoop::CallCompiled(CompiledRoutine routine) {
  outer_bounce_ = BeginBounce(bounce_);
  g_bridge.caught_up_cycles = g_cpu.cycles;
  g_cpu.hrv = entry_.hrv;
  // Every prologue takes the resume request, so none is left behind. A profile tells the routine
  // from the way in by its name (bench/bench.py).
  const RecompResult result = routine(&g_cpu);
  EndBounce(outer_bounce_);
  return result;
}

// The same where the last edge did not lead to the entry, which the flight recorder then has.
RecompResult RunLoop::CallCompiled(CompiledRoutine routine, Elsewhere) {
  TraceEntryElsewhere(nullptr);
  return CallCompiled(routine);
}

// The entry, where the last edge did not lead: a frame that waited for the guest to run an
// instruction that it handed back, or to leave a wait that it handed over, may go on straight after
// it.
void RunLoop::TraceEntryElsewhere(const AotResumeCapture* parked) const {
  const Entry& entry = entry_;
  const bool waited = parked && parked->wait_length != 0;
  if (trace_entry_marks_last_edge(waited ? parked->pc24 : kNoEdgeAddress,
                                  waited ? parked->wait_length : 1))
    return;
  const Site from = entry.From();
  trace_edge(from.pc24, entry.target, EdgeKind::kAotCall,
             entry.resumed ? OpcodeAt(from.pc24) : from.opcode);
}

RunLoop::Next RunLoop::AfterCompiled(RecompResult result) {
  const Entry& entry = entry_;
  const uint16_t s_before = entry.s_before;
  const Site from = entry.From();
  diagnostics_.Bounced(from.pc24, from.opcode, entry.target, s_before, result);
  if (g_lle_unwind_active) {
    bridge_catch_up_compiled(g_bridge.unwind.pc24);
    return TakeUnwind();
  }

  // A resumed frame was called long ago; only the stack knows from where.
  const uint32_t return_address =
      entry.resumed
          ? bridge_pulled_return_address(entry.hrv)
          : advance_in_bank(from.pc24, 1 + entry.hrv + cpu_dispatch_inline_arg_bytes(entry.target));
  if (entry.hrv == 3) g_cpu.PB = bank_of(return_address);
  pc_ = offset_of(return_address);
  bridge_catch_up_compiled(pc24());

  const bool scheduler = is_scheduler_run(run_.kind);
  const bool within_frame = static_cast<int16_t>(g_cpu.S - run_.exit_s) <= 0;
  if (result == 0 || (result == 1 && (scheduler || within_frame))) {
    if (result == 0) aot_resume_adopt_return(pc24(), g_cpu.S);
    if (run_.reset_steps) steps_ = 0;
    try_label_ = enters_labels_;  // The caller may be compiled too.
    return Next::kStepOver;
  }
  if (!scheduler) return End(g_bridge.nesting.depth < 2 ? kRunEnded : result + kRunUnwind);
  diagnostics_.ReportContainedBail(from.pc24, entry.target, s_before, result);
  return End(kRunBailed);
}

// A yield that is not this run's to take travels on through its caller.
RunLoop::Next RunLoop::TakeUnwind() {
  const Entry& entry = entry_;
  const Unwind unwind = g_bridge.unwind;
  const Nesting& nesting = g_bridge.nesting;
  if (unwind.is_deadline) {
    const bool owns_irq = Is(RunKind::kInterrupt) && nesting.depth == 1 && nesting.irq_owner;
    if (!is_scheduler_run(run_.kind) && !owns_irq) return End();
    bridge_end_unwind();
    JumpTo(unwind.pc24);
    return Stop(ResumeSite::kDeadlineUnwind);
  }
  if (unwind.owner_depth != nesting.depth) return End();

  diagnostics_.TakesUnwind(entry.target, entry.s_before, unwind.pc24);
  const Site from = entry.From();
  bridge_log_resume(from.pc24, unwind.pc24, ResumeSite::kYieldUnwind, ResumeChange::kUnwindConsume);
  bridge_end_unwind();
  JumpTo(unwind.pc24);
  const bool transferred =
      unwind.ran == RanBeforeYield::kReturn || unwind.ran == RanBeforeYield::kJump;
  if (unwind.ran != RanBeforeYield::kNothing && !transferred)
    return AfterRanBeforeYield(unwind.ran);
  if (ReturnedPastExit()) return EndAsReturn();
  // The instruction handed back runs interpreted, with no label tried where it stands; then the
  // routine goes on. After a return or a jump nothing was handed back, and a routine may go on at
  // once, as it does after one that the run interprets.
  try_label_ = transferred && enters_labels_;
  label_after_step_ = !transferred && enters_labels_;
  aot_resume_adopt_return(unwind.pc24, g_cpu.S);  // In case the yield was a return.
  trace_edge(from.pc24, unwind.pc24, EdgeKind::kExternal, from.opcode);
  diagnostics_.ContinuesAfterUnwind(unwind.pc24);
  return Next::kStepOver;
}

// Compiled code ran an RTI or a WAI and yielded after it: the run goes on as after interpreting it,
// and into compiled code again where it goes on.
RunLoop::Next RunLoop::AfterRanBeforeYield(RanBeforeYield ran) {
  diagnostics_.ContinuesAfterUnwind(pc24());
  try_label_ = enters_labels_;
  return ran == RanBeforeYield::kWai ? Waited() : ReturnedFromInterrupt();
}

RunLoop::Next RunLoop::StopInCompiledCode() {
  End();
  if (!cpu_dispatch_has_entry(&g_cpu, pc24())) return Next::kRunOver;
  g_bridge.caught_up_cycles = g_cpu.cycles;
  static_cast<void>(cpu_dispatch_pc_paired(&g_cpu, pc24(), 0));
  bridge_catch_up_compiled(pc24());
  return End();
}
