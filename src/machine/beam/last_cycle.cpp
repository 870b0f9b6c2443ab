// The last bus cycle of an instruction, which is when the CPU has already decided whether to take
// an interrupt. It is worked out afterwards from the opcode and the registers that it left.
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"

namespace {

uint8_t Peek(uint32_t address) { return cpu_peek8(bank_of(address), offset_of(address)); }

// In emulation mode a page-aligned direct page wraps within itself.
uint16_t Direct(uint32_t offset) {
  const bool wraps = g_cpu.e && (g_cpu.D & 0xFF) == 0;
  return offset_of(g_cpu.D + (wraps ? offset & 0xFF : offset));
}

uint32_t DirectPointer(uint32_t offset) {
  return Peek(Direct(offset)) | Peek(Direct(offset + 1)) << 8;
}
uint32_t LongPointer(uint32_t offset) {
  return DirectPointer(offset) | Peek(Direct(offset + 2)) << 16;
}

// Of the low byte for a read-modify-write, which ends there, and else of the last byte.
uint32_t DataAddress(const Opcode& opcode, uint32_t pc24, uint32_t operand) {
  using enum AddrMode;
  const bool narrow = width_flag(opcode.mnemonic) == WidthFlag::kX ? g_cpu.x : g_cpu.m;
  const uint32_t last = !narrow && data_access(opcode.mnemonic) != DataAccess::kModify;
  const uint32_t bank = uint32_t{g_cpu.DB} << 16, byte = operand & 0xFF, word = operand & 0xFFFF;
  switch (opcode.mode) {
    case kDirect: return Direct(byte + last);
    case kDirectX: return Direct(byte + g_cpu.X + last);
    case kDirectY: return Direct(byte + g_cpu.Y + last);
    case kIndirect: return bank + DirectPointer(byte) + last;
    case kIndirectX: return bank + DirectPointer(byte + g_cpu.X) + last;
    case kIndirectY: return bank + DirectPointer(byte) + g_cpu.Y + last;
    case kIndirectLong: return LongPointer(byte) + last;
    case kIndirectLongY: return LongPointer(byte) + g_cpu.Y + last;
    case kStack: return offset_of(g_cpu.S + byte + last);
    case kStackIndirectY: return bank + cpu_peek16(0, offset_of(g_cpu.S + byte)) + g_cpu.Y + last;
    case kAbsolute: return bank + word + last;
    case kAbsoluteX: return bank + word + g_cpu.X + last;
    case kAbsoluteY: return bank + word + g_cpu.Y + last;
    case kLong: return operand + last;
    case kLongX: return operand + g_cpu.X + last;
    default: return advance_in_bank(pc24, 1 + last);  // Immediate.
  }
}

// Bits 6 and 7 of a conditional branch choose the flag, and bit 5 is the value that takes it.
bool BranchTaken(uint8_t opcode) {
  const uint8_t flags[] = {g_cpu.n, g_cpu.v, g_cpu.c, g_cpu.z};
  return flags[opcode >> 6] == (opcode >> 5 & 1);
}

uint32_t StackClocks(int offset) {
  return g_cpu.e ? kWramSpeed : cpu_region_speed(offset_of(g_cpu.S + offset));
}

}  // namespace

uint32_t snes_last_cycle_clocks(uint32_t pc24) {
  using enum Mnemonic;
  const uint8_t code = Peek(pc24);
  const Opcode& opcode = kOpcodes[code];
  const auto fetched = [pc24](int index) { return advance_in_bank(pc24, index); };
  const uint32_t operand = Peek(fetched(1)) | Peek(fetched(2)) << 8 | Peek(fetched(3)) << 16;

  if (opcode.mode == AddrMode::kAbsoluteIndirect) return cpu_region_speed(offset_of(operand + 1));
  if (opcode.mode == AddrMode::kAbsoluteIndirectLong)
    return cpu_region_speed(offset_of(operand + 2));
  if (opcode.mode == AddrMode::kAbsoluteIndirectX)
    return cpu_region_speed(bus_address(bank_of(pc24), offset_of(operand + g_cpu.X + 1)));
  if (opcode.mode == AddrMode::kRelative && opcode.mnemonic != kBra)
    return BranchTaken(code) ? kIdleCycleClocks : cpu_region_speed(fetched(1));
  if (opcode.mode > AddrMode::kAccumulator && data_access(opcode.mnemonic) != DataAccess::kNone)
    return cpu_region_speed(DataAddress(opcode, pc24, operand) & kAddressMask);

  // clang-format off
  switch (opcode.mnemonic) {
    case kWdm: case kJmp: case kJml:
      return cpu_region_speed(fetched(opcode_length(code, true, true) - 1));
    case kPha: case kPhb: case kPhd: case kPhk: case kPhp: case kPhx: case kPhy:
    case kPea: case kPei: case kPer: case kJsr: case kJsl:
      return StackClocks(1);
    case kPla: case kPlb: case kPld: case kPlp: case kPlx: case kPly: case kRti: case kRtl:
      return StackClocks(0);
    case kBrk: case kCop:
      return cpu_region_speed(kBrkVector.native);
    default:
      return kIdleCycleClocks;
  }
  // clang-format on
}

bool snes_idle_cycle_reads_for_interrupt(uint32_t pc24) {
  const Opcode& opcode = kOpcodes[Peek(pc24)];
  return opcode.mode <= AddrMode::kAccumulator && opcode.cycles == 2;
}
