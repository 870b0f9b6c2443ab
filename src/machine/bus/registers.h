// The S-CPU's own registers ($4016, $4017, $4200-$421F), the B bus ($2100-$21FF), and the plain
// A bus that DMA and tools use.
//
// Nothing here moves the beam up to the CPU first; guest code comes through bus.h, which does.
#pragma once

#include <cstdint>
#include <span>

#include "machine/bus/bus.h"
#include "machine/console/snes.h"

namespace Reg {
enum : uint16_t {
  kMsu1First = 0x2000,
  kMsu1Last = 0x2007,
  kBBus = 0x2100,
  kSetIni = 0x2133,
  kSlhv = 0x2137,
  kOpVct = 0x213D,
  kStat78 = 0x213F,
  kApuIo0 = 0x2140,
  kWmData = 0x2180,
  kWmAddL = 0x2181,
  kWmAddM = 0x2182,
  kWmAddH = 0x2183,
  kJoySer0 = 0x4016,
  kJoySer1 = 0x4017,
  kNmiTimEn = 0x4200,
  kWrIo = 0x4201,
  kWrMpyA = 0x4202,
  kWrMpyB = 0x4203,
  kWrDivL = 0x4204,
  kWrDivH = 0x4205,
  kWrDivB = 0x4206,
  kHTimeL = 0x4207,
  kHTimeH = 0x4208,
  kVTimeL = 0x4209,
  kVTimeH = 0x420A,
  kMdmaEn = 0x420B,
  kHdmaEn = 0x420C,
  kMemSel = 0x420D,
  kRdNmi = 0x4210,
  kTimeUp = 0x4211,
  kHvbJoy = 0x4212,
  kRdIo = 0x4213,
  kRdDivL = 0x4214,
  kRdDivH = 0x4215,
  kRdMpyL = 0x4216,
  kRdMpyH = 0x4217,
  kJoy1L = 0x4218,
  kJoy4H = 0x421F,
  kDmaFirst = 0x4300,
  kDmaLast = 0x437F,
};
}  // namespace Reg

constexpr bool is_ppu_register(uint16_t addr) { return (addr & 0xFFC0) == Reg::kBBus; }
constexpr bool is_joypad_port(uint16_t addr) { return (addr & 0xFFFE) == Reg::kJoySer0; }
constexpr bool is_cpu_register(uint16_t addr) { return (addr & 0xFFE0) == Reg::kNmiTimEn; }
constexpr bool is_dma_register(uint16_t addr) { return (addr & 0xFF80) == Reg::kDmaFirst; }
// An MSU-1 register that answers now: the chip is on and no guest scope runs.
bool is_live_msu1_register(uint16_t addr);

// The bits that the register drives; 0 for an address that has none.
uint8_t snes_readReg(Snes* snes, uint16_t addr);
// The same with the other bits taken from `open_bus`.
uint8_t snes_readRegOpenBus(Snes* snes, uint16_t addr, uint8_t open_bus);
// The bits of a CPU register at `addr` that a read drives; the rest keep what was on the bus.
uint8_t snes_reg_driven_bits(uint16_t addr);
void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value);

// Whether a read or write of `addr` in $2000-$5FFF can move what the timing horizon waits for: the
// beam's next stop, the IRQ timer and its latch, refresh, DMA and HDMA, the lines of a field, a
// coprocessor. Every other access leaves the horizon standing.
constexpr bool snes_reg_feeds_horizon(uint16_t addr, bool is_write) {
  // The sound CPU's ports and work RAM's port are off the beam.
  if (bus_is_apu_port(addr) || (addr >= Reg::kWmData && addr <= Reg::kWmAddH)) return false;
  // The PPU draws its lines at the beam's stops, whatever its registers say, and its counters are
  // only read from the beam; but interlace, in SETINI, decides whether a field has a short line.
  if (is_ppu_register(addr)) return is_write && addr == Reg::kSetIni;
  // The serial joypad lines: the automatic read keeps to the beam, not to them.
  if (is_joypad_port(addr)) return false;
  if (is_cpu_register(addr)) {
    // The multiplier and divider keep a time of their own that nothing waits for.
    if (is_write) return addr < Reg::kWrMpyA || addr > Reg::kWrDivB;
    // RDNMI and TIMEUP clear their flags; HVBJOY may nudge a beam that no run is driving. The
    // others only report: RDIO, the ALU's results, the joypad words, and open bus.
    return addr >= Reg::kRdNmi && addr <= Reg::kHvbJoy;
  }
  // A channel's registers are used only when it moves data: a general DMA starts with MDMAEN, and
  // HDMA runs at stops of the beam's own, its point on each line and the start of the field.
  if (is_dma_register(addr)) return false;
  // MSU-1, coprocessors and whatever else a cartridge puts here.
  return true;
}

// Runs the multiplier's or divider's steps that are due by the access to `reg`.
void snes_alu_sync(Snes* snes, uint16_t reg, bool is_write);
// Whether the H/V IRQ condition, with these settings, holds ten clocks before `clock`.
bool snes_irq_condition(const Snes* snes, bool h_enabled, bool v_enabled, uint16_t htime,
                        uint16_t vtime, uint64_t clock);

// The first master clock after `from` at which a read of RDNMI or HVBJOY may find any of `bits`
// changed, with the beam where it stands and nothing written meanwhile. For a `from` on an earlier
// line than the beam's, the start of the beam's line counts as such a clock.
uint64_t snes_status_turns_after(const Snes* snes, uint16_t reg, uint64_t from, uint8_t bits);

// `reg` is the low byte of $21xx.
uint8_t snes_readBBus(Snes* snes, uint8_t reg);
void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value);
// The same as writing each byte to WMDATA in turn.
void snes_writeWmDataBlock(Snes* snes, std::span<const uint8_t> bytes);

// Any address, with its side effects but without timing or open bus.
uint8_t snes_read(Snes* snes, uint32_t addr24);
void snes_write(Snes* snes, uint32_t addr24, uint8_t value);

// Told of the work-RAM writes that do not come over the CPU's bus.
using WramWriteLogHook = void (*)(uint32_t offset, uint8_t value, const char* via);
void snes_set_wram_write_log_hook(WramWriteLogHook hook);

// Called when a write turns NMI on while the vertical-blank flag is already set.
extern void (*g_snes_late_nmi_hook)();
