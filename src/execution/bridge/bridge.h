// The bridge: runs the guest, interpreting where it must and entering compiled code where it can.
//
// The frame driver sets the deadlines and starts a run:
//
//   interp_bridge_set_master_deadline(deadline);
//   interp_bridge_run_until_quiescent(&g_cpu, pc);
//   pc = interp_bridge_lle_resume_pc();
//
// At a call to a compiled routine the run bounces into it. The routine comes back by returning, or
// by a yield: it names the guest address to go on at, and every compiled frame above the run
// unwinds. The frames are parked, and resumed in the middle when the interpreter reaches the place
// where each was left. The guest's state is complete at every yield, so losing a parked frame costs
// only speed.
//
// `cpu` is always &g_cpu. Main thread only. See also boundary.h, tier_dispatch.h, idle_loops.h,
// bridge_snapshot.h, execution_share.h and trace.h.
#pragma once

#include <cstdint>
#include <span>

#include "execution/bridge/boundary.h"
#include "execution/interpreter/cpu_state.h"

// Runs

enum class RunKind : uint8_t {
  kNested,          // Until the guest returns past `exit_s`.
  kInterrupt,       // Until RTI, the deadline, or under a deadline WAI or another IRQ.
  kUntilQuiescent,  // A slice: until the deadline, an IRQ, WAI, or a spin that nothing can end.
  kYieldPoint,      // Until the guest reaches `yield_point`, WAI, or polls without effect.
};

// Where a game waits for the next frame: an address, and the value of a byte in bank $00.
struct YieldPoint {
  uint32_t pc24 = 0;
  uint16_t flag_address = 0;
  uint8_t flag_value = 0;
};

struct BridgeRun {
  RunKind kind = RunKind::kNested;
  uint32_t pc24 = 0;
  uint16_t exit_s = 0;
  uint32_t* first_pc = nullptr;   // Receives the address reached by the first instruction.
  uint32_t* return_pc = nullptr;  // Receives the address that a nested run returned to.
  YieldPoint yield_point = {};
  bool reset_steps = false;  // A compiled call that returns restarts the count towards the cap.
  std::span<const uint32_t> stop_pcs =
      {};  // The run ends at these, in compiled code if there is any.
};

// What a run returns. From kRunUnwind on, its compiled caller must drop that many more frames.
inline constexpr uint32_t kRunBailed = 0;  // The step cap, or an unwind with nowhere to go.
inline constexpr uint32_t kRunEnded = 1;
inline constexpr uint32_t kRunUnwind = 2;

uint32_t interp_bridge_run_ex2(CpuState* cpu, const BridgeRun& run);
uint32_t interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc24);
uint32_t interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc24);
// The next run begins at an interrupt handler, whose entry, `cycles` long, has been counted as
// interpreted. If that run goes into a compiled routine before it interprets anything, they count
// as compiled instead: the entry is then the compiled tier's.
void interp_bridge_offer_interrupt_entry(uint32_t cycles);

// 0 is no deadline. Also clears the event deadline.
void interp_bridge_set_master_deadline(uint64_t clock);
// How far an idle loop may be fast-forwarded, when that is later than the master deadline.
void interp_bridge_set_event_deadline(uint64_t clock);
// Gives the master clock at which the next IRQ latches, or 0. Compiled code stops for an IRQ only
// while one is installed.
using IrqLatchQuery = uint64_t (*)();
void interp_bridge_set_irq_deadline(IrqLatchQuery next_latch);
// Asked when a slice reaches its deadline, with nothing else due: true when the frame driver would
// only start the next slice there, and has set its deadlines instead, so that the run goes on.
// Null, as between slices, ends the slice at its deadline.
using SliceGoesOn = bool (*)();
void interp_bridge_set_slice_goes_on(SliceGoesOn goes_on);

// Where the last run stopped.
uint32_t interp_bridge_lle_resume_pc();
// Whether it stopped at WAI. True only once.
[[nodiscard]] bool interp_bridge_lle_took_wai();
// Whether it stopped at STP. It then resumes at that STP, so every run stops again at once: the CPU
// stays stopped, also through a snapshot, as long as it is given no interrupt.
[[nodiscard]] bool interp_bridge_lle_took_stp();

// The last instruction that the last run began, and g_snes_dma_charged at that moment.
struct LastInstruction {
  uint32_t pc24;  // 0 when the run began none.
  uint64_t dma_charged;
};
LastInstruction interp_bridge_last_instruction();

// Set while the interpreter, rather than compiled code or nobody, drives the APU's catch-up.
extern bool g_interp_apu_driving;
// Runs the APU for the clocks that the CPU has moved on by.
void bridge_apu_flush(CpuState* cpu);

// True when no guest code is running.
[[nodiscard]] bool interp_bridge_guest_scope_idle();
// Forgets every open run, after a long jump has left them behind.
void interp_bridge_guest_scope_unwind();

// Yields

// Whether compiled code must yield now, for the deadline or an IRQ. Never when no run below it
// could take the yield. cpu_aot_boundary() asks this.
[[nodiscard]] bool interp_bridge_lle_master_deadline_reached(CpuState* cpu);
// Starts a yield, after RecompStackPopYield(). The routine returns the result.
[[nodiscard]] RecompResult interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume_pc24);

extern bool g_lle_unwind_active;
inline bool interp_bridge_lle_unwind_pending() { return g_lle_unwind_active; }

// Hooks

// Called before every instruction of either tier. One that replaces another must call it. Takes
// effect with the next run.
using PcHook = void (*)(uint32_t pc24, bool m, bool x);
extern PcHook g_interp_bridge_pc_hook;
extern bool g_interp_bridge_pc_hook_aot;  // The call comes from compiled code.

// Called before the interpreter runs the instruction at an address or its mirror. May change the
// registers, and may redirect.
using PreOpcodeHandler = void (*)(CpuState* cpu, uint32_t pc24);
// True when it is installed afterwards; the table holds 1,024.
[[nodiscard]] bool interp_bridge_add_pre_opcode_hook(uint32_t pc24, PreOpcodeHandler handler);
bool interp_bridge_remove_pre_opcode_hook(uint32_t pc24, PreOpcodeHandler handler);
// From a handler: go on at `pc24` instead. As a return, it can end a nested run.
void interp_bridge_pre_opcode_redirect(uint32_t pc24, bool is_return = false);

// The instruction being interpreted, for logs; 0 in compiled code and between runs.
extern uint32_t g_interp_wlog_pc24;
