// The z-entry: one pixel of a line before colour math.
//
//   bits 12-15  depth; the higher is in front
//   bits  8-11  the layer that it came from (PpuLayer)
//   bits  0-7   CGRAM index; 0 only for the backdrop
//
// No two layers share both depth and layer, so the larger of two entries is the one in front.
#pragma once

#include <cstdint>

#include "ppu/registers.h"

constexpr uint16_t ZEntry(int depth, int layer, int colour_index = 0) {
  return static_cast<uint16_t>(depth << 12 | layer << 8 | colour_index);
}
constexpr int ZDepth(uint16_t z) { return z >> 12; }
constexpr int ZLayer(uint16_t z) { return z >> 8 & 15; }
constexpr uint8_t ZColourIndex(uint16_t z) { return static_cast<uint8_t>(z); }

inline constexpr uint16_t kZLayerBits = 0x0F00;
inline constexpr uint16_t kZBackdrop = ZEntry(0, kLayerBackdrop);

// Sprites lie at depths 2, 6, 10 and 14 in every mode; the backgrounds fit in between.
constexpr int ObjectDepth(int priority) { return 4 * priority + 2; }
inline constexpr uint16_t kZMode7 = ZEntry(5, kLayerBg1);
