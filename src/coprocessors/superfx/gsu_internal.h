// What the SuperFX's files share: its memory, and the time that using it takes.
#pragma once

#include "coprocessors/superfx/superfx.h"

namespace gsu {

inline constexpr uint32_t kRamBase = 0x700000;

inline uint32_t AccessClocks(const GsuRegisters& regs) { return regs.clsr ? 5 : 6; }
inline uint32_t CycleClocks(const GsuRegisters& regs) { return regs.clsr ? 1 : 2; }

inline uint8_t Rom(const SuperFx& gsu, uint32_t offset) {
  return gsu.rom.empty() ? 0 : gsu.rom[offset & (gsu.rom.size() - 1)];
}
inline uint8_t ReadRam(const SuperFx& gsu, uint32_t offset) {
  return gsu.ram.empty() ? 0 : gsu.ram[offset & (gsu.ram.size() - 1)];
}
inline void WriteRam(SuperFx& gsu, uint32_t offset, uint8_t value) {
  if (!gsu.ram.empty()) gsu.ram[offset & (gsu.ram.size() - 1)] = value;
}

// The GSU's own address map.
inline uint8_t Read(const SuperFx& gsu, uint8_t bank, uint16_t addr) {
  if (bank < 0x40) return Rom(gsu, bank << 15 | (addr & 0x7FFF));
  if (bank < 0x60) return Rom(gsu, (bank & 0x1F) << 16 | addr);
  return (bank & 0xFE) == 0x70 ? ReadRam(gsu, bank << 16 | addr) : 0;
}

// Lets the ROM and RAM buffers, which work in the background, get on.
void AdvanceBuffers(SuperFx& gsu, uint32_t clocks);

inline void step_clocks(SuperFx& gsu, uint32_t clocks) {
  if (gsu.regs.rom_delay | gsu.regs.ram_delay) AdvanceBuffers(gsu, clocks);
  gsu.regs.budget -= clocks;
}

// Whenever R14 is written, the ROM byte that it points at is fetched.
inline void StartRomLoad(GsuRegisters& regs) {
  regs.sfr |= kGsuRomBusy;
  regs.rom_delay = AccessClocks(regs);
}

void RunInstruction(SuperFx& gsu);
void Stop(SuperFx& gsu);

void Plot(SuperFx& gsu, uint8_t x, uint8_t y);
// Writes back what the pixel caches hold: the older first.
void FlushPixels(SuperFx& gsu);
uint8_t ReadPixel(SuperFx& gsu, uint8_t x, uint8_t y);
void SetColour(GsuRegisters& regs, uint8_t value);

}  // namespace gsu
