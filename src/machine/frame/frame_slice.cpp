// Single runs of the guest within a field: slices, interrupts and the wake-up from WAI.
#include <algorithm>

#include "execution/bridge/refresh.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/coverage.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/frame/frame_driver_internal.h"
#include "machine/frame/native_pace.h"

// Runs the guest in bounded stretches and records in g_driver where and why each one stopped. A
// run sets the deadlines in both the driver and the bridge, lets the bridge execute, clears them
// again, and then takes over the resume address and any halt. Interrupt entry first charges and
// pushes its frame from that resume address, then runs the handler in the same way. Halts and
// skipped time move the CPU's clock without running code, so the beam and the coprocessor have to
// be brought along separately.
FrameDriver g_driver;

namespace {

// Returns the clock just after the next IRQ match, or 0 if none is coming: a beam at 1000 with 40
// clocks to go gives 1041.
uint64_t next_irq_latch() {
  if (snes_irq_match_at_beam(g_snes)) return g_snes->beam_clock + 1;
  const uint64_t clocks = snes_master_clocks_until_irq(g_snes);
  return clocks ? g_snes->beam_clock + clocks + 1 : 0;
}

void SetDeadlines(uint64_t deadline, uint64_t hard_deadline, uint64_t event) {
  g_driver.deadline = deadline;
  g_driver.hard_deadline = hard_deadline;
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_set_event_deadline(event);
  interp_bridge_set_irq_deadline(deadline && !native_pace_holding() ? next_irq_latch : nullptr);
}

void ClearDeadlines() { SetDeadlines(0, 0, 0); }

void TakeResumeAddress() {
  if (const uint32_t pc = interp_bridge_lle_resume_pc()) g_driver.resume_pc = pc;
}

void TakeHalt() {
  // Needs the new resume address, so TakeResumeAddress comes first. Making last_pc equal to it is
  // the mark that driver_stopped looks for.
  if (interp_bridge_lle_took_stp()) g_driver.last_pc = g_driver.resume_pc;
  if (!interp_bridge_lle_took_wai()) return;
  g_driver.wai_halted = true;
  g_driver.wai_done = g_cpu.master;
  g_driver.wai_rise = 0;
  g_driver.field_busy = false;
}

// A handler that has no routine for the widths that it is entered with.
void NoteHandler(uint16_t handler) {
  if (g_tier2_capture_active && !cpu_dispatch_has_entry(&g_cpu, handler))
    tier2_record({handler, handler, cpu_mode_bits(&g_cpu), SiteKind::kInterruptGap},
                 TransferOutcome::kObserved);
}

// Returns the deadline as it stood at the end, since a late NMI can pull it in.
uint64_t RunUntilQuiescent(uint32_t pc, uint64_t deadline, uint64_t hard_deadline, uint64_t event) {
  SetDeadlines(deadline, hard_deadline, event);
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  // Has to be read before ClearDeadlines sets it to zero.
  deadline = g_driver.deadline;
  ClearDeadlines();
  TakeResumeAddress();
  return deadline;
}

void FinishSlice(uint64_t start, uint64_t deadline) {
  // Reaching the deadline counts as busy, stopping short of it as idle. A slice that began at or
  // after the field's end leaves the earlier verdict alone.
  if (start < g_driver.field_end)
    g_driver.field_busy = g_cpu.master >= deadline && !native_pace_game_waiting();
  TakeHalt();
}

void RunHandler(uint32_t pc, uint64_t event) {
  NoteHandler(pc);
  SetDeadlines(g_driver.field_end, g_driver.field_end, event);
  interp_bridge_run_interrupt(&g_cpu, pc);
  ClearDeadlines();
  g_driver.field_busy = g_cpu.master >= g_driver.field_end;
}

uint16_t ReadVector(Interrupt interrupt) {
  const InterruptVector& vector = interrupt == Interrupt::kNmi ? kNmiVector : kIrqVector;
  const uint16_t address = g_cpu.e ? vector.emulation : vector.native;
  const uint8_t low = snes_read(g_snes, address);
  return static_cast<uint16_t>(low | snes_read(g_snes, address + 1) << 8);
}

int PushedBytes() { return g_cpu.e ? 3 : 4; }

// Emulation mode wraps within page 1, native mode does not: one byte below 0x0100 is 0x01FF in the
// first and 0x00FF in the second.
uint16_t BelowStack(int bytes) {
  return offset_of(g_cpu.e ? 0x0100 | ((g_cpu.S - bytes) & 0xFF) : g_cpu.S - bytes);
}

void Push(uint32_t byte) {
  cpu_write8(&g_cpu, 0, g_cpu.S, static_cast<uint8_t>(byte));
  g_cpu.S = BelowStack(1);
}

void cpu_push_interrupt_frame_at(uint32_t pc) {
  cpu_mirrors_to_p(&g_cpu);
  if (!g_cpu.e) Push(pc >> 16);
  Push(pc >> 8);
  Push(pc);
  Push(cpu_interrupt_status(g_cpu.P, g_cpu.e));
  g_cpu.i = 1;
  g_cpu.d = 0;
  cpu_mirrors_to_p(&g_cpu);
}

// A discarded fetch, an idle cycle, the pushes and the two bytes of the vector.
uint32_t InterruptEntryClocks() {
  const uint32_t fetch = cpu_region_speed(g_driver.resume_pc);
  uint32_t clocks = fetch + kIdleCycleClocks + 2 * cpu_region_speed(kNmiVector.native);
  for (int i = 0; i < PushedBytes(); ++i) clocks += cpu_region_speed(BelowStack(i));
  // Here the idle cycle is charged at the speed of the fetch instead.
  if (g_driver.last_pc && snes_idle_cycle_reads_for_interrupt(g_driver.last_pc))
    clocks += fetch - kIdleCycleClocks;
  return clocks;
}

// A halted CPU goes on counting idle cycles, and refresh goes on pausing it.
uint64_t IdleUntil(uint64_t clock, uint64_t signal) {
  // Advances in whole idle cycles, so the result can pass the signal. With 6-clock cycles and no
  // refresh near, 100 towards 110 gives (10 + 5) / 6 * 6 = 12, hence 112.
  while (clock < signal) {
    const uint64_t refresh = driver_refresh_after(clock);
    clock += (std::min(refresh, signal) - clock + kIdleCycleClocks - 1) / kIdleCycleClocks *
             kIdleCycleClocks;
    if (clock >= refresh) clock += kRefreshClocks;
  }
  return clock;
}

}  // namespace

// The bridge leaves a stopped CPU on its STP, so this is known from what snapshots already hold.
bool driver_stopped() {
  const uint32_t pc = g_driver.resume_pc;
  return pc && pc == g_driver.last_pc &&
         kOpcodes[cpu_peek8(bank_of(pc), offset_of(pc))].mnemonic == Mnemonic::kStp;
}

uint64_t driver_refresh_after(uint64_t clock) {
  return snes_refresh_at_beam() ? snes_next_refresh(g_snes, clock) : kNever;
}

void driver_skip_to(uint64_t clock) {
  g_cpu.master = clock;
  g_driver.field_busy = false;
  // The last instruction says nothing about a clock that was moved by hand, so it is forgotten,
  // except after STP, where driver_stopped depends on it.
  if (!driver_stopped()) g_driver.last_pc = 0;
  snes_refresh_exempt();
}

void driver_park_until(uint64_t clock) {
  driver_skip_to(clock);
  snes_sync_master_clock_parked(g_snes, clock);
  driver_sync_coprocessor();
}

void run_slice_at(uint32_t pc, uint64_t deadline, uint64_t hard_deadline, uint64_t event) {
  const uint64_t start = g_cpu.master;
  deadline = RunUntilQuiescent(pc, deadline, hard_deadline, event);
  const LastInstruction last = interp_bridge_last_instruction();
  g_driver.last_pc = last.pc24;
  // If no instruction began, last_dma keeps its old value; last_pc of 0 already marks it as
  // unused.
  if (last.pc24) g_driver.last_dma = last.dma_charged;
  snes_refresh_settle();
  FinishSlice(start, deadline);
  snes_sync_master_clock(g_snes, g_cpu.master);
}

void driver_move_deadlines(uint64_t deadline, uint64_t hard_deadline, uint64_t event) {
  SetDeadlines(deadline, hard_deadline, event);
}

void run_simple_slice(uint64_t deadline) {
  const uint64_t start = g_cpu.master;
  FinishSlice(start, RunUntilQuiescent(g_driver.resume_pc, deadline, deadline, 0));
}

void stop_after_nmi_enable() {
  const uint64_t now = g_cpu.master;
  // Between slices the deadline is 0, so this returns at once.
  if (now >= g_driver.deadline) return;
  // FinishSlice compares against this value. With the old deadline, a game cut short here would
  // pass for one that had gone idle.
  g_driver.deadline = now;
  g_driver.hard_deadline = std::min(g_driver.hard_deadline, now);
  interp_bridge_set_master_deadline(now);
  interp_bridge_set_event_deadline(now);
}

// With the clock at 1000, 200 DMA clocks since the instruction began and a last cycle of 8, the
// result is 792.
uint64_t driver_final_cycle_start() {
  return g_cpu.master - (g_snes_dma_charged - g_driver.last_dma) -
         snes_last_cycle_clocks(g_driver.last_pc);
}

void take_interrupt(Interrupt interrupt) {
  const uint16_t handler = ReadVector(interrupt);
  // Worked out before the pushes, because it takes the speed of each stack address from S as it
  // stands now.
  const uint32_t clocks = InterruptEntryClocks();
  interp_bridge_irq_poll_reset();
  // Fetch, idle cycle and two vector reads, plus the pushes: 8 cycles in native mode, 7 in
  // emulation mode.
  const int cycles = 4 + PushedBytes();
  g_cpu.cycles += cycles;
  interp816_account_entry(kDomainScpu, cycles);
  interp_bridge_offer_interrupt_entry(cycles);
  cpu_push_interrupt_frame_at(g_driver.resume_pc);
  g_cpu.master += clocks;
  snes_refresh_charge();

  const uint64_t end = g_driver.field_end;
  if (interrupt == Interrupt::kNmi) {
    NoteHandler(handler);
    // Stops one clock past the next refresh or at the field's end, whichever is earlier. With the
    // end at 5000, a refresh at 4200 gives 4201 and kNever gives 5000; taking the minimum first
    // means that 1 is not added to kNever.
    return run_slice_at(handler, std::min(driver_refresh_after(g_cpu.master), end - 1) + 1, end,
                        end);
  }
  RunHandler(handler, end);
  snes_refresh_settle();
  TakeResumeAddress();
  TakeHalt();
}

// Unlike take_interrupt, this charges no clocks for the entry and passes no event to skip towards.
void run_interrupt(Interrupt interrupt) {
  const uint16_t handler = ReadVector(interrupt);
  interp_bridge_irq_poll_reset();
  cpu_push_interrupt_frame_at(g_driver.resume_pc);
  RunHandler(handler, 0);
  TakeResumeAddress();
  TakeHalt();
}

void wai_wake(uint64_t signal) {
  constexpr uint32_t kWaiIdleClocks = 2 * kIdleCycleClocks;
  // Only the phase of the idle cycles is at stake, so a very long sleep is not gone through whole.
  constexpr uint64_t kLongestCounted = 600 * uint64_t{kFieldClocks};
  g_driver.wai_halted = false;
  // Guards the subtraction below against wrapping. The halt is already lifted by then, so the CPU
  // resumes either way.
  if (g_driver.wai_done < kWaiIdleClocks) return;

  // Steps back over WAI's own two idle cycles, so that the count starts where they did.
  uint64_t clock = g_driver.wai_done - kWaiIdleClocks;
  if (signal > clock + kLongestCounted) clock = signal - kLongestCounted;
  clock = IdleUntil(clock, signal);
  // Two more idle cycles pass after the signal, one at a time, so that a refresh falling in either
  // is charged too.
  for (int cycle = 0; cycle < 2; ++cycle) clock = IdleUntil(clock, clock + kIdleCycleClocks);
  // The clock is never moved backwards.
  if (clock > g_cpu.master) driver_park_until(clock);
}
