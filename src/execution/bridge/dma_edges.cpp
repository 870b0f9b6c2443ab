// Where DMA and HDMA cut into the CPU's cycles.
//
// Either takes the bus only between two cycles and gives it back on a multiple of the next one's
// length, so what a transfer costs depends on the instruction that it interrupts.
#include <array>
#include <bit>

#include "execution/bridge/bridge_state.h"
#include "execution/bridge/interp_bus.h"
#include "execution/interpreter/instruction_form.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam_timing.h"
#include "machine/dma/dma.h"

namespace {

using Source = LastInstructionTimeline::Source;

uint32_t Speed(uint32_t address) { return static_cast<uint32_t>(cpu_region_speed(address)); }
inline uint8_t Peek(uint32_t address) {
  const uint8_t* byte = bus_plain_ptr(bank_of(address), offset_of(address));
  return byte ? *byte : cpu_peek8(bank_of(address), offset_of(address));
}

uint32_t bridge_second_cycle_speed(uint32_t pc24) {
  const bool internal = idle_cycles_after_opcode(Peek(pc24)) > 0;
  return internal ? kIdleCycleClocks : Speed(advance_in_bank(pc24, 1));
}

bool bridge_dma_edge(uint16_t reg, DmaEdgeTiming* timing) {
  const auto& [place, low_clocks, high_clocks] = g_interp_access;
  const bool word = high_clocks != 0, second_byte = reg != g_bus_access.address;
  if (!snes_access_timed(reg) || (second_byte && !word)) return false;

  const uint32_t next_pc24 = bus_address(g_cpu.PB, place.pc);
  const uint32_t first_byte_end = place.bus_clocks + place.idle_clocks + low_clocks;
  if (word && !second_byte) {
    *timing = {first_byte_end, high_clocks, Speed(next_pc24)};
  } else {
    *timing = {first_byte_end + high_clocks, Speed(next_pc24),
               bridge_second_cycle_speed(next_pc24)};
  }
  return true;
}

// The cycles of an instruction run again on a copy of the CPU.
struct Rehearsal {
  std::array<uint8_t, 16> lengths{};
  uint32_t cycles = 0, clocks = 0;
  uint32_t writes = 0;  // A bit for each cycle that writes.
  bool at_region_end = false;

  static void Tick(void* self, uint32_t length) {
    auto& rehearsal = *static_cast<Rehearsal*>(self);
    rehearsal.clocks += length;
    // As many as the log holds; no instruction has more.
    if (rehearsal.cycles < rehearsal.lengths.size())
      rehearsal.lengths[rehearsal.cycles++] = static_cast<uint8_t>(length);
  }
  static void Access(void* self, uint32_t address) {
    static_cast<Rehearsal*>(self)->at_region_end |= (address & 0x7FFF) == 0x7FFF;
    Tick(self, Speed(address));
  }
};

// A store through a pointer that overwrote the pointer was rehearsed through what it stored. Only
// its writes went elsewhere, and the time that it really took tells where, when they were all
// equally fast: no two speeds of the bus add up to twice a third.
void MendOwnPointerStore(Rehearsal& rehearsal, uint32_t clocks) {
  uint32_t written = 0;
  for (uint32_t index = 0; index < rehearsal.cycles; ++index)
    if (rehearsal.writes >> index & 1) written += rehearsal.lengths[index];
  const int writes = std::popcount(rehearsal.writes);
  if (writes == 0 || clocks < rehearsal.clocks - written) return;
  const uint32_t wanted = clocks - (rehearsal.clocks - written), length = wanted / writes;
  if (wanted % writes != 0 || (length != 6 && length != kWramSpeed && length != 12)) return;
  for (uint32_t index = 0; index < rehearsal.cycles; ++index)
    if (rehearsal.writes >> index & 1) rehearsal.lengths[index] = static_cast<uint8_t>(length);
  rehearsal.clocks = clocks;
}

// Compiled code keeps no log of its cycles. But no instruction changes the registers that decide
// its own addresses, so running it again on a copy, with nothing written, shows the same cycles,
// but for a store through a pointer that overwrote the pointer.
// Returns false when a word may have lain half in fast memory and half in slow.
[[gnu::noinline]] bool Rehearse(LastInstructionTimeline& instruction, bool by_pointer) {
  Rehearsal rehearsal;

  // Pushes and pulls are the exception, but one place in RAM is as fast as another.
  constexpr uint16_t kAnyStack = 0x0180;
  const AddrMode mode = kOpcodes[Peek(instruction.pc24)].mode;
  const bool stack_relative = mode == AddrMode::kStack || mode == AddrMode::kStackIndirectY;

  const CpuState& live = g_cpu;
  Interp816Cpu cpu{};
  static_cast<Interp816Registers&>(cpu) = {.A = live.A,
                                           .X = live.X,
                                           .Y = live.Y,
                                           .SP = stack_relative ? live.S : kAnyStack,
                                           .PC = offset_of(instruction.pc24),
                                           .DP = live.D,
                                           .K = bank_of(instruction.pc24),
                                           .DB = live.DB,
                                           .c = live.c,
                                           .z = live.z,
                                           .v = live.v,
                                           .n = live.n,
                                           .i = live.i,
                                           .d = live.d,
                                           .xf = live.x,
                                           .mf = live.m,
                                           .e = live.e,
                                           .irq_wanted = 0,
                                           .nmi_wanted = 0,
                                           .waiting = 0,
                                           .stopped = 0,
                                           .brk_hook_enabled = 0};
  cpu.mem = &rehearsal;
  cpu.read = [](void* self, uint32_t address) {
    Rehearsal::Access(self, address);
    return Peek(address);
  };
  cpu.write = [](void* self, uint32_t address, uint8_t) {
    auto& rehearsal = *static_cast<Rehearsal*>(self);
    rehearsal.writes |= 1u << rehearsal.cycles;
    Rehearsal::Access(self, address);
  };
  cpu.idle = [](void* self) { Rehearsal::Tick(self, kIdleCycleClocks); };

  instruction.cycles = interp816_runOpcode(&cpu);
  if (by_pointer && rehearsal.clocks != instruction.clocks)
    MendOwnPointerStore(rehearsal, instruction.clocks);
  instruction.log = {};
  for (uint32_t index = 0; index < rehearsal.cycles; ++index)
    instruction.log.Append(rehearsal.lengths[index]);
  instruction.source =
      rehearsal.clocks == instruction.clocks ? Source::kInterpreted : Source::kNone;
  return !rehearsal.at_region_end;
}

// An instruction's form and total time tell how that time was divided, so most rehearsals have been
// held before. A store through a pointer may have overwritten it, and is always tried afresh.
void FindCompiledCycles(LastInstructionTimeline& instruction) {
  struct Known {
    uint64_t key;
    CycleLog log;
    uint32_t cycles;
  };
  static std::array<Known, 256> s_known;

  const uint8_t opcode = Peek(instruction.pc24);
  const uint64_t key = uint64_t{instruction.clocks} << 16 | Speed(instruction.pc24) << 12 |
                       ((g_cpu.D & 0xFF) != 0) << 10 | cpu_width_mode(&g_cpu) << 8 | opcode;
  Known& known = s_known[static_cast<uint32_t>(key) * 0x9E3779B1u >> 24];
  if (known.key == key) {
    instruction.source = Source::kInterpreted;
    instruction.log = known.log;
    instruction.cycles = known.cycles;
    return;
  }
  const InstructionForm form = instruction_form(opcode, cpu_width_mode(&g_cpu));
  const bool by_pointer = form.pointer_bytes() != 0 && form.memory_access() != DataAccess::kRead;
  if (Rehearse(instruction, by_pointer) && instruction.source != Source::kNone && !by_pointer)
    known = {key, instruction.log, instruction.cycles};
}

// The instruction's cycles, continued by the first two of the next instruction.
inline uint32_t CycleLength(const LastInstructionTimeline& instruction, uint32_t index) {
  if (index < instruction.cycles) return instruction.log.Length(index, instruction.cycles);
  if (index == instruction.cycles) return Speed(instruction.next_pc24);
  return bridge_second_cycle_speed(instruction.next_pc24);
}

bool bridge_hdma_edge(uint64_t point, uint64_t* edge, uint32_t* cycle_clocks) {
  LastInstructionTimeline& instruction = g_bridge.last_instruction;
  if (g_bus_access.active || !g_snes || instruction.start >= point) return false;
  if (point > instruction.start + instruction.clocks + kRefreshClocks) return false;
  if (instruction.source == Source::kCompiled) FindCompiledCycles(instruction);
  if (instruction.source == Source::kNone) return false;

  // No instruction is long enough to reach from an HDMA point to the refresh, or back.
  uint64_t clock = instruction.start;
  for (uint32_t index = 0; index < instruction.cycles; ++index) {
    clock += instruction.log.Length(index, instruction.cycles);
    if (clock < point) continue;
    // The CPU finishes the cycle in progress and one more.
    *edge = clock + CycleLength(instruction, index + 1);
    *cycle_clocks = CycleLength(instruction, index + 2);
    return true;
  }
  return false;
}

}  // namespace

void bridge_install_edge_hooks() {
  g_snes_dma_edge_hook = bridge_dma_edge;
  g_snes_hdma_edge_hook = bridge_hdma_edge;
}
