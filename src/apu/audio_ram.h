// The sound module's 64 KiB, shared by the SPC700 and the S-DSP. Every address wraps at $FFFF.
#pragma once

#include <array>
#include <cstdint>

#include "util/bytes.h"

using AudioRam = std::array<uint8_t, 0x10000>;

inline uint16_t AudioRamWord(const AudioRam& ram, uint16_t address) {
  if (address != 0xFFFF) [[likely]]
    return LoadLe<uint16_t>(&ram[address]);
  return ram.back() | ram.front() << 8;
}

inline void SetAudioRamWord(AudioRam& ram, uint16_t address, uint16_t value) {
  ram[address] = static_cast<uint8_t>(value);
  ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}
