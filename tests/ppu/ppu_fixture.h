// A picture unit on its own, with a beam that the test moves by hand and surfaces to draw into.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include "machine/console/snes.h"
#include "machine/snapshot/save_load_stream.h"
#include "ppu/line_job.h"
#include "ppu/ppu.h"
#include "ppu/raster.h"
#include "util/bytes.h"

using namespace PpuReg;

constexpr uint16_t Bgr(int red, int green, int blue) {
  return static_cast<uint16_t>(red | green << 5 | blue << 10);
}

// The output pixel of a colour at full brightness.
constexpr uint32_t Shown(uint16_t colour) {
  const auto level = [](uint32_t c) { return (c & 31) << 3 | (c & 31) >> 2; };
  return level(colour) << 16 | level(colour >> 5) << 8 | level(colour >> 10);
}

// Saves into `bytes`, or loads from the bytes it was made with.
struct ByteStream : SaveLoadStream {
  ByteStream();
  explicit ByteStream(ByteArray saved);

  ByteArray bytes;
  size_t position = 0;
};

class PpuTest : public testing::Test {
 protected:
  // The screen is on, and CGRAM entry n holds PaletteColour(n), which differs for every n.
  PpuTest();
  // A failed test leaves its picture behind.
  ~PpuTest() override;

  static constexpr uint16_t PaletteColour(int index) {
    return Bgr(index * 11 & 31, index * 5 & 31, 4 + index / 32 * 3);
  }

  // Gives the surfaces exactly the size of the rows, so that the sanitizer sees any overrun.
  void SetExtraSpace(int extra, bool with_hires_surface = false);

  void Write(uint8_t reg, std::initializer_list<int> values);
  uint8_t Read(uint8_t reg) { return ppu_read(ppu, reg); }

  // Stores `colour(x, y)` as the 8x8 character `number` of those at word address `base`.
  void PutCharacter(int base, int bpp, int number, const std::function<int(int, int)>& colour);
  void PutSprite(int number, int x, int y, int tile = 0, int attributes = 0, bool large = false);
  void ParkSprites();
  void RandomiseMemory(std::mt19937& random);
  void RandomiseRegisters(std::mt19937& random);

  // Runs the beam from one vertical blank to the next, calling `during(line)` on every line.
  void RunField(const std::function<void(int)>& during = [](int) {});
  // Draws the last completed field.
  void Replay();
  void Draw(int line) { PpuDrawVisibleLine(ppu, line, true, false); }

  uint32_t& Pixel(int x, int line) { return pixels[Index(x, line)]; }
  uint32_t& HiresPixel(int x, int line) { return hires_pixels[Index(x, line)]; }
  // The CGRAM index that a pixel shows, or -1.
  int IndexAt(int x, int line);

  Snes snes{};
  Ppu* const ppu;
  PpuRegisters& regs;
  std::array<uint16_t, 0x8000>& vram;
  std::vector<uint32_t> pixels, hires_pixels;

 private:
  size_t Index(int x, int line) const {
    return (line - 1) * ppu->row_width() + ppu->picture_left + x;
  }
  void LeavePicture() const;
};
