// The layout of the bank of random programs, which make_random_programs.cpp writes.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRandomBank = 0x010000;
inline constexpr int kRandomProgramCount = 128;

// A program is to be called under these widths, and ends at WAI.
constexpr uint8_t RandomProgramWidths(int index) { return index % 4; }
constexpr uint32_t RandomProgramAddress(int index) { return kRandomBank + 0x8800 + 0xE0 * index; }
