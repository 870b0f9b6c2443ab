#include "execution/compiled/tier_dispatch.h"

#include <algorithm>

#include "execution/bridge/bridge_state.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/dispatch.h"
#include "execution/compiled/parked_frames.h"
#include "execution/interpreter/opcodes.h"
#include "machine/bus/bus.h"
#include "machine/bus/write_log.h"
#include "util/switches.h"

namespace {

uint32_t g_tier_hits;

// By how much `a` lies above `b` on the stack.
int StackDistance(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b); }

// The level that the calling routine has just popped, or null.
const RecompLevel* PoppedLevel() {
  const int depth = g_recomp_stack_top;
  if (g_recomp_yield_popped_top != depth || depth >= kRecompStackLevels) return nullptr;
  return g_recomp_stack[depth].entry_s_valid ? &g_recomp_stack[depth] : nullptr;
}

Transfer Announce(const CpuState* cpu, uint32_t site, uint32_t target, SiteKind kind) {
  const Transfer transfer{site & kAddressMask, target & kAddressMask, cpu_mode_bits(cpu), kind};
  ++g_tier_hits;
  tier2_discover(transfer);
  return transfer;
}

// Under a bounce

// Parks the frame that gives up the rest of its work, popped already or not, and its callers.
void ParkTransferringFrame(const CpuState* cpu, uint32_t target, uint16_t entry_s, uint8_t hrv) {
  const int depth = g_recomp_stack_top, base = g_bridge.bounce.base;
  const RecompLevel* popped = PoppedLevel();
  if (popped && popped->entry_s == entry_s && popped->hrv == hrv)
    return aot_resume_walk(depth, base, target, cpu->S);
  const RecompLevel& innermost = RecompStackInnermost();
  if (innermost.entry_s_valid && innermost.entry_s == entry_s)
    return aot_resume_walk(depth - 1, base, target, cpu->S);

  const bool paired = hrv == 2 || hrv == 3;
  if (aotr_on(target))
    aotr_log(target, cpu->S, "tail capture: transferring frame's slot gone (hrv %u)%s", hrv,
             paired ? ", it stays interpreted" : ", nothing recorded");
  const AotResumeCapture without_routine{
      .pc24 = target, .s = cpu->S, .entry_s = entry_s, .hrv = hrv};
  if (paired) aot_resume_walk(depth - 1, base, 0, entry_s, &without_routine);
}

RecompResult YieldParked(CpuState* cpu, uint32_t target) {
  g_bridge.unwind.next_is_parked = true;
  return interp_bridge_lle_yield_unwind(cpu, target);
}

// Outside a bounce

TransferOutcome OutcomeOf(uint32_t run_result) {
  if (g_bridge.took_wai || g_lle_unwind_active) return TransferOutcome::kYielded;
  return run_result == kRunBailed ? TransferOutcome::kBailed : TransferOutcome::kCompleted;
}

uint32_t Interpret(CpuState* cpu, const BridgeRun& run) {
  bridge_catch_up_compiled(run.pc24);
  const uint32_t result = interp_bridge_run_ex2(cpu, run);
  g_bridge.caught_up_cycles = cpu->cycles;
  return result;
}

uint32_t InterpretAndRecord(CpuState* cpu, const Transfer& transfer, BridgeRun run) {
  run.pc24 = transfer.target;
  const uint32_t result = Interpret(cpu, run);
  tier2_record(transfer, OutcomeOf(result));
  return result;
}

// Whether a run asks its compiled callers to unwind, and with what.
bool Unwinds(uint32_t run_result) { return g_lle_unwind_active || run_result >= kRunUnwind; }
RecompResult UnwindResult(uint32_t run_result) {
  return g_lle_unwind_active ? kRecompYield : run_result - kRunUnwind;
}

// The result for a guest that has returned out of some outer level, `fewest` when out of none.
RecompResult LevelsLeft(const CpuState* cpu, int fewest) {
  return static_cast<RecompResult>(std::max(cpu_resolve_post_return_skip(cpu->S), fewest));
}

RecompResult InterpretHandler(CpuState* cpu, uint32_t target) {
  cpu_interrupt_context_enter();
  const uint32_t result =
      InterpretAndRecord(cpu, Announce(cpu, target, target, SiteKind::kIndirectDispatch),
                         {.kind = RunKind::kInterrupt, .exit_s = cpu->S});
  cpu_interrupt_context_leave();
  return Unwinds(result) ? UnwindResult(result) : 0;
}

// The other kinds hand back the transferring instruction itself, so the target to record is known
// only once that has run.
uint32_t InterpretRestOfFrame(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                              SiteKind kind, uint32_t* returned_to) {
  if (kind == SiteKind::kIndirectDispatch)
    return InterpretAndRecord(cpu, Announce(cpu, site, target, kind),
                              {.exit_s = entry_s, .return_pc = returned_to});
  ++g_tier_hits;
  Transfer transfer{target, target, cpu_mode_bits(cpu), kind};
  const uint32_t result = Interpret(
      cpu,
      {.pc24 = target, .exit_s = entry_s, .first_pc = &transfer.target, .return_pc = returned_to});
  tier2_record(transfer, OutcomeOf(result));
  return result;
}

// Where the caller of a frame that a call entered goes on: after the address pushed for it, in the
// bank pushed with it or, after a JSR, in the bank that the frame runs in. kNoAddress for a frame
// that no call entered, or whose return address does not lie in low work RAM.
uint32_t CallersContinuation(const CpuState* cpu, uint16_t entry_s, uint8_t hrv) {
  constexpr int kLowRamSize = 0x2000;
  if ((hrv != 2 && hrv != 3) || entry_s + hrv >= kLowRamSize) return kNoAddress;
  const uint8_t* frame = cpu->wram + entry_s + 1;
  const uint8_t bank = hrv == 3 ? frame[2] : cpu->PB;
  return bus_address(bank, static_cast<uint16_t>((frame[0] | frame[1] << 8) + 1));
}

// Whether the compiled caller of a frame entered at `entry_s` still holds the stack down to `s`: a
// return that has left the frame has not left the caller's as well. Not when the interpreter
// called.
bool CallerHolds(uint16_t entry_s, uint16_t s) {
  for (int depth = g_recomp_stack_top - 1; depth >= 0; --depth) {
    const RecompLevel& level = g_recomp_stack[depth];
    if (!level.entry_s_valid) return false;
    if (StackDistance(level.entry_s, entry_s) <= 0) continue;  // The frame itself.
    return StackDistance(static_cast<uint16_t>(level.entry_s + level.return_frame), s) > 0;
  }
  return false;
}

bool WriteLogWants(uint32_t target) {
  static const int64_t kTarget = SwitchNumber("KORVANE_WLOG_INTERP_TARGET", -1, 16);
  return target == kTarget;
}

}  // namespace

RecompResult interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target, uint32_t site,
                                          uint16_t entry_s, uint8_t hrv, SiteKind kind) {
  target &= kAddressMask;
  site &= kAddressMask;
  const bool resumes = aot_resume_on();
  if (resumes && cpu_dispatch_pc_matches(target, site)) {
    g_parked_frames.handed_back = target;
    if (aotr_on(target)) aotr_log(target, 0, "hand-back: this instruction runs interpreted once");
  }
  if (interp_bridge_in_bounce()) {
    if (resumes) {
      ParkTransferringFrame(cpu, target, entry_s, hrv);
      aot_resume_after_hand_back(cpu, target);
    }
    return YieldParked(cpu, target);
  }
  if (hrv == 0 && cpu_interrupt_context_active()) return InterpretHandler(cpu, target);

  const uint32_t continuation = CallersContinuation(cpu, entry_s, hrv);
  uint32_t returned_to = kNoAddress;
  if (WriteLogWants(target)) wlog_scope_enter("interp:scoped_target");
  const uint32_t result = InterpretRestOfFrame(cpu, target, site, entry_s, kind, &returned_to);
  if (WriteLogWants(target)) wlog_scope_exit();
  if (Unwinds(result)) return UnwindResult(result);
  if (result == kRunBailed) return cpu_unresolved_abandon_balanced(cpu, site, entry_s, hrv);
  if (cpu->S == static_cast<uint16_t>(entry_s + hrv)) return 0;
  const RecompResult left = LevelsLeft(cpu, 0);
  // A return that pulled more or less than the call pushed, and so left the frame for somewhere
  // in its caller's other than after the call, as an RTL out of a JSR's frame that takes a pushed
  // byte for its bank: the guest goes on there, interpreted, and the caller does not go on.
  if (left == 0 && continuation != kNoAddress && returned_to != kNoAddress &&
      !cpu_dispatch_pc_matches(returned_to, continuation) && CallerHolds(entry_s, cpu->S))
    return interp_tier_dispatch_rewritten_return(cpu, returned_to, site);
  return left;
}

RecompResult interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site,
                                                uint16_t s_after) {
  const Transfer transfer = Announce(cpu, site, target, SiteKind::kIndirectDispatch);
  if (interp_bridge_in_bounce()) {
    tier2_record(transfer, TransferOutcome::kYielded);
    return interp_bridge_lle_yield_unwind(cpu, target);
  }

  // A return through an address that the routine pushed itself has not left its frame yet.
  uint16_t exit_s = cpu->S;
  if (const RecompLevel* popped = PoppedLevel()) {
    const int frame_size = StackDistance(s_after, popped->entry_s);
    if ((frame_size == 2 || frame_size == 3) && StackDistance(popped->entry_s, cpu->S) >= 0)
      exit_s = popped->entry_s;
  }
  const uint32_t result = InterpretAndRecord(cpu, transfer, {.exit_s = exit_s});
  if (Unwinds(result)) return UnwindResult(result);
  if (result == kRunBailed) cpu->S = s_after;
  return 0;
}

RecompResult interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target, uint32_t site) {
  if (interp_bridge_in_bounce()) {
    g_bridge.unwind.ran = RanBeforeYield::kReturn;
    return interp_bridge_lle_yield_unwind(cpu, target);
  }

  const uint16_t s = cpu->S;
  const uint32_t result = InterpretAndRecord(
      cpu, Announce(cpu, site, target, SiteKind::kIndirectDispatch), {.exit_s = s});
  if (Unwinds(result)) return UnwindResult(result);
  if (result == kRunEnded) return LevelsLeft(cpu, 1);
  cpu->S = s;
  return 0;
}

RecompResult interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site,
                                        uint8_t frame_size, uint32_t* return_pc) {
  const Transfer transfer = Announce(cpu, site, target, SiteKind::kCallGap);
  if (interp_bridge_in_bounce()) {
    tier2_record(transfer, TransferOutcome::kYielded);
    if (aot_resume_on()) aot_resume_walk(g_recomp_stack_top - 1, g_bridge.bounce.base, 0, cpu->S);
    return YieldParked(cpu, target);
  }

  const auto balanced_s = static_cast<uint16_t>(cpu->S + frame_size);
  const uint32_t result =
      InterpretAndRecord(cpu, transfer, {.exit_s = cpu->S, .return_pc = return_pc});
  if (Unwinds(result)) return UnwindResult(result);
  if (result == kRunBailed) cpu->S = balanced_s;
  return cpu->S == balanced_s ? 0 : LevelsLeft(cpu, 1);
}

bool interp_bridge_in_bounce() { return g_bridge.bounce.owner_depth > 0; }

bool interp_bridge_has_direct_paired_bounce() {
  if (!interp_bridge_in_bounce()) return false;
  const int base = g_bridge.bounce.base;
  for (int level = base + 1; base >= 0 && level < g_recomp_stack_top; ++level)
    if (g_recomp_stack[level].entry_s != g_recomp_stack[base].entry_s) return false;
  return true;
}

bool interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after) {
  const int base = g_bridge.bounce.base;
  if (!interp_bridge_in_bounce() || base < 0 || base >= g_recomp_stack_top) return false;
  if (StackDistance(s_before, g_recomp_stack[base].entry_s) <= 0) return false;
  const Nesting& owner = g_bridge.nesting;
  return owner.is_scheduler || StackDistance(s_after, owner.exit_s) <= 0 ||
         s_before == owner.exit_s;
}

uint32_t interp_fallthrough_pc(uint32_t pc24, uint8_t opcode, bool m, bool x) {
  return advance_in_bank(pc24, opcode_length(opcode, m, x));
}

uint32_t interp_tier_hit_count() { return g_tier_hits; }
void interp_tier_hit_count_reset() { g_tier_hits = 0; }
