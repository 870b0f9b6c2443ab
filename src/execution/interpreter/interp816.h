// A 65816 that knows nothing of the console: every bus cycle is a callback.
//
//   Interp816Cpu* cpu = interp816_init(owner, read, write);
//   interp816_reset(cpu);
//   for (;;) clock += interp816_runOpcode(cpu);
//
// The owner raises `nmi_wanted` and `irq_wanted`. The record may be copied and put back whole. The
// instructions themselves are in instructions.h, which the bridge also runs on the S-CPU's own
// registers and bus.
#pragma once

#include <array>
#include <cstdint>

#include "machine/snapshot/save_load_stream.h"

// Laid out as snapshots hold it. Flags are 0 or 1.
struct Interp816Registers {
  uint16_t A, X, Y, SP, PC, DP;
  uint8_t K, DB;
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t irq_wanted, nmi_wanted;  // Cleared when taken.
  uint8_t waiting, stopped;        // After WAI and STP.
  uint8_t brk_hook_enabled;        // BRK is reported on standard error.
};
static_assert(sizeof(Interp816Registers) == 28);

using Interp816Read = uint8_t (*)(void* mem, uint32_t address);
using Interp816Write = void (*)(void* mem, uint32_t address, uint8_t value);
using Interp816Idle = void (*)(void* mem);

struct Interp816Cpu : Interp816Registers {
  void* mem;  // Handed to every callback.
  Interp816Read read;
  Interp816Write write;
  // Optional: a 16-bit operand in one call. False declines, and the bytes go one by one.
  bool (*read_word)(void* mem, uint32_t low, uint32_t high, uint16_t* value);
  bool (*write_word)(void* mem, uint32_t low, uint32_t high, uint16_t value, bool high_first);
  Interp816Idle idle;  // Optional: an internal cycle.
  uint8_t cycles;      // Of the last instruction or interrupt.
};

[[nodiscard]] Interp816Cpu* interp816_init(void* mem, Interp816Read read, Interp816Write write);
void interp816_free(Interp816Cpu* cpu);
// Emulation mode, at the reset vector.
void interp816_reset(Interp816Cpu* cpu);

// Takes an interrupt or runs one instruction, and returns its cycles: 1 while waiting or stopped.
uint32_t interp816_runOpcode(Interp816Cpu* cpu);

uint8_t interp816_getFlags(const Interp816Cpu* cpu);
void interp816_setFlags(Interp816Cpu* cpu, uint8_t flags);

inline void interp816_set_idle_handler(Interp816Cpu* cpu, Interp816Idle idle) {
  if (cpu) cpu->idle = idle;
}
inline void interp816_set_brk_hook_enabled(Interp816Cpu* cpu, bool enabled) {
  if (cpu) cpu->brk_hook_enabled = enabled;
}

// The 28 bytes of Interp816Registers. Fails the stream on a flag that is neither 0 nor 1.
void interp816_saveload(Interp816Cpu* cpu, SaveLoadStream* stream);

// Asked, with the address of the opcode, before any immediate operand of a register's width is
// read. When it answers, the instruction takes that value instead. Null for none, which is faster.
using OperandOverride = bool (*)(uint32_t pc24, uint16_t* value);
void interp816_set_operand_override(OperandOverride callback);

// Interpreted work, for the reports.
inline constexpr uint32_t kDomainScpu = 0;
inline constexpr uint32_t kDomainSa1 = 1;
struct Interp816Work {
  uint64_t cycles, insns;
};
extern std::array<Interp816Work, 2> g_interp816_work;

inline void interp816_account(uint32_t domain, uint64_t cycles) {
  if (domain >= g_interp816_work.size()) return;
  g_interp816_work[domain].cycles += cycles;
  ++g_interp816_work[domain].insns;
}
// Takes back the count of an instruction that the interpreter ran on behalf of compiled code.
inline void interp816_unaccount(uint32_t domain, uint64_t cycles) {
  if (domain >= g_interp816_work.size()) return;
  g_interp816_work[domain].cycles -= cycles;
  --g_interp816_work[domain].insns;
}
// Cycles that the machine spends for the processor outside any instruction, such as entering an
// interrupt handler. They are the interpreter's, like BRK's, unless compiled code takes them over.
inline void interp816_account_entry(uint32_t domain, uint64_t cycles) {
  if (domain < g_interp816_work.size()) g_interp816_work[domain].cycles += cycles;
}
// Takes such cycles back, when compiled code has made them its own.
inline void interp816_unaccount_entry(uint32_t domain, uint64_t cycles) {
  if (domain < g_interp816_work.size()) g_interp816_work[domain].cycles -= cycles;
}
inline uint64_t interp816_domain_cycles(uint32_t domain) {
  return domain < g_interp816_work.size() ? g_interp816_work[domain].cycles : 0;
}
inline uint64_t interp816_domain_insns(uint32_t domain) {
  return domain < g_interp816_work.size() ? g_interp816_work[domain].insns : 0;
}
inline void interp816_domain_set(uint32_t domain, uint64_t cycles, uint64_t insns) {
  if (domain < g_interp816_work.size()) g_interp816_work[domain] = {cycles, insns};
}
