// From 5-bit colour components to the pixels of the output surfaces.
#pragma once

#include <cstddef>
#include <cstdint>

// Both work on numbers and on lanes. Dimming rounds to the nearest 5-bit value.
template <typename Component>
constexpr Component Dim(Component component, uint16_t brightness) {
  return (component * static_cast<uint16_t>(2 * brightness) + 15) / 30;
}
// The top three bits repeat below. A second component may ride in the next byte.
template <typename Component>
constexpr Component ExpandTo8Bits(Component component) {
  return component << 3 | (component >> 2 & 0x0707);
}

// Line n, counted from 1, is row n - 1 of a surface.
inline uint32_t* SurfaceRow(uint32_t* pixels, uint32_t pitch, int line) {
  return pixels + static_cast<size_t>(line - 1) * (pitch / sizeof(uint32_t));
}
