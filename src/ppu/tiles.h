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
  const auto flip_y = entry >> 15;
  const auto row = static_cast<uint16_t>(y & 7) ^ (flip_y * 7);
  const auto offset = (entry & kTileNumber) * static_cast<uint16_t>(4 * bpp) + row;
  return (offset + static_cast<uint16_t>(character_base)) & uint16_t{kVramMask};
}

// bytes[n][plane]: the eight bits of a plane, one to a byte from left to right, each as bit n.
struct PlaneTable {
  uint64_t bytes[4][256];
};

template <bool kFlipped>
inline constexpr PlaneTable kPlaneTable = [] {
  PlaneTable table{};
  for (int n = 0; n < 4; ++n)
    for (unsigned plane = 0; plane < 256; ++plane)
      for (int x = 0; x < 8; ++x)
        table.bytes[n][plane] |= uint64_t{plane >> (kFlipped ? x : 7 - x) & 1} << (8 * x + n);
  return table;
}();
inline constexpr const PlaneTable* kPlaneTables[] = {&kPlaneTable<false>, &kPlaneTable<true>};

// The eight colour values of a character row, one to a byte, the leftmost lowest.
template <int kBpp>
inline uint64_t DecodeCharacterRow(const uint16_t* row, unsigned flipped) {
  const PlaneTable& table = *kPlaneTables[flipped];
  const uint8_t* planes = reinterpret_cast<const uint8_t*>(row);
  uint64_t colours = table.bytes[0][planes[0]] | table.bytes[1][planes[1]];
  if constexpr (kBpp >= 4) colours |= table.bytes[2][planes[16]] | table.bytes[3][planes[17]];
  if constexpr (kBpp == 8) colours |= DecodeCharacterRow<4>(row + 16, flipped) << 4;
  return colours;
}

// The first column or line of the mosaic block that holds `position`; left of the picture the
// blocks carry on at the same pitch.
constexpr int MosaicBlock(int position, int size) {
  return position - (position % size + size) % size;
}

// The line that a layer with mosaic shows on `line`: the blocks count from the top of the picture,
// or from line 0 after a MOSAIC write within the field.
inline int MosaicLine(const Ppu& ppu, int line) {
  const int start = ppu.latch.mosaic_start_line;
  return start + MosaicBlock(line - start, ppu.regs.mosaic_size());
}
