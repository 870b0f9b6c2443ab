// What the CX4's own files share.
#pragma once

#include "coprocessors/cx4/cx4.h"

namespace cx4 {

inline constexpr uint32_t kMask = 0xFFFFFF, kSignBit = 0x800000;
inline constexpr uint16_t kBankMask = 0x7FFF;
inline constexpr uint32_t kPageBytes = sizeof(Cx4Page);

// The data ROM's tables. The trigonometric ones divide a quarter turn into 128 steps.
enum Table {
  kReciprocal = 0,
  kRoot = 256,
  kSine = 512,
  kArcSine = 640,
  kTangent = 768,
  kCosine = 896
};

inline int64_t Signed(uint64_t value) { return static_cast<int64_t>(value << 40) >> 40; }

template <typename T>
uint8_t Byte(T word, int lane) {
  return static_cast<uint8_t>(word >> 8 * lane);
}
template <typename T>
void SetByte(T& word, int lane, uint8_t value) {
  word = static_cast<T>((word & ~(0xFFu << 8 * lane)) | uint32_t{value} << 8 * lane);
}

inline bool IsRegisterAddress(uint32_t address) { return (address & 0x40EC00) == 0x6C00; }

// To the processor, the missing fourth KiB of data RAM mirrors the third.
inline uint16_t RamOffset(uint32_t address) {
  address &= 0xFFF;
  return static_cast<uint16_t>(address < 0xC00 ? address : address - 0x400);
}

// Between the data RAM and one byte of the RAM register.
inline void insn_rdram(Cx4& chip, int lane, uint32_t address) {
  SetByte(chip.regs.ram, lane, chip.data_ram[RamOffset(address)]);
}
inline void insn_wrram(Cx4& chip, uint8_t lane, uint32_t address) {
  const uint16_t offset = RamOffset(address);
  chip.data_ram[offset] = Byte(chip.regs.ram, lane);
  if (chip.observer)
    chip.observer(chip.observer_context, chip.instruction_address, offset, lane, chip.regs.ram);
}
inline uint32_t insn_rdrom(Cx4& chip, uint32_t index) {
  return chip.regs.rom = chip.data_rom[index % chip.data_rom.size()];
}

// cx4.cpp
uint8_t cx4_bus_read(const Cx4& chip, uint32_t address);
void cx4_bus_write(Cx4& chip, uint32_t address, uint8_t value);
void cx4_step(Cx4& chip, uint32_t cycles);
// Makes the page that PB names current. False when that would overwrite a locked page.
bool cx4_cache(Cx4& chip);
void Halt(Cx4& chip);

// instructions.cpp
void cx4_execute(Cx4& chip);

// native_job.cpp: looks at the pending start. True when the whole program has been run natively.
bool OfferNativeJob(Cx4& chip);

// wireframe.cpp: false, with the copy half drawn, when an input lies in the register window.
bool graphics_render(Cx4& copy, bool clear);

}  // namespace cx4
