#include "execution/compiled/compiled.h"

#include <array>
#include <optional>
#include <utility>

#include "execution/bridge/boundary.h"
#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/bridge_state.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/dispatch.h"
#include "execution/compiled/in_place.h"
#include "execution/compiled/parked_frames.h"
#include "execution/compiled/tier_dispatch.h"
#include "execution/idle/idle_loops.h"
#include "execution/idle/idle_watch.h"
#include "execution/program/hooks.h"
#include "machine/cart/cart.h"

namespace compiled {

uint32_t g_return_target;
RecompResult g_exit_result;
uint16_t g_caller_skips;

namespace {

constexpr uint32_t kRefused = 1;  // From EnterRoutine(): neither 0 nor a key.

// The one return that may be a host return: the one that pulls `size` bytes from above `s` and goes
// to `target`, which is where the caller goes on.
using ExpectedReturn = uint64_t;
constexpr ExpectedReturn kNoReturn = 0;
constexpr ExpectedReturn ReturnOf(uint16_t s, uint8_t size, uint32_t target) {
  return uint64_t{size} << 48 | uint64_t{s} << 32 | target;
}

// By the depth of the recomp call stack while the routine runs.
std::array<ExpectedReturn, kRecompStackLevels + 1> s_expected_returns;

// Outside work RAM what lies on the stack need not be what the caller pushed. A routine that was
// called returns `past` bytes beyond the address pushed for it.
VG_INLINE ExpectedReturn ReadReturn(const CpuState* cpu, uint16_t s, uint8_t hrv,
                                    uint16_t past = 0) {
  if (hrv < 2 || s + hrv >= static_cast<int>(kLowRamSize)) return kNoReturn;
  const uint8_t* frame = cpu->wram + s + 1;
  const uint8_t bank = hrv == 3 ? frame[2] : cpu->PB;
  return ReturnOf(s, hrv, bus_address(bank, offset_of(LoadBytes<2>(frame) + 1 + past)));
}

uint32_t LiveAddress(const CpuState* cpu, uint32_t site) {
  return bus_address(cpu->PB, offset_of(site));
}

RecompResult Yield(CpuState* cpu, uint32_t site) {
  // The routine has a label here in the bank that it was made for; in a mirror it is looked up.
  const uint32_t pc24 = LiveAddress(cpu, site);
  // A frame that cannot be parked, as one that an interrupt or a label entered, goes on where the
  // run enters this label again: in this routine, not in another that has a label there too and
  // may know less of what was pushed before it. A parked frame knows its routine, and leaves the
  // labels entered as they are.
  const RecompLevel& level = RecompStackInnermost();
  const CompiledRoutine routine = level.routine;
  if (routine && !parked_frames_detail::Parkable(level))
    aot_label_enter_next_in(cpu, pc24, routine);
  RecompStackPopYield();
  g_bridge.unwind.next_is_at_label = pc24 == site;
  return interp_bridge_lle_yield_unwind(cpu, pc24);
}

RecompResult LeaveToInterpreter(CpuState* cpu, uint32_t target, uint32_t site) {
  const RecompLevel level = RecompStackInnermost();
  RecompStackPop();
  return interp_tier_dispatch_tail(cpu, target, site, level.entry_s, level.hrv);
}

// For an instruction that has passed its boundary, and so its hook.
RecompResult LeaveInstruction(CpuState* cpu, uint32_t site) {
  snes_mod_hook_note_ran(cpu, LiveAddress(cpu, site));
  return LeaveToInterpreter(cpu, LiveAddress(cpu, site), site);
}

// At the last level the interpreter takes over, which unwinds the host's stack: the guest may nest
// as deep as it likes.
bool CannotRun(const CpuState* cpu) { return cpu->e || g_recomp_stack_top >= kRecompStackLevels; }

// A tester that keeps routines interpreted one at a time must see those that compiled code calls.
bool OracleRefuses(const CpuState* cpu, const Routine& routine) {
  if (!bridge_oracle_narrows()) return false;
  const uint32_t key = interp_bridge_oracle_key(cpu, LiveAddress(cpu, routine.entry));
  const bool bounced_into = g_recomp_stack_top == g_bridge.bounce.base + 1;  // Collected there.
  if (g_bridge.oracle.collect && !bounced_into) g_bridge.oracle.collect(key);
  return !interp_bridge_oracle_allows(key);
}

// The data that the caller goes on after, as it said; taken whichever way the routine is entered,
// so that none is left for another.
VG_INLINE uint16_t TakeCallerSkips(const Routine& routine) {
  return std::exchange(g_caller_skips, 0) == routine.bytes_past ? routine.bytes_past : 0;
}

[[gnu::noinline]] uint32_t EnterOtherThanByCall(CpuState* cpu, const Routine& routine,
                                                RecompLevel& level, uint16_t skips) {
  const bool jumped = cpu_take_tailcall_return_context(&level.entry_s, &cpu->hrv);
  const uint32_t resume = cpu_take_aot_resume(level);
  if (CannotRun(cpu) || OracleRefuses(cpu, routine)) {
    g_exit_result = resume
                        ? LeaveInstruction(cpu, resume)
                        : LeaveToInterpreter(cpu, LiveAddress(cpu, routine.entry), routine.entry);
    return kRefused;
  }
  // A routine may have rewritten its return address before it jumped here, also into the middle of
  // this one; its caller has not moved.
  const uint16_t past = jumped || resume ? 0 : skips;
  s_expected_returns[g_recomp_stack_top] = jumped ? s_expected_returns[g_recomp_stack_top - 1]
                                                  : ReadReturn(cpu, level.entry_s, level.hrv, past);
  return resume ? Key(offset_of(resume), cpu_width_mode(cpu)) : 0;
}

// Whether the nearest caller that was entered at S = `s` expects just this return. The levels of
// the interpreter end the search.
bool ReturnsForCaller(uint16_t s, ExpectedReturn made) {
  for (int depth = g_recomp_stack_top - 1; depth > 0; --depth) {
    const RecompLevel& level = g_recomp_stack[depth - 1];
    if (!level.entry_s_valid) break;
    if (level.entry_s == s) return s_expected_returns[depth] == made;
  }
  return false;
}

void HandFrameOn(CpuState* cpu) {
  const RecompLevel& level = RecompStackInnermost();
  cpu->hrv = level.hrv;
  cpu_tailcall_inherit_return_context(level.entry_s, level.hrv);
}

RecompResult PopAfter(RecompResult result) {
  RecompStackPop();
  return result;
}

// The interpreter goes on at `target` in the frame of the routine that hands it over.
RecompResult TailInterpretedAt(CpuState* cpu, uint32_t target, uint32_t site) {
  const RecompLevel level = RecompStackInnermost();
  cpu->hrv = level.hrv;
  return PopAfter(interp_tier_dispatch_tail(cpu, target, site, level.entry_s, level.hrv));
}

// A return that pulled an address which the routine itself had pushed is a computed jump.
RecompResult JumpByReturn(CpuState* cpu, uint32_t target, uint32_t site) {
  if (cpu_dispatch_has_entry(cpu, target)) {
    HandFrameOn(cpu);
    return PopAfter(cpu_dispatch_pc_from(cpu, target, cpu->S, site));
  }
  if (g_tier2_capture_active)
    tier2_record({site, target, cpu_mode_bits(cpu), SiteKind::kGotoGap},
                 TransferOutcome::kObserved);
  // The return has run, and nothing is handed back: the run goes on as after a return that it
  // interprets, in a routine that has a label where this one lands.
  if (interp_bridge_in_bounce()) g_bridge.unwind.ran = RanBeforeYield::kReturn;
  return LeaveToInterpreter(cpu, target, site);
}

[[gnu::noinline]] RecompResult ReturnElsewhere(CpuState* cpu, uint32_t site, uint8_t size) {
  const uint32_t target = g_return_target;
  const uint16_t s_before = cpu->S - size;
  const uint16_t entry_s = RecompStackInnermost().entry_s;
  if (static_cast<int16_t>(cpu->S - entry_s) <= 0) return JumpByReturn(cpu, target, site);
  if (s_before != entry_s && ReturnsForCaller(s_before, ReturnOf(s_before, size, target)))
    return PopAfter(static_cast<RecompResult>(cpu_resolve_ancestor_skip(s_before)));
  RecompStackPop();
  return interp_tier_dispatch_rewritten_return(cpu, target, site);
}

template <Mnemonic kMnemonic, uint8_t kSize>
VG_INLINE RecompResult Return(CpuState* cpu, uint32_t site) {
  const uint16_t s = cpu->S;
  if (!Activation(cpu).Step<opcode_of(kMnemonic), kM1X1>(site)) return Left();
  if (s_expected_returns[g_recomp_stack_top] != ReturnOf(s, kSize, g_return_target)) [[unlikely]]
    return ReturnElsewhere(cpu, site, kSize);
  return PopAfter(0);
}

// Every instruction once more, on either bus. False when the bus refuses it.
using RunForm = bool (*)(CpuState* cpu, uint16_t pc, uint32_t operand);

template <typename Bus, uint8_t kOpcode, uint8_t kWidths>
bool RunOn(CpuState* cpu, uint16_t pc, uint32_t operand) {
  Instruction<kOpcode, kWidths, Bus> instruction(cpu, pc, operand, Activation(cpu).fetch_speed());
  if (!instruction.Find()) return false;
  instruction.Run();
  return true;
}

// Widths that make no difference to an opcode share one function.
template <typename Bus, uint8_t kOpcode, uint8_t kWidths>
constexpr RunForm FormOn() {
  constexpr auto kForm = instruction_form(kOpcode, kWidths);
  if constexpr (!kForm.lowered())
    return nullptr;
  else if constexpr (!(kWidths & 1) && kForm == instruction_form(kOpcode, kWidths | 1))
    return FormOn<Bus, kOpcode, kWidths | 1>();
  else if constexpr (!(kWidths & 2) && kForm == instruction_form(kOpcode, kWidths | 2))
    return FormOn<Bus, kOpcode, kWidths | 2>();
  else
    return RunOn<Bus, kOpcode, kWidths>;
}

// By opcode * 4 + widths.
template <typename Bus>
constexpr auto kForms = []<size_t... kIndex>(std::index_sequence<kIndex...>) {
  return std::array<RunForm, sizeof...(kIndex)>{FormOn<Bus, kIndex / 4, kIndex % 4>()...};
}
(std::make_index_sequence<256 * 4>());

// The sites that the paced form refused when they last ran, for an access to the I/O area or a
// pointer outside low work RAM: it would most likely refuse them again. One that reaches plain
// memory the next time is still run right, by the interpreter's step.
class IoSites {
 public:
  bool Has(uint32_t site) const { return sites_[Slot(site)] == site; }
  void Add(uint32_t site) { sites_[Slot(site)] = site; }

 private:
  static uint32_t Slot(uint32_t site) { return (site ^ site >> 9 ^ site >> 24) % kSlots; }

  static constexpr uint32_t kSlots = 512;
  std::array<uint32_t, kSlots> sites_{};  // Opcode and address, as StepOutOfLine() has them.
};

IoSites s_io_sites;

}  // namespace

template <bool kReturnsPast>
uint32_t EnterRoutine(CpuState* cpu, const Routine& routine) {
  const uint16_t skips = kReturnsPast ? TakeCallerSkips(routine) : 0;
  RecompLevel& level = RecompStackPush(routine.name);
  level.routine = routine.code;
  if (g_tailcall_context.valid || CannotRun(cpu) || bridge_oracle_narrows()) [[unlikely]]
    return EnterOtherThanByCall(cpu, routine, level, skips);
  // Called, or a parked frame resumed where it stopped, as every slice after a yield does.
  if (const uint32_t resume = cpu_take_aot_resume(level)) {
    s_expected_returns[g_recomp_stack_top] = ReadReturn(cpu, level.entry_s, level.hrv);
    return Key(offset_of(resume), cpu_width_mode(cpu));
  }
  s_expected_returns[g_recomp_stack_top] = ReadReturn(cpu, cpu->S, cpu->hrv, skips);
  return 0;
}
template uint32_t EnterRoutine<false>(CpuState* cpu, const Routine& routine);
template uint32_t EnterRoutine<true>(CpuState* cpu, const Routine& routine);

bool StepOutOfLine(CpuState* cpu, uint32_t site, uint32_t operand) {
  const uint32_t opcode_and_site = site, opcode = site >> 24;
  site &= kAddressMask;
  if (cpu_aot_boundary(cpu, offset_of(site))) {
    g_exit_result = Yield(cpu, site);
    return false;
  }
  const bool reached_io = s_io_sites.Has(opcode_and_site);
  if (!reached_io) {
    const uint32_t form = opcode * 4 + cpu_width_mode(cpu);
    // When the boundary has found nothing due for a while, the instruction runs as the routine
    // runs it between such boundaries.
    if (cpu->master < g_next_attention && kForms<InlineBus>[form](cpu, offset_of(site), operand))
      return true;
    if (kForms<PacedBus>[form](cpu, offset_of(site), operand)) return true;
  }
  if (interp_tier_run_in_place(cpu, LiveAddress(cpu, site), static_cast<uint8_t>(opcode),
                               operand)) {
    if (!reached_io) s_io_sites.Add(opcode_and_site);
    return true;
  }
  g_exit_result = LeaveInstruction(cpu, site);
  return false;
}

uint32_t Hook(CpuState* cpu, uint32_t site) {
  g_next_attention = 0;  // A hook may look at anything, so nothing may be left behind.
  if (cpu_aot_boundary(cpu, offset_of(site))) {
    g_exit_result = Yield(cpu, site);
    return kHookLeft;
  }
  const uint32_t target = snes_mod_hook_run(cpu, LiveAddress(cpu, site));
  return target ? offset_of(target) : kHookRunsInstruction;
}

RecompResult CallInterpreted(CpuState* cpu, uint16_t target, uint32_t site) {
  return interp_tier_run_call_frame(cpu, LiveAddress(cpu, target), site, cpu->hrv, nullptr);
}

uint32_t g_pointed;

namespace {

// The instruction whose opcode is in the top byte of `site`, with its boundary, run by the
// interpreter's step. Gives the address after it, or nothing when the activation has ended instead.
VG_INLINE std::optional<uint16_t> StepWithBoundary(CpuState* cpu, uint32_t site, uint32_t operand) {
  const auto opcode = static_cast<uint8_t>(site >> 24);
  site &= kAddressMask;
  if (cpu_aot_boundary(cpu, offset_of(site))) {
    g_exit_result = Yield(cpu, site);
    return std::nullopt;
  }
  const std::optional<uint16_t> next =
      interp_tier_step_in_place_and_plan(cpu, LiveAddress(cpu, site), opcode, operand);
  if (!next) g_exit_result = LeaveInstruction(cpu, site);
  return next;
}

}  // namespace

bool StepThroughPointer(CpuState* cpu, uint32_t site, uint32_t operand) {
  const std::optional<uint16_t> next = StepWithBoundary(cpu, site, operand);
  if (!next) return false;
  g_pointed = bus_address(cpu->PB, *next);  // JML has set the bank.
  return true;
}

bool StepOperandSite(CpuState* cpu, uint32_t site, uint32_t operand) {
  return StepWithBoundary(cpu, site, operand).has_value();
}

bool StepBlockMove(CpuState* cpu, uint32_t site, uint32_t operand) {
  // A byte moved leaves the move where it stands until the count runs out.
  const uint16_t pc = offset_of(site);
  for (;;) {
    const std::optional<uint16_t> next = StepWithBoundary(cpu, site, operand);
    if (!next) return false;
    if (*next != pc) return true;
  }
}

RecompResult JumpThrough(CpuState* cpu, uint32_t site) {
  if (const CompiledRoutine routine = cpu_dispatch_find(cpu, g_pointed)) {
    cpu_dispatch_note_found();
    return TailCall(cpu, routine);
  }
  // The jump has run, and nothing is handed back: where the pointer led into a case of a switch or
  // a place that a thread resumes at, the run may go on at once in a routine that has a label
  // there.
  if (interp_bridge_in_bounce()) g_bridge.unwind.ran = RanBeforeYield::kJump;
  return TailInterpretedAt(cpu, g_pointed, site);
}

RecompResult CallThrough(CpuState* cpu, uint32_t site) {
  cpu->hrv = 2;
  if (const CompiledRoutine routine = cpu_dispatch_find(cpu, g_pointed)) {
    cpu_dispatch_note_found();
    return routine(cpu);
  }
  return CallInterpreted(cpu, offset_of(g_pointed), site);
}

RecompResult NoLabel(CpuState* cpu, uint32_t key) {
  if (key != kRefused) cpu_aot_resume_miss(cpu, key & ~kKeyBit);
  return Left();
}

RecompResult Rts(CpuState* cpu, uint32_t site) { return Return<Mnemonic::kRts, 2>(cpu, site); }
RecompResult Rtl(CpuState* cpu, uint32_t site) { return Return<Mnemonic::kRtl, 3>(cpu, site); }

RecompResult HandBack(CpuState* cpu, uint32_t site) {
  return cpu_aot_boundary(cpu, offset_of(site)) ? Yield(cpu, site) : LeaveInstruction(cpu, site);
}

namespace {

// Runs RTI or WAI by the interpreter's step and yields to the run that entered the routine, which
// then does what it does after interpreting it. Where another run lies between, it is handed back.
// `kLabelAfter`: the routine has a label at the next instruction, in the bank that it was made for.
template <Mnemonic kMnemonic, RanBeforeYield kRan, bool kLabelAfter = false>
RecompResult RunBeforeYield(CpuState* cpu, uint32_t site) {
  if (cpu_aot_boundary(cpu, offset_of(site))) return Yield(cpu, site);
  if (!interp_bridge_in_bounce() || g_bridge.bounce.owner_depth != g_bridge.nesting.depth)
    return LeaveInstruction(cpu, site);
  const std::optional<uint16_t> next =
      interp_tier_step_in_place(cpu, LiveAddress(cpu, site), opcode_of(kMnemonic), 0);
  if (!next) return LeaveInstruction(cpu, site);
  // After an RTI the frame goes on only where the guest returns into it, as after a return to
  // anywhere but the caller; after a WAI it goes on at the next instruction.
  RecompStackPopYield();
  g_bridge.unwind.ran = kRan;
  g_bridge.unwind.next_is_at_label = kLabelAfter && LiveAddress(cpu, site) == site;
  return interp_bridge_lle_yield_unwind(cpu, bus_address(cpu->PB, *next));
}

}  // namespace

RecompResult Rti(CpuState* cpu, uint32_t site) {
  return RunBeforeYield<Mnemonic::kRti, RanBeforeYield::kRti>(cpu, site);
}

RecompResult Wai(CpuState* cpu, uint32_t site) {
  return RunBeforeYield<Mnemonic::kWai, RanBeforeYield::kWai>(cpu, site);
}

RecompResult WaiBeforeLabel(CpuState* cpu, uint32_t site) {
  return RunBeforeYield<Mnemonic::kWai, RanBeforeYield::kWai, true>(cpu, site);
}

RecompResult TailCall(CpuState* cpu, CompiledRoutine target) {
  HandFrameOn(cpu);
  return PopAfter(target(cpu));
}

RecompResult TailCallAt(CpuState* cpu, CompiledRoutine target, uint16_t label) {
  const RecompLevel& level = RecompStackInnermost();
  cpu_arm_aot_resume(LiveAddress(cpu, label), level.entry_s, level.hrv);
  return TailCall(cpu, target);
}

RecompResult TailInterpreted(CpuState* cpu, uint16_t target, uint32_t site) {
  return TailInterpretedAt(cpu, LiveAddress(cpu, target), site);
}

RecompResult ContinueInterpreted(CpuState* cpu, uint16_t target, uint32_t site) {
  if (g_tier2_capture_active)
    tier2_record({site, LiveAddress(cpu, target), cpu_mode_bits(cpu), SiteKind::kReturnGap},
                 TransferOutcome::kObserved);
  return TailInterpreted(cpu, target, site);
}

// Charges the passes of a wait that the interpreter would skip, once a pass has come back to the
// head as it left it, with the machine caught up and the APU driven as the interpreter has them.
// The routine then goes round again as it would after them. Returns how many were charged. A wait
// on the ports that has just been `entered` is looked at without a pass to watch.
uint64_t SkipPassesInPlace(uint32_t head, uint64_t pass_start, uint64_t& retry_at,
                           bool entered = false) {
  bridge_catch_up_compiled(head);
  if (bridge_deadline_passed()) return 0;
  const bool driving = std::exchange(g_interp_apu_driving, true);
  bridge_settle();
  const uint64_t passes = entered ? idle_skip_compiled_wait_entered(head, &retry_at)
                                  : idle_skip_compiled_wait(head, pass_start, &retry_at);
  g_interp_apu_driving = driving;
  return passes;
}

// After how many passes the wait at a head is looked at for passes to skip: a look that finds none
// doubles it for the next time, so that waits which always end soon stop paying for looks, and one
// that finds some sets it back. A wait on the APU's ports is looked at after its second pass, every
// time: the look runs the APU ahead, as the passes would have, and skips up to the pass that sees
// the answer, however near. One that has been looked at before with the same registers is looked
// at after its first pass too, which needs no pass to watch.
constexpr uint32_t kFirstLook = 8, kFirstLookAtPorts = 2;

struct Patience {
  uint16_t head;
  uint32_t passes;
  bool ports;
  uint32_t First() const { return ports ? kFirstLookAtPorts : kFirstLook; }
};

Patience& PassesBeforeLooking(uint16_t head, uint32_t pc24) {
  static std::array<Patience, 64> s_heads;
  Patience& patience = s_heads[(head ^ head >> 6) % s_heads.size()];
  if (std::exchange(patience.head, head) != head) {
    patience.ports = idle_compiled_wait_polls_ports(pc24);
    patience.passes = patience.First();
  }
  return patience;
}

// Whether compiled code may leave a wait's passes to anyone but itself. Neither changes while the
// program runs, so they are asked only when it comes to that.
bool WaitsMayBeLeft() { return aot_resume_on() && !cart_has_coprocessor(g_snes->cart); }

namespace {

// Most waits on a register end within a few passes, which compiled code makes more cheaply than
// the interpreter could find out that it may skip them. Either way the guest sees the same.
constexpr uint32_t kPassesBeforeHandingOver = 64;

// The wait that compiled code is making passes of.
struct WaitPasses {
  uint16_t head;
  uint32_t passes;
  uint64_t pass_start, retry_at;
  LoopState state;  // At the start of the pass before the next look.
};
WaitPasses s_wait;

constexpr bool IsLook(uint32_t pass) { return (pass & (pass - 1)) == 0; }

// A pass after which the wait is looked at, the one before such a look, or the last one before the
// wait is handed over.
[[gnu::noinline]] bool AfterNotablePass(uint16_t head) {
  const uint32_t passes = s_wait.passes;
  // A look is made only after a pass that came back to the head as it left it.
  if (IsLook(passes)) {
    const uint32_t pc24 = LiveAddress(&g_cpu, head);
    Patience& patience = PassesBeforeLooking(head, pc24);
    if (passes >= patience.passes && g_cpu.master >= s_wait.retry_at &&
        s_wait.state == LoopState::At(pc24) && WaitsMayBeLeft()) {
      const bool skipped = SkipPassesInPlace(pc24, s_wait.pass_start, s_wait.retry_at) > 0;
      patience.passes = skipped || patience.ports ? patience.First() : 2 * passes;
      // Only a wait that compiled code cannot skip is handed over.
      if (skipped) s_wait.passes = 0;
    } else if (passes == 1 && patience.ports && g_cpu.master >= s_wait.retry_at &&
               WaitsMayBeLeft()) {
      // What such a look finds says nothing of when the next look is worth making.
      uint64_t retry_at;
      if (SkipPassesInPlace(pc24, 0, retry_at, true) > 0) s_wait.passes = 0;
    }
  }
  if (IsLook(s_wait.passes + 1)) {
    s_wait.state = LoopState::At(LiveAddress(&g_cpu, head));
    s_wait.pass_start = g_cpu.master;
  }
  if (s_wait.passes < kPassesBeforeHandingOver) return false;
  s_wait.passes = 0;
  return WaitsMayBeLeft();
}

}  // namespace

bool ShouldSkipWait(uint16_t head) {
  if (!g_idle_loop_heads[head & 0x7FFF] || !g_bridge.nesting.is_scheduler) return false;
  if (std::exchange(s_wait.head, head) != head) [[unlikely]]
    s_wait = {head, 0, 0, 0, {}};
  // Most passes are none of those, and cost only the count.
  const uint32_t passes = ++s_wait.passes;
  if (!IsLook(passes) && !IsLook(passes + 1) && passes < kPassesBeforeHandingOver) return false;
  return AfterNotablePass(head);
}

RecompResult SkipWait(CpuState* cpu, uint16_t head, uint8_t length, uint32_t site) {
  const RecompResult result = TailInterpreted(cpu, head, site);
  aot_resume_after_wait(LiveAddress(cpu, head), length);
  g_bridge.handed_wait = {LiveAddress(cpu, head), length};
  return result;
}

RecompResult PassUp(RecompResult callee_result) { return PopAfter(callee_result - 1); }

}  // namespace compiled
