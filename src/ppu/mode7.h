// The mode-7 plane: 128 x 128 tile numbers in VRAM's low bytes, 256 characters of 8 x 8 texels in
// its high bytes, and the matrix arithmetic that says where a line crosses it.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

// A place on the plane, in 1/256 texels.
struct Mode7Point {
  int32_t x, y;
};
inline constexpr int32_t kMode7Extent = 1024 * 256;

constexpr int SignExtend13(uint16_t value) { return (value & 0x0FFF) - (value & 0x1000); }

// Scroll minus centre as the multiplier takes it: ten bits and the sign of the whole difference.
constexpr int Mode7Distance(int difference) {
  return difference & 0x2000 ? difference | ~0x3FF : difference & 0x3FF;
}

// Where unflipped column 0 of `line` lies. The console drops the low six bits of each product.
inline Mode7Point Mode7RowStart(const PpuRegisters& regs, int line) {
  const int centre_x = SignExtend13(regs.m7x), centre_y = SignExtend13(regs.m7y);
  const int h = Mode7Distance(SignExtend13(regs.m7hofs) - centre_x);
  const int v = Mode7Distance(SignExtend13(regs.m7vofs) - centre_y);
  const int y = regs.m7sel & kM7SelFlipY ? 255 - line : line;
  const auto product = [](int a, int b) { return a * b & ~63; };
  return {product(regs.m7a, h) + product(regs.m7b, y) + product(regs.m7b, v) + centre_x * 256,
          product(regs.m7c, h) + product(regs.m7d, y) + product(regs.m7d, v) + centre_y * 256};
}

inline Mode7Point Mode7Column(const PpuRegisters& regs, Mode7Point row_start, int column) {
  const int x = regs.m7sel & kM7SelFlipX ? 255 - column : column;
  return {row_start.x + regs.m7a * x, row_start.y + regs.m7c * x};
}

// 0 is transparent.
inline uint8_t Mode7Texel(const Ppu& ppu, Mode7Point at) {
  const auto& vram = ppu.memory.vram;
  unsigned tile = vram[(at.y >> 11 & 127) * 128 + (at.x >> 11 & 127)] & 0xFF;
  if ((ppu.regs.m7sel & kM7SelNoRepeat) && ((at.x | at.y) & -kMode7Extent)) {
    if (!(ppu.regs.m7sel & kM7SelFillTile0)) return 0;
    tile = 0;
  }
  return static_cast<uint8_t>(vram[tile * 64 + (at.y >> 8 & 7) * 8 + (at.x >> 8 & 7)] >> 8);
}
