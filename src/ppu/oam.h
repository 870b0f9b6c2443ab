// A sprite as OAM describes it.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

inline constexpr int kSpritesPerLine = 32;
inline constexpr int kSliversPerLine = 34;  // A sliver is eight pixels of one sprite's row.

struct SpriteSize {
  uint8_t width, height;
};

// By OBSEL bits 5-7, then small or large.
inline constexpr SpriteSize kSpriteSizes[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

struct Sprite {
  int raw_x;  // Nine bits.
  uint8_t y, tile, attributes;
  bool large;
  int width, height;

  bool second_table() const { return attributes & 1; }
  int palette() const { return attributes >> 1 & 7; }
  int priority() const { return attributes >> 4 & 3; }
  bool flip_x() const { return attributes & 0x40; }
  bool flip_y() const { return attributes & 0x80; }

  // The console takes a sprite at X = -256 for one that is on screen, and charges the line for it.
  bool at_minus_256() const { return raw_x == 256; }
};

inline Sprite ReadSprite(const Ppu& ppu, int number) {
  const uint8_t* bytes = &ppu.memory.oam[4 * number];
  const unsigned high = ppu.memory.high_oam[number >> 2] >> 2 * (number & 3);
  const bool large = high & 2;
  const SpriteSize size = kSpriteSizes[ppu.regs.obsel >> 5][large];
  const int raw_x = static_cast<int>(bytes[0] | (high & 1) << 8);
  return {raw_x, bytes[1], bytes[2], bytes[3], large, size.width, size.height};
}

// An interlaced sprite shows every other row in each field.
inline int SpriteLines(const Ppu& ppu, const Sprite& sprite) {
  return ppu.regs.setini & kSetIniObjInterlace ? sprite.height / 2 : sprite.height;
}

// The sprite's picture column. X from 256 up is negative on the console, but with a right margin
// it may as well lie there; the game's hints, when it gives any, decide.
inline int SpriteColumn(const Ppu& ppu, int number, int raw_x) {
  if (raw_x < kPpuPictureWidth) return raw_x;
  const bool in_right_margin = raw_x < kPpuPictureWidth + ppu.right_margin &&
                               (!ppu.right_hints.on || ppu.right_hints.has(number));
  return in_right_margin ? raw_x : raw_x - 512;
}
