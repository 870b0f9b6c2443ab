// The S-CPU's registers and clocks, shared by compiled code and the interpreter.
//
// There is no program counter here: compiled code is at a label, and between two runs the bridge
// keeps the address to resume at. The nine flag bytes are the live flags; `P` is exact only right
// after cpu_mirrors_to_p() and after a bridge run.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState {
  uint16_t A;     // An 8-bit operation leaves the high byte alone.
  uint16_t X, Y;  // The high bytes are 0 while `x` is set.
  uint16_t S;
  uint16_t D;
  uint8_t DB, PB;
  uint8_t hrv;  // Size of the return address that the entered routine has: 2 JSR, 3 JSL, 0 none.
  uint8_t P;
  uint8_t m, x, e, n, v, z, c, i, d;  // Each 0 or 1.
  uint8_t open_bus;
  uint8_t* wram;
  uint64_t cycles;       // CPU cycles.
  uint64_t master;       // Master clocks: the time base of every deadline.
  uint64_t insn_master;  // `master` when the current instruction began.
};
static_assert(sizeof(CpuState) == 56 && offsetof(CpuState, wram) == 24, "snapshots hold it raw");

extern CpuState g_cpu;

// The power-on values, clocks at 0.
void cpu_state_init(CpuState* cpu, uint8_t* wram);

// Below this master clock nothing has to happen between two instructions (see boundary.h). Whoever
// changes what is due, or when, sets it to 0; snes_timing_horizon_invalidate() does.
extern uint64_t g_next_attention;

// What a compiled routine or a dispatcher tells its compiled caller: 0 to carry on after the call,
// n > 0 to leave at once and return n - 1.
using RecompResult = uint32_t;
// So large that it takes every compiled caller with it.
inline constexpr RecompResult kRecompYield = 0x40000000;
using RecompRoutine = RecompResult (*)(CpuState* cpu);

// The bits of P.
inline constexpr uint8_t kFlagC = 0x01;
inline constexpr uint8_t kFlagZ = 0x02;
inline constexpr uint8_t kFlagI = 0x04;
inline constexpr uint8_t kFlagD = 0x08;
inline constexpr uint8_t kFlagX = 0x10;  // In emulation mode, set in the status that BRK pushes.
inline constexpr uint8_t kFlagM = 0x20;
inline constexpr uint8_t kFlagV = 0x40;
inline constexpr uint8_t kFlagN = 0x80;

// The status that an NMI or an IRQ pushes: in emulation mode bit 4 is B, clear for an interrupt,
// which is what tells an IRQ from a BRK, as they share a vector there.
inline constexpr uint8_t cpu_interrupt_status(uint8_t p, bool e) {
  return e ? static_cast<uint8_t>(p & ~kFlagX) : p;
}

// Packs the flag bytes into P.
inline void cpu_mirrors_to_p(CpuState* cpu) {
  cpu->P = static_cast<uint8_t>(cpu->n << 7 | cpu->v << 6 | cpu->m << 5 | cpu->x << 4 |
                                cpu->d << 3 | cpu->i << 2 | cpu->z << 1 | cpu->c);
}

// Unpacks P into the flag bytes, and narrows the index registers when it says so.
inline void cpu_p_to_mirrors(CpuState* cpu) {
  const uint8_t p = cpu->P;
  cpu->c = (p & kFlagC) != 0;
  cpu->z = (p & kFlagZ) != 0;
  cpu->i = (p & kFlagI) != 0;
  cpu->d = (p & kFlagD) != 0;
  cpu->x = (p & kFlagX) != 0;
  cpu->m = (p & kFlagM) != 0;
  cpu->v = (p & kFlagV) != 0;
  cpu->n = (p & kFlagN) != 0;
  if (p & kFlagX) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

// The register widths as tables index them: m * 2 + x.
inline uint8_t cpu_width_mode(const CpuState* cpu) {
  return static_cast<uint8_t>(cpu->m << 1 | cpu->x);
}
// The same with the emulation flag in bit 2.
inline uint8_t cpu_mode_bits(const CpuState* cpu) {
  return static_cast<uint8_t>(cpu->e << 2 | cpu_width_mode(cpu));
}

// Guest addresses: a bank in bits 16-23 over a 16-bit offset.
inline constexpr uint32_t kAddressMask = 0xFFFFFF;
inline constexpr uint32_t kMirrorBit = 0x800000;  // Banks $80-$FF mostly repeat $00-$7F.
constexpr uint8_t bank_of(uint32_t address) { return static_cast<uint8_t>(address >> 16); }
constexpr uint16_t offset_of(uint32_t address) { return static_cast<uint16_t>(address); }
// `bytes` further on, without leaving the bank, as the program counter moves.
constexpr uint32_t advance_in_bank(uint32_t address, int bytes) {
  return (address & 0xFF0000) | offset_of(address + static_cast<uint32_t>(bytes));
}
