/*
 * Runs the SPC700 core by pairing one instruction template with different buses. spc_runOpcode
 * sends every access through the APU, spc_runFor takes shortcuts for plain RAM, boot ROM and
 * timers, and spc_probePortCycle runs a scratch copy on a bus that only peeks. A fourth bus finds
 * out at startup which opcodes write, so that spc_runFor can stop ahead of one. The instruction
 * counters and the optional halt trace are shared by all cores in the process.
 */
#include "apu/spc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "apu/apu.h"
#include "apu/apu_registers.h"
#include "apu/boot_rom.h"
#include "apu/spc_instruction.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/compiler.h"
#include "util/switches.h"

namespace {

constexpr uint16_t kResetVector = 0xFFFE;
constexpr uint8_t kSleep = 0xEF;
// Ends the block at the last register: 4 byte registers, 2 bytes of PC, 8 flags and `halted` make
// 15, leaving out the padding byte that sizeof would add.
constexpr size_t kRegisterBlockBytes = offsetof(SpcRegisters, halted) + 1;
static_assert(kRegisterBlockBytes == 15);

uint64_t s_instructions;
uint64_t s_probe_instructions;

// Every access goes to the APU, which first catches the per-clock S-DSP up to it.
struct ExactBus {
  uint8_t Read(uint16_t address, uint8_t cycle) {
    // Must be stored before the call, since the APU takes the moment of the access from it.
    spc.access_cycle = cycle;
    return apu_cpuRead(spc.owner, address);
  }
  void Write(uint16_t address, uint8_t value, uint8_t cycle) {
    spc.access_cycle = cycle;
    apu_cpuWrite(spc.owner, address, value);
  }
  Spc& spc;
};

// Under the sample model nobody can tell when plain RAM is accessed, so that skips the APU.
struct FastBus {
  uint8_t Read(uint16_t address, uint8_t cycle) {
    if (IsPlainRam(address)) [[likely]]
      return apu.ram[address];
    if (address >= kBootRomAddress) {  // Where the boot ROM's loader runs while a program is sent.
      return apu.ipl_readable ? bootRom[address - kBootRomAddress] : apu.ram[address];
    }
    if (IsAmong(address, kApuTimerCounter0, kApuTimers)) {  // Where drivers spend their idle time.
      return apu_readTimer(&apu, address - kApuTimerCounter0, apu_accessClock(&apu, cycle));
    }
    return ExactBus{spc}.Read(address, cycle);
  }
  void Write(uint16_t address, uint8_t value, uint8_t cycle) {
    if (IsApuRegister(address)) [[unlikely]]
      return ExactBus{spc}.Write(address, value, cycle);
    // Also reached for addresses under the boot ROM, so a write there lands in the RAM beneath
    // even while reads return the ROM.
    apu.ram[address] = value;
  }
  Spc& spc;
  Apu& apu;
};

// Looks without touching, and notes the last access to a port.
struct ProbeBus {
  uint8_t Read(uint16_t address, uint8_t cycle) {
    if (IsApuPort(address)) port_cycle = cycle;
    return apu_peek(&apu, address);
  }
  void Write(uint16_t address, uint8_t, uint8_t cycle) {
    if (IsApuPort(address)) port_cycle = cycle;
    writes_port |= IsApuPort(address);
  }
  const Apu& apu;
  int port_cycle = -1;
  bool writes_port = false;
};

// Feeds an instruction its opcode, then `fill` for every other read, and notes whether it writes.
struct WriteSpy {
  // The first read is the opcode fetch; `exchange` returns the old `fetched`, so only that one
  // sees false.
  uint8_t Read(uint16_t, uint8_t) { return std::exchange(fetched, true) ? fill : opcode; }
  void Write(uint16_t, uint8_t, uint8_t) { wrote = true; }
  uint8_t opcode, fill;
  bool fetched = false, wrote = false;
};

// Which opcodes write: each is tried on operands and flags all clear and all set.
std::array<bool, 256> WritingOpcodes() {
  std::array<bool, 256> writes{};
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (const uint8_t fill : {0x00, 0xFF}) {
      // The scratch core has a null owner, which is harmless here because the spy answers every
      // access itself.
      Spc scratch{};
      spc_setFlags(scratch, fill);
      scratch.a = scratch.x = scratch.y = scratch.sp = fill;
      WriteSpy spy{.opcode = static_cast<uint8_t>(opcode), .fill = fill};
      SpcInstruction(scratch, spy).Run();
      writes[opcode] = writes[opcode] || spy.wrote;
    }
  }
  return writes;
}

// KORVANE_SPC_TRACE: the latest instructions, printed when the core halts.
class HaltTrace {
 public:
  void Note(const Spc& spc) {
    // A ring: `count_` keeps growing and its remainder picks the slot, so the oldest entry is
    // overwritten. The halting instruction is stored before printing and is therefore the last one
    // listed.
    entries_[count_++ % entries_.size()] = {spc.instruction_address, spc.opcode};
    if (spc.halted) Print(spc);
  }

 private:
  struct Entry {
    uint16_t address;
    uint8_t opcode;
  };

  void Print(const Spc& spc) {
    const uint64_t kept = std::min<uint64_t>(count_, entries_.size());
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n",
                 spc.instruction_address, spc.opcode, spc.opcode == kSleep ? "SLEEP" : "STOP",
                 static_cast<unsigned>(kept));
    // Goes from oldest to newest: after 70000 notes, 65536 are kept and n starts at 4464.
    for (uint64_t n = count_ - kept; n < count_; ++n) {
      const Entry& entry = entries_[n % entries_.size()];
      std::fprintf(stderr, "[spc] %04x: %02x\n", entry.address, entry.opcode);
    }
    count_ = 0;
  }

  std::vector<Entry> entries_ = std::vector<Entry>(0x10000);
  uint64_t count_ = 0;
};

std::unique_ptr<HaltTrace> s_trace;

}  // namespace

// Filled during static initialization, so initializers in other source files must not count on it
// being ready.
const std::array<bool, 256> g_spc_opcode_writes = WritingOpcodes();

Spc spc_init(Apu* owner) {
  if (!s_trace && SwitchSet("KORVANE_SPC_TRACE")) s_trace = std::make_unique<HaltTrace>();
  Spc spc{};
  spc.owner = owner;
  return spc;
}

// Everything but the owner is wiped, including `halted`, which makes this the way out of SLEEP and
// STOP. The owner must already be set, because the start address is peeked through it.
void spc_reset(Spc* spc) {
  *spc = spc_init(spc->owner);
  spc->pc = apu_peek(spc->owner, kResetVector) | apu_peek(spc->owner, kResetVector + 1) << 8;
}

int spc_runOpcode(Spc* spc) {
  if (spc->halted) {
    // With no accesses recorded, a snapshot of a halted core stores 0 for the access cycle.
    spc->cycles = spc->access_index = spc->access_cycle = 0;
    return 1;
  }
  ExactBus bus{*spc};
  const int cycles = SpcInstruction(*spc, bus).Run();
  ++s_instructions;
  if (s_trace) s_trace->Note(*spc);
  return cycles;
}

VG_FLATTEN int spc_runFor(Spc* spc, int cycles, bool stop_before_writes) {
  // A trace must see each instruction, so while one is active this runs a single instruction on
  // the exact bus and leaves the APU's clock alone.
  if (spc->halted || s_trace) [[unlikely]]
    return spc_runOpcode(spc);
  Apu& apu = *spc->owner;
  FastBus bus{*spc, apu};
  for (;;) {
    const int length = SpcInstruction(*spc, bus).Run();
    ++s_instructions;
    cycles -= length;
    // Returns before apu_elapse, so the last instruction's length is left to the caller. With
    // `cycles` 10 and instructions of 4 each, the budget goes 6, 2, -2: the clock moves by 8 and 4
    // is returned.
    if (cycles <= 0 || spc->halted) return length;
    // Tested on the next opcode only, so the first instruction runs even if it writes. Peeking
    // keeps this look ahead free of side effects.
    if (stop_before_writes && spc_opcodeWrites(apu_peek(&apu, spc->pc))) return length;
    apu_elapse(&apu, length);
  }
}

VG_FLATTEN int spc_probePortCycle(const Spc* spc, bool* writes) {
  // `*writes` is left untouched on this path.
  if (spc->halted) return -1;
  Spc scratch = *spc;
  ProbeBus bus{*spc->owner};
  const int cycles = SpcInstruction(scratch, bus).Run();
  ++s_probe_instructions;
  if (writes) *writes = bus.writes_port;
  // Keeps -1 when no port was touched, and otherwise holds the result within the instruction's
  // final length.
  return std::min(bus.port_cycle, cycles - 1);
}

void spc_saveload(Spc* spc, SaveLoadStream* stream) {
  stream->func(stream, static_cast<SpcRegisters*>(spc), kRegisterBlockBytes);
  // A loaded byte may hold any value, but spc_getFlags shifts flags without masking: a `c` of 2
  // would show up as Z.
  for (uint8_t* flag :
       {&spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b, &spc->halted}) {
    *flag = *flag != 0;
  }

  // The fast bus leaves `access_cycle` alone, so what is stored is worked out from the tables.
  const uint8_t access_cycle =
      spc->access_index ? SpcAccessCycle(spc->opcode, spc->access_index - 1) : 0;
  // The address is split low byte first, so 0x0812 is stored as 0x12, 0x08 whatever the host's
  // byte order. The constant 0 holds a place in the block and is not read back.
  uint8_t instruction[7] = {spc->cycles,
                            spc->access_index,
                            0,
                            static_cast<uint8_t>(spc->instruction_address),
                            static_cast<uint8_t>(spc->instruction_address >> 8),
                            spc->opcode,
                            access_cycle};
  SaveLoadBlock(stream, instruction);
  // Runs for saving and loading alike: a save gets its own values back, a load gets those the
  // stream put into the array.
  spc->cycles = instruction[0];
  spc->access_index = instruction[1];
  spc->instruction_address = instruction[3] | instruction[4] << 8;
  spc->opcode = instruction[5];
  spc->access_cycle = instruction[6];
}

uint64_t spc_interpreted_instructions() { return s_instructions; }
uint64_t spc_interpreted_probe_instructions() { return s_probe_instructions; }
