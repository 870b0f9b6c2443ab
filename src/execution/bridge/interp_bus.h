// The interpreter on the S-CPU's own registers and bus.
//
// interp_fetch_opcode() makes an instruction's first cycle and interp_execute() the rest. The CPU's
// clock stands at the start of the instruction meanwhile, and is charged at the end.
#pragma once

#include <array>
#include <cstdint>

#include "execution/bridge/bridge_state.h"
#include "machine/bus/bus.h"
#include "util/compiler.h"

// Reads of the first 8 KiB of work RAM through a system bank count as polling.
constexpr bool interp_is_low_ram(uint32_t address) { return (address & 0x40E000) == 0; }

// The whole bus, for an access `bus_clocks` + `idle_clocks` into an instruction.
struct AccessPlace {
  uint16_t pc;  // Past the operand bytes fetched so far.
  uint16_t bus_clocks, idle_clocks;
};
uint8_t bridge_bus_read(uint32_t address, AccessPlace place);

// The last access of the instruction in progress, while g_bus_access is active.
struct AccessCycles {
  AccessPlace place;
  uint8_t low_clocks, high_clocks;  // The second is 0 for a byte.
};
extern AccessCycles g_interp_access;

struct FetchedOpcode {
  uint8_t opcode;
  uint32_t clocks;          // Of the fetch.
  const uint8_t* operands;  // Null when they have to come over the bus.
};

VG_INLINE FetchedOpcode interp_fetch_opcode(uint32_t pc24) {
  constexpr uint32_t kLongestOperand = 3;
  const uint32_t index = pc24 >> kBusPageBits, offset = pc24 & kBusPageMask;
  const uint8_t* page = g_bus_pages.read[index];
  if (page && offset <= kBusPageMask - kLongestOperand && !interp_is_low_ram(pc24)) [[likely]]
    return {g_cpu.open_bus = page[offset], g_bus_pages.speed[index], page + offset + 1};
  const uint8_t opcode = bridge_bus_read(pc24, {offset_of(pc24 + 1), 0, 0});
  return {opcode, static_cast<uint32_t>(cpu_region_speed(pc24)), nullptr};
}

// What the last instruction cost.
extern Executed g_interp_executed;

// By opcode; those of the second table fetch their operands over the bus.
using InstructionHandler = uint16_t (*)(uint16_t pc, uint32_t fetch_clocks,
                                        const uint8_t* operands);
extern const std::array<InstructionHandler, 256> kDirectHandlers, kBusHandlers;

// Returns the new program counter.
VG_INLINE uint16_t interp_execute(uint16_t pc, const FetchedOpcode& fetched) {
  const auto& handlers = fetched.operands ? kDirectHandlers : kBusHandlers;
  return handlers[fetched.opcode](static_cast<uint16_t>(pc + 1), fetched.clocks, fetched.operands);
}
