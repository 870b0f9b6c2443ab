// How backgrounds lie in VRAM: tilemaps, their entries, and the bit planes of 8x8 characters.
#pragma once

#include <array>
#include <cstdint>

#include "ppu/ppu.h"

// A tilemap entry.
inline constexpr uint16_t kTileNumber = 0x03FF;
inline constexpr uint16_t kTilePriority = 0x2000;
inline constexpr uint16_t kTileFlipX = 0x4000;
inline constexpr uint16_t kTileFlipY = 0x8000;
constexpr int TilePalette(uint16_t entry) { return entry >> 10 & 7; }

// An entry of BG3's map in the offset-per-tile modes.
constexpr bool OffsetApplies(uint16_t entry, int layer) { return entry >> (13 + layer) & 1; }

// A tilemap is made of one, two or four screens of 32 x 32 entries.
inline constexpr int kMapScreenTiles = 32;
inline constexpr unsigned kMapScreenWords = 0x400;

// log2 of a tile's size in pixels.
inline int TileShift(const PpuRegisters& regs, int layer) { return regs.big_tiles(layer) ? 4 : 3; }

// The VRAM index of a layer's entry for a tile column and row, which wrap around the map.
inline unsigned MapIndex(const PpuRegisters& regs, int layer, int column, int row) {
  const bool wide = regs.bgsc[layer] & kBgScWide;
  const bool tall = regs.bgsc[layer] & kBgScTall;
  unsigned index = regs.map_base(layer) + (row & 31) * kMapScreenTiles + (column & 31);
  if (wide && (column & kMapScreenTiles)) index += kMapScreenWords;
  if (tall && (row & kMapScreenTiles)) index += wide ? 2 * kMapScreenWords : kMapScreenWords;
  return index & kVramMask;
}

// The entry of the 8x8 character that holds pixel (x, y) of a tile 16 pixels wide, tall or both.
inline uint16_t CharacterEntry(uint16_t entry, bool wide, bool tall, int x, int y) {
  unsigned number = entry;
  if (wide && ((x & 8) != 0) != ((entry & kTileFlipX) != 0)) number += 1;
  if (tall && ((y & 8) != 0) != ((entry & kTileFlipY) != 0)) number += 16;
  return static_cast<uint16_t>((entry & ~kTileNumber) | (number & kTileNumber));
}

// The VRAM index of the first two planes of row `y` of a character; each further pair of planes
// follows eight words on. Characters are aligned, so that none of it lies past the end of VRAM.
// Takes one entry, or lanes of them.
template <typename Entry>
inline auto CharacterRowIndex(unsigned character_base, int bpp, Entry entry, int y) {
  const auto row = static_cast<uint16_t>(y & 7) ^ (entry / kTileFlipY * 7);
  const auto offset = (entry & kTileNumber) * static_cast<uint16_t>(4 * bpp) + row;
  return (offset + static_cast<uint16_t>(character_base)) & uint16_t{kVramMask};
}

// The eight bits of a plane, one to a byte from left to right; then the same for flipped tiles.
inline constexpr uint16_t kPlaneBytesFlipped = 256;
inline constexpr auto kPlaneBytes = [] {
  std::array<uint64_t, 2 * kPlaneBytesFlipped> table{};
  for (unsigned plane = 0; plane < 256; ++plane) {
    for (int x = 0; x < 8; ++x) {
      table[plane] |= uint64_t{plane >> (7 - x) & 1} << 8 * x;
      table[kPlaneBytesFlipped + plane] |= uint64_t{plane >> x & 1} << 8 * x;
    }
  }
  return table;
}();
inline const uint64_t* PlaneBytes(bool flipped) { return &kPlaneBytes[flipped ? kPlaneBytesFlipped : 0]; }

// The eight colour values of a character row, one to a byte, the leftmost lowest.
template <int kBpp>
inline uint64_t DecodeCharacterRow(const uint16_t* row, const uint64_t* plane_bytes) {
  const uint8_t* planes = reinterpret_cast<const uint8_t*>(row);
  uint64_t colours = 0;
#pragma GCC unroll 4
  for (int pair = kBpp / 2 - 1; pair >= 0; --pair)
    colours = 4 * colours + 2 * plane_bytes[planes[16 * pair + 1]] + plane_bytes[planes[16 * pair]];
  return colours;
}

// The first column or line of the mosaic block that holds `position`; left of the picture the
// blocks carry on at the same pitch.
constexpr int MosaicBlock(int position, int size) {
  return position - (position % size + size) % size;
}
