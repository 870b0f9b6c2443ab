// The SPC700, the sound module's processor.
//
// spc_runOpcode() executes one whole instruction at once. For each bus access that can tell the
// difference it first stores `access_cycle`, the cycle within the instruction at which the real
// chip makes that access, so that the APU can bring timers, ports and S-DSP to that very moment.
#pragma once

#include <array>
#include <cstdint>

struct Apu;
struct SaveLoadStream;

// The programmer's view, laid out as the first snapshot block. Flags are 0 or 1.
struct SpcRegisters {
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t halted;  // By SLEEP or STOP, until the next reset.
};

struct Spc : SpcRegisters {
  Apu* owner;

  // The current instruction.
  uint8_t cycles;
  uint8_t access_index;  // Bus accesses made.
  uint16_t instruction_address;
  uint8_t opcode;
  uint8_t access_cycle;
};

// A zeroed core on the bus of `owner`.
[[nodiscard]] Spc spc_init(Apu* owner);
void spc_reset(Spc* spc);
void spc_saveload(Spc* spc, SaveLoadStream* stream);

// Executes one instruction and returns its length in cycles; a halted core idles for 1.
int spc_runOpcode(Spc* spc);
// The APU's bulk path, for a stretch of `cycles` in which nothing but the core has work to do.
// Executes every instruction that starts within it (at least one, and no more after a halt), moves
// the APU's clock to the start of the last, and returns that one's length. With
// `stop_before_writes`, none after the first that writes to memory.
int spc_runFor(Spc* spc, int cycles, bool stop_before_writes = false);
// The cycle within the next instruction of its last access to a CPU port, or -1, and whether it
// writes one. Changes nothing.
[[nodiscard]] int spc_probePortCycle(const Spc* spc, bool* writes = nullptr);
// Whether an instruction with this opcode writes to memory at all, whatever its operands and flags.
extern const std::array<bool, 256> g_spc_opcode_writes;
inline bool spc_opcodeWrites(uint8_t opcode) { return g_spc_opcode_writes[opcode]; }

// Process-wide counts for the exit report.
uint64_t spc_interpreted_instructions();
uint64_t spc_interpreted_probe_instructions();
