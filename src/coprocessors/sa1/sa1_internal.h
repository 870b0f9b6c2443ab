// What the SA-1's files share.
#pragma once

#include "coprocessors/sa1/sa1.h"

namespace sa1 {

enum class Side { kCpu, kSa1 };
enum class Region { kNone, kRegisters, kIram, kBwramWindow, kBwram, kBitmap, kRom };

constexpr Region RegionOf(Side side, uint32_t address) {
  const uint32_t bank = address >> 16, addr = address & 0xFFFF;
  const bool own = side == Side::kSa1;
  if (bank >= 0xC0) return Region::kRom;
  if (bank & 0x40) {
    if (bank < (own ? 0x60 : 0x50)) return Region::kBwram;
    return own && bank < 0x70 ? Region::kBitmap : Region::kNone;
  }
  if (addr >= 0x8000) return Region::kRom;
  if (addr >= 0x6000) return Region::kBwramWindow;
  if ((addr & 0xF800) == 0x3000 || (own && addr < 0x0800)) return Region::kIram;
  return (addr & 0xFE00) == 0x2200 ? Region::kRegisters : Region::kNone;
}

// The NMI and IRQ vectors, of native and of emulation mode.
constexpr bool IsVectorFetch(const Sa1& chip, uint32_t address) {
  return chip.vector_mode != Sa1Interrupt::kNone && (address | 0x15) == 0xFFFF;
}

constexpr uint8_t ByteOf(uint64_t value, int index) {
  return static_cast<uint8_t>(value >> 8 * index);
}

// Memory (memory.cpp). What is missing reads as open bus.
inline uint8_t& Iram(Sa1& chip, uint32_t address) { return chip.iram[address % chip.iram.size()]; }
uint8_t ReadRom(const Sa1& chip, uint32_t address);
uint8_t ReadBwram(const Sa1& chip, uint32_t offset);
void WriteBwram(Sa1& chip, uint32_t offset, uint8_t value);
uint8_t ReadForBitReader(Sa1& chip, uint32_t address);

// Registers, arithmetic and the bit reader (registers.cpp).
uint8_t ReadRegister(Sa1& chip, Side side, uint16_t addr);
void WriteRegister(Sa1& chip, Side side, uint16_t addr, uint8_t value);

// DMA and character conversion (dma.cpp).
void RunDma(Sa1& chip);
uint8_t ReadConverted(Sa1& chip, uint32_t bwram_offset);
void ConvertLine(Sa1& chip);

// The processor (processor.cpp).
void ConnectCore(Sa1& chip);
void RestartCore(Sa1& chip);

}  // namespace sa1
