// What the frame driver's files share: its record, and the steps that a field is made of.
#pragma once

#include <cstdint>

#include "execution/bridge/bridge.h"
#include "machine/cart/cart.h"

struct FrameDriver {
  uint32_t resume_pc = 0;  // 0: the program has not started.
  uint64_t field_end = 0;
  bool field_busy = false;  // The game is still at work as the field ends.

  bool wai_halted = false;
  uint64_t wai_done = 0;  // When WAI halted the CPU.
  uint64_t wai_rise = 0;  // When the IRQ that wakes it rises; 0 until known.

  uint32_t last_pc = 0;   // The last instruction that the last slice began; 0 for none.
  uint64_t last_dma = 0;  // g_snes_dma_charged at that moment.

  uint64_t deadline = 0, hard_deadline = 0;  // Of the slice in progress.
};
extern FrameDriver g_driver;

enum class Interrupt { kNmi, kIrq };

// Whether the CPU would take an IRQ if it were running.
inline bool driver_irq_deliverable() {
  return snes_irq_line(g_snes) && !interp_bridge_irq_poll_i(&g_cpu);
}
// After STP the CPU does nothing until a reset.
bool driver_stopped();

// The first refresh point after `clock`, or kNever when refresh does not follow the beam.
uint64_t driver_refresh_after(uint64_t clock);
// Sets the CPU's clock, for time in which it does not run.
void driver_skip_to(uint64_t clock);
// The same, with the beam and the coprocessor following.
void driver_park_until(uint64_t clock);
inline void driver_sync_coprocessor() { cart_sync_coprocessors(g_snes->cart, g_cpu.master); }

// Runs the guest from `pc` and brings the beam up to it. An idle loop may be skipped as far as
// `event`.
void run_slice_at(uint32_t pc, uint64_t deadline, uint64_t hard_deadline, uint64_t event);
inline void driver_run_until(uint64_t deadline) {
  run_slice_at(g_driver.resume_pc, deadline, deadline, deadline);
}
inline void driver_run_one_instruction() { driver_run_until(g_cpu.master + 1); }
// Ends the slice in progress after the current instruction.
void stop_after_nmi_enable();
// Gives the slice in progress, which has reached its deadline, the deadlines of the next, so that
// it goes on as that one.
void driver_move_deadlines(uint64_t deadline, uint64_t hard_deadline, uint64_t event);
// When the last instruction's final cycle began, leaving out any DMA since.
uint64_t driver_final_cycle_start();

// Enters the handler at the cost of the real sequence, and runs it for a slice.
void take_interrupt(Interrupt interrupt);
// Restarts a halted CPU at the first cycle that can see a signal raised at `clock`.
void wai_wake(uint64_t clock);

// The simple mode's forms, which keep no exact time.
void run_simple_slice(uint64_t deadline);
void run_interrupt(Interrupt interrupt);
