// An instruction of compiled code that reaches the I/O area, run where it stands.
//
// Handing it back would unwind the routine, interpret the one instruction and resume the routine
// after it. The interpreter's step does the same work without the round trip: the machine is caught
// up as the hand-back would catch it up, the instruction runs with the interpreter's bus timing,
// access by access, and the routine goes on at its next label. Its cycles count as compiled.
// RTI and WAI are run by the same step, after which the run below takes over (compiled.cpp).
//
// It is inline in the caller: it is run for every such instruction, and costs little more than
// the interpreter's handler itself.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#include "execution/bridge/boundary.h"
#include "execution/bridge/bridge.h"
#include "execution/bridge/bridge_state.h"
#include "execution/bridge/interp_bus.h"
#include "execution/bridge/refresh.h"
#include "execution/bridge/run_diagnostics.h"
#include "execution/interpreter/cpu_state.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/timing_horizon.h"
#include "machine/snapshot/guest_scope.h"
#include "util/compiler.h"

// Whether the routine goes on at the next label after the instruction, whatever it does. Transfers
// and block moves choose their own way on; WAI and STP stop; a change of the I flag is sampled by
// the run loop.
inline constexpr auto kInPlaceFallsThrough = [] {
  using enum Mnemonic;
  std::array<bool, 256> falls{};
  for (size_t opcode = 0; opcode < falls.size(); ++opcode) {
    const auto [op, mode, cycles] = kOpcodes[opcode];
    const bool masks = op == kPlp || op == kCli || op == kSei || op == kRep || op == kSep;
    falls[opcode] = control_flow(op) == Flow::kNone && mode != AddrMode::kRelative &&
                    mode != AddrMode::kBlockMove && op != kWai && op != kStp && !masks;
  }
  return falls;
}();

// What the interpreter's run would do before its first instruction, when compiled code may have
// run past where the interpreter would have attended to the machine. False when that run would stop
// here, as a hand-back would.
[[nodiscard]] VG_INLINE bool interp_in_place_catch_up_before(uint32_t pc24) {
  bridge_catch_up_compiled(pc24);
  if (bridge_deadline_passed()) return false;
  RtlGuestScopeCheckpoint();
  snes_refresh_follow();
  // Its plan of the next attention is left to the boundary after the instruction: until then
  // nothing is deferred, so the machine is caught up after it as after any instruction that
  // reaches the next attention.
  return true;
}

// As the run loop's catch-up after an instruction that has reached the next attention.
VG_INLINE void interp_in_place_catch_up_after(uint32_t pc24, uint16_t next) {
  const Executed& cost = g_interp_executed;
  bridge_catch_up({LastInstructionTimeline::Source::kInterpreted, g_cpu.master - cost.clocks, pc24,
                   bridge_program_address(next), cost.clocks, cost.cycles, cost.log});
}

// Runs the instruction at `pc24`, `opcode` with `operand`, which compiled code has reached, as the
// interpreter would after a hand-back, counted as compiled. Returns the address after it, or
// nothing, with nothing run, when only a hand-back will do. What follows the instruction is the
// caller's.
[[nodiscard]] VG_INLINE std::optional<uint16_t> interp_tier_step_in_place(CpuState* cpu,
                                                                          uint32_t pc24,
                                                                          uint8_t opcode,
                                                                          uint32_t operand) {
  // A wait that the interpreter emulates, a pre-opcode hook, a batched APU, or a switch that
  // watches every interpreted step would have it do more than run the instruction.
  if (bridge_watches(pc24) || g_bridge.batches_apu || g_interp_bridge_pc_hook ||
      run_switches().observes_steps)
    return std::nullopt;
  // Otherwise, unless compiled code has run past the next attention, the machine stands as it
  // would before an interpreted instruction, and the next stop is where the interpreter's would be.
  // Its boundary has noted where and when the instruction begins; a catch-up may have charged time
  // before it.
  const bool outrunning = g_next_attention <= g_cpu.master || g_next_attention > g_snes_hz.horizon;
  if (outrunning) [[unlikely]] {
    if (!interp_in_place_catch_up_before(pc24)) return std::nullopt;
    g_last_instruction_pc24 = pc24;
    g_cpu.insn_master = g_cpu.master;
  }

  // As the run loop's step, for its first instruction after a hand-back, but of the instruction
  // that the routine was made from: its own bytes stand in for the program's, as they do in all
  // else that the routine runs. It counts as compiled, so it stays out of the ring of interpreted
  // steps.
  const bool driving = std::exchange(g_interp_apu_driving, true);
  g_interp_wlog_pc24 = pc24;
  static_assert(std::endian::native == std::endian::little, "operand bytes in their order");
  const auto operands = std::bit_cast<std::array<uint8_t, sizeof operand>>(operand);
  g_cpu.open_bus = opcode;
  const FetchedOpcode fetched{opcode, static_cast<uint32_t>(cpu_region_speed(pc24)),
                              operands.data()};
  const uint16_t next = interp_execute(offset_of(pc24), fetched);
  if (g_cpu.master >= g_next_attention) [[unlikely]]
    interp_in_place_catch_up_after(pc24, next);
  g_interp_apu_driving = driving;

  // As the bounce back into the routine would leave them.
  g_interp_wlog_pc24 = 0;
  g_bridge.caught_up_cycles = cpu->cycles;
  g_bridge.ran_in_place = true;
  interp816_unaccount(kDomainScpu, g_interp_executed.cycles);
  return next;
}

// The same, after which the routine plans what is next due, as after any of its instructions.
[[nodiscard]] VG_INLINE std::optional<uint16_t> interp_tier_step_in_place_and_plan(
    CpuState* cpu, uint32_t pc24, uint8_t opcode, uint32_t operand) {
  const std::optional<uint16_t> next = interp_tier_step_in_place(cpu, pc24, opcode, operand);
  if (!next) return std::nullopt;
  if (cpu->master >= g_next_attention) [[unlikely]]
    cpu_aot_boundary_ahead(cpu);
  return next;
}

// The same for an instruction that touches the I/O area, after which the routine goes on inline at
// its next label. False, with nothing run, when only a hand-back will do.
[[nodiscard]] VG_INLINE bool interp_tier_run_in_place(CpuState* cpu, uint32_t pc24, uint8_t opcode,
                                                      uint32_t operand) {
  return kInPlaceFallsThrough[opcode] &&
         interp_tier_step_in_place_and_plan(cpu, pc24, opcode, operand).has_value();
}
