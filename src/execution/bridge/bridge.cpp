// Opening and closing runs, the deadlines, and the yield by which compiled code stops.
#include "execution/bridge/bridge.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "execution/bridge/bridge_state.h"
#include "execution/bridge/run_loop.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/parked_frames.h"
#include "machine/bus/bus.h"
#include "util/switches.h"

// Opens interpreter runs, decides when compiled code has to stop, and carries that stop back to
// the run which takes it. interp_bridge_run_ex2() adds a nesting level, lets RunLoop work and then
// restores the outer level, so runs can lie inside one another. When a boundary finds a deadline
// passed or an IRQ due, interp_bridge_lle_master_deadline_reached() says whether to yield, and
// interp_bridge_lle_yield_unwind() then parks the compiled frames and arms the unwind. Nearly all
// of this state is in g_bridge. Clearing g_next_attention makes the next compiled boundary take
// the slow path and look at it afresh.
BridgeState g_bridge;
bool g_interp_apu_driving;
bool g_lle_unwind_active;
PcHook g_interp_bridge_pc_hook;
bool g_interp_bridge_pc_hook_aot;
uint32_t g_interp_wlog_pc24;

namespace {

// The call stack holds names by pointer, so each start address gets a text that lasts.
const char* LevelName(uint32_t pc24) {
  constexpr uint32_t kSlotBits = 12, kProbes = 16;
  struct Slot {
    uint32_t pc24;
    char text[20];
  };
  static std::array<Slot, 1 << kSlotBits> slots;

  // The top 12 bits of the product choose the slot: $008000 gives $BCD88000 and so slot $BCD.
  // Addresses that share a slot move on to the next ones, wrapping at the end of the table.
  const uint32_t home = (pc24 * 0x9E3779B1u) >> (32 - kSlotBits);
  for (uint32_t probe = 0; probe < kProbes; ++probe) {
    Slot& slot = slots[(home + probe) % slots.size()];
    // An empty text marks a free slot, as static storage starts zeroed. A filled slot is never
    // reused, which keeps the pointers handed out valid.
    if (slot.text[0] == '\0') {
      slot.pc24 = pc24;
      std::snprintf(slot.text, sizeof slot.text, "interp@$%06X", pc24);
    }
    if (slot.pc24 == pc24) return slot.text;
  }
  // Reached when 16 slots in a row belong to other addresses. The literal lasts as well, but such
  // levels share one name.
  return "interp@(table full)";
}

// Changes the nesting in place and has no counterpart that closes it. The caller must have copied
// the old nesting first.
void OpenLevel(const BridgeRun& run) {
  Nesting& nesting = g_bridge.nesting;
  // Only an outermost handler with a deadline set becomes the owner. DeadlineArmed() then lets it
  // take a yield though no scheduler run is below it.
  if (run.kind == RunKind::kInterrupt && nesting.depth == 0 && g_bridge.deadlines.master != 0)
    nesting.irq_owner = true;
  if (run.kind == RunKind::kYieldPoint) nesting.yield_point = run.yield_point;
  nesting.is_scheduler = is_scheduler_run(run.kind);
  nesting.scheduler_depth += nesting.is_scheduler;
  nesting.exit_s = run.exit_s;
  if (nesting.depth++ == 0) {
    g_last_instruction_pc24 = 0;
    // A wait that compiled code handed over stays the interpreter's only for the run that took it:
    // a slice or a handler that begins in it is entered where it stands, as anywhere else.
    g_bridge.handed_wait = {};
  }
  RecompStackPushInterpreter(LevelName(run.pc24));

  // A horizon worked out before this run is dropped, so the next boundary plans with what is
  // installed here.
  snes_timing_horizon_invalidate();
  bridge_install_edge_hooks();
  bridge_apu_choose_batching();
  g_bridge.polls_high_banks = g_snes && g_snes->cart->type == CartType::kSdd1;
}

// An unwind still armed after its scheduler run has closed would keep
// interp_bridge_guest_scope_idle() false. The deadline mark goes too, or the next yield would be
// taken for a deadline's.
void ClearStaleUnwind() {
  std::fprintf(stderr,
               "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
               g_bridge.unwind.pc24);
  bridge_end_unwind();
  g_bridge.unwind.next_is_deadline = false;
}

// Whether a run below the compiled code will take a deadline's yield.
bool DeadlineArmed() {
  if (g_bridge.deadlines.ends_trial) return true;
  // Both halves are needed: a run that accepts the yield, and compiled code called from a run that
  // can return to it.
  return (g_bridge.nesting.scheduler_depth > 0 || g_bridge.nesting.irq_owner) &&
         g_bridge.bounce.owner_depth > 0;
}

bool IrqDue(const CpuState* cpu) {
  return g_bridge.deadlines.irq_next_latch && cpu->cycles != g_bridge.irq_hold_cycles &&
         !interp_bridge_irq_poll_i(cpu) && bridge_irq_asserted();
}

// Sets the starting count of each reporter's static, so the switch is read once and zero keeps the
// reporter silent.
int DeadlineReports(int allowed) { return SwitchSet("KORVANE_DEADLINE_DIAG") ? allowed : 0; }

void ReportSuppressedDeadline(const CpuState* cpu) {
  static int left = DeadlineReports(8);
  if (left == 0) return;
  --left;
  std::fprintf(stderr,
               "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
               "master=%" PRIu64 " deadline=%" PRIu64 "\n",
               g_bridge.nesting.scheduler_depth, g_bridge.bounce.owner_depth, cpu->master,
               g_bridge.deadlines.master);
}

void ReportFiredDeadline(const CpuState* cpu) {
  static int left = DeadlineReports(4);
  if (left == 0) return;
  --left;
  std::fprintf(stderr,
               "[deadline_diag] FIRED master=%" PRIu64 " deadline=%" PRIu64
               " sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X D=%04X PB=%02X m=%u x=%u\n",
               cpu->master, g_bridge.deadlines.master, g_bridge.nesting.scheduler_depth,
               g_bridge.bounce.owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB,
               cpu->m, cpu->x);
}

void ReportTrappedYield(const CpuState* cpu, uint32_t pc24) {
  static const SwitchRange kTrapped = ReadSwitchRange("KORVANE_TRAP_YIELD", 16);
  if (!kTrapped.Contains(pc24)) return;
  std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
               snes_frame_counter, pc24, cpu->S, g_last_recomp_func ? g_last_recomp_func : "?",
               g_bridge.unwind.next_is_deadline, g_bridge.bounce.owner_depth);
  std::fflush(stderr);
}

void ParkYieldingFrames(const CpuState* cpu, uint32_t pc24, bool at_label) {
  // A tail call is still being handed over and the callee has no frame of its own yet, so nothing
  // is parked.
  if (g_tailcall_context.valid) {
    if (aotr_on(pc24))
      aotr_log(pc24, cpu->S, "capture refused: tail callee yielded before adopting its frame");
    return;
  }
  // A routine may have left the call stack before yielding. With the top at 5, the walk starts
  // from 4 if its entry is still there and from 5 if it has gone.
  const bool popped = g_recomp_yield_popped_top == g_recomp_stack_top;
  // The last argument uses 0 for "not at a label", so width modes are passed one higher: mode 0
  // becomes 1.
  aot_resume_walk(g_recomp_stack_top - !popped, g_bridge.bounce.base, pc24, cpu->S, nullptr,
                  at_label ? cpu_width_mode(cpu) + 1 : 0);
}

}  // namespace

// The nesting is copied whole and assigned back whole, which undoes everything OpenLevel() and the
// run did to it. A long jump out of the run skips this; interp_bridge_guest_scope_unwind() makes
// up for it.
uint32_t interp_bridge_run_ex2(CpuState*, const BridgeRun& run) {
  const Nesting outer = g_bridge.nesting;
  const char* const outer_name = g_last_recomp_func;
  const bool outer_driving = std::exchange(g_interp_apu_driving, true);
  OpenLevel(run);

  const uint32_t result = RunLoop(run).Run();

  RecompStackPop();
  g_interp_wlog_pc24 = 0;
  // The value was planned under the inner run's nesting, so the outer level must plan its own.
  g_next_attention = 0;
  g_bridge.nesting = outer;
  g_last_recomp_func = outer_name;
  g_interp_apu_driving = outer_driving;
  // Asks about the kind of the run just closed, because g_bridge.nesting already describes the
  // outer level again.
  if (g_lle_unwind_active && is_scheduler_run(run.kind)) ClearStaleUnwind();
  return result;
}

uint32_t interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu,
                               {.kind = RunKind::kUntilQuiescent, .pc24 = pc24, .exit_s = cpu->S});
}

uint32_t interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, {.kind = RunKind::kInterrupt, .pc24 = pc24, .exit_s = cpu->S});
}

void interp_bridge_offer_interrupt_entry(uint32_t cycles) {
  g_bridge.offered_entry_cycles = cycles;
}

// Clears the event deadline as well, so interp_bridge_set_event_deadline() has to be called after
// this and not before. A clock of 0 means no deadline.
void interp_bridge_set_master_deadline(uint64_t clock) {
  g_bridge.deadlines.master = clock;
  g_bridge.deadlines.event = 0;
  g_next_attention = 0;
}

void interp_bridge_set_event_deadline(uint64_t clock) { g_bridge.deadlines.event = clock; }

void interp_bridge_set_slice_goes_on(SliceGoesOn goes_on) { g_bridge.deadlines.goes_on = goes_on; }

// A null query turns yielding for IRQs off. The horizon must not lie beyond the next latch, so a
// change of query discards it.
void interp_bridge_set_irq_deadline(IrqLatchQuery next_latch) {
  g_bridge.deadlines.irq_next_latch = next_latch;
  snes_timing_horizon_invalidate();
}

uint32_t interp_bridge_lle_resume_pc() { return g_bridge.resume_pc24; }
// Reading clears the flag: a second call returns false until another WAI is taken. The STP flag
// below works the same way.
bool interp_bridge_lle_took_wai() { return std::exchange(g_bridge.took_wai, false); }
bool interp_bridge_lle_took_stp() { return std::exchange(g_bridge.took_stp, false); }

LastInstruction interp_bridge_last_instruction() {
  return {g_last_instruction_pc24, g_bridge.last_dma_charged};
}

bool interp_bridge_guest_scope_idle() {
  return g_bridge.nesting.depth == 0 && g_bridge.bounce.owner_depth == 0 && !g_lle_unwind_active;
}

// For leaving by a long jump, when no level has restored what it saved. Plain zeroes are right
// only if the scope began while interp_bridge_guest_scope_idle() held. The deadlines themselves
// stay, except for the mark that ends a trial.
void interp_bridge_guest_scope_unwind() {
  g_bridge.nesting = {};
  g_bridge.bounce = {};
  g_bridge.deadlines.ends_trial = false;
  g_bridge.unwind = {};
  g_lle_unwind_active = false;
  g_parked_frames.count = 0;
  g_interp_apu_driving = false;
  g_interp_wlog_pc24 = 0;
  g_next_attention = 0;
}

// True obliges the caller to yield, since it also marks the next yield as a deadline's.
bool interp_bridge_lle_master_deadline_reached(CpuState* cpu) {
  if (!cpu) return false;
  const bool past = bridge_deadline_passed();
  if (!DeadlineArmed()) {
    if (past) ReportSuppressedDeadline(cpu);
    return false;
  }
  const bool irq = IrqDue(cpu);
  if (!past && !irq) return false;
  // At depth 1 a passed deadline may be waived by the slice's owner. An IRQ that is due is never
  // waived, and deeper levels don't ask.
  if (!irq && g_bridge.bounce.owner_depth == 1 && bridge_slice_goes_on()) return false;
  g_bridge.unwind.next_is_deadline = true;
  ReportFiredDeadline(cpu);
  return true;
}

VG_FLATTEN RecompResult interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume_pc24) {
  const uint32_t pc24 = resume_pc24 & kAddressMask;
  ReportTrappedYield(cpu, pc24);
  const bool at_label = std::exchange(g_bridge.unwind.next_is_at_label, false);
  // The parked mark is taken first, so it is used up even when resuming is switched off.
  if (!std::exchange(g_bridge.unwind.next_is_parked, false) && aot_resume_on())
    ParkYieldingFrames(cpu, pc24, at_label);
  RecompStackInnermost().entry_s_valid = false;
  // Cleared only now, because ParkYieldingFrames() reads it to see whether a tail call was in
  // progress.
  g_tailcall_context.valid = false;
  bridge_arm_unwind(pc24, g_bridge.bounce.owner_depth,
                    std::exchange(g_bridge.unwind.next_is_deadline, false),
                    ResumeSite::kYieldPrimitive);
  return kRecompYield;
}

// Works after the pull, when S already points at the last byte taken. With size 2 and S=$1FFF it
// reads $1FFE and $1FFF; bytes 33 12 give $1234, one past the stored address, in the bank of PB.
// Size 3 takes the bank from the stack too.
uint32_t bridge_pulled_return_address(uint8_t size) {
  // The stack is in work RAM, which mostly has a page.
  const auto pulled = [size](int byte) {
    const uint16_t address = offset_of(g_cpu.S - size + 1 + byte);
    const uint8_t* page = g_bus_pages.read[address >> kBusPageBits];
    return page ? page[address & kBusPageMask] : cpu_peek8(0, address);
  };
  return bus_address(size == 3 ? pulled(2) : g_cpu.PB, offset_of((pulled(1) << 8 | pulled(0)) + 1));
}

void bridge_log_resume(uint32_t previous, uint32_t pc24, ResumeSite site, ResumeChange change) {
  const uint16_t s = change == ResumeChange::kRestore ? 0 : g_cpu.S;
  g_resume_ring.Append({previous, pc24, snes_frame_counter, s, site, change,
                        static_cast<uint8_t>(g_bridge.nesting.depth),
                        static_cast<uint8_t>(g_bridge.nesting.scheduler_depth)});
}

void bridge_set_resume(uint32_t pc24, ResumeSite site) {
  bridge_log_resume(std::exchange(g_bridge.resume_pc24, pc24), pc24, site, ResumeChange::kSet);
}

// A newer yield replaces one already armed. The log entry comes first because it records the
// address being replaced, or 0 if none was armed.
void bridge_arm_unwind(uint32_t pc24, int owner_depth, bool is_deadline, ResumeSite site) {
  Unwind& unwind = g_bridge.unwind;
  bridge_log_resume(g_lle_unwind_active ? unwind.pc24 : 0, pc24, site, ResumeChange::kUnwindArm);
  g_lle_unwind_active = true;
  unwind.pc24 = pc24;
  unwind.owner_depth = owner_depth;
  unwind.is_deadline = is_deadline;
}
