// What happens between two instructions, the same for compiled code and for the interpreter.
//
// An instruction only adds its clocks to the CPU. Refresh, the beam, HDMA, the coprocessors, IRQ
// and the deadline all wait behind one comparison with g_next_attention, the first clock at which
// any of them can matter. Both tiers go through the same code from there, so they keep the same
// time.
#pragma once

#include <cstdint>

#include "execution/interpreter/cpu_state.h"

// The address of the last instruction that either tier began.
extern uint32_t g_last_instruction_pc24;

// The rare case of cpu_aot_boundary(). May leave by the watchdog's or a guest scope's long jump.
[[nodiscard]] bool cpu_aot_boundary_slow(CpuState* cpu, uint16_t pc);

// Makes at once the boundary that follows an instruction of compiled code run by the interpreter's
// step, when nothing can run before it and it would not yield: the routine then goes on inline.
// Otherwise leaves it to the instruction's own boundary. May leave as cpu_aot_boundary_slow() may.
void cpu_aot_boundary_ahead(CpuState* cpu);

// Notes that compiled code begins the instruction at PB:pc.
inline void cpu_aot_insn_begin(CpuState* cpu, uint16_t pc) {
  cpu->insn_master = cpu->master;
  g_last_instruction_pc24 = uint32_t{cpu->PB} << 16 | pc;
}

// Opens every compiled instruction, before its hook and its guard. True when the routine must yield
// at PB:pc instead. Compiled code then simply adds to `cycles` and `master`: the APU's share of the
// time and the cycle at which HDMA cuts in are worked out from the two values noted here.
[[nodiscard]] inline bool cpu_aot_boundary(CpuState* cpu, uint16_t pc) {
  if (cpu->master >= g_next_attention && cpu_aot_boundary_slow(cpu, pc)) [[unlikely]]
    return true;
  cpu_aot_insn_begin(cpu, pc);
  return false;
}

// The CPU polls for IRQ before an instruction's last cycle, so a change of the I flag tells one
// instruction late.
struct IrqPollSample {
  enum class State : uint8_t { kNone, kWasClear, kWasSet };
  uint64_t cycles;  // The CPU's count after the instruction.
  State state;
  bool line_masked;  // The IRQ line was asserted at the last look, and only I held it off.
};
extern IrqPollSample g_irq_poll;

// For PLP, CLI, SEI and a REP or SEP that names I, once their cycles have been counted.
inline void interp_bridge_irq_poll_sampled(const CpuState* cpu, bool i_before) {
  g_irq_poll.cycles = cpu->cycles;
  g_irq_poll.state = i_before ? IrqPollSample::State::kWasSet : IrqPollSample::State::kWasClear;
  if (g_irq_poll.line_masked) g_next_attention = 0;
}

// The I flag as the poll sees it.
inline bool interp_bridge_irq_poll_i(const CpuState* cpu) {
  if (g_irq_poll.state == IrqPollSample::State::kNone || g_irq_poll.cycles != cpu->cycles)
    return cpu->i;
  return g_irq_poll.state == IrqPollSample::State::kWasSet;
}

inline void interp_bridge_irq_poll_reset() { g_irq_poll.state = IrqPollSample::State::kNone; }
