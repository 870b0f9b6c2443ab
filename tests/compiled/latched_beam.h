// Reads back what a cartridge of this folder latched of the beam: two dots and lines, as words in
// work RAM, the dot and the line before a stretch of code and the dot and the line after it.
#pragma once

#include <cstdint>

#include "support/test_machine.h"

// Master clocks from the first latch to the second, kept at `at` in work RAM: 1364 to a line of
// 262 (one line in two frames is 4 shorter), four to a dot but for two dots of six.
inline int ElapsedBetweenLatches(uint32_t at) {
  const int dots = static_cast<int>(WramWord(at + 4)) - static_cast<int>(WramWord(at));
  const int lines =
      (static_cast<int>(WramWord(at + 6)) - static_cast<int>(WramWord(at + 2)) + 262) % 262;
  return lines * 1364 + dots * 4;
}
