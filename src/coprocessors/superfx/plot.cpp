// Plotting: pixels gather in two caches and go to RAM a row of a character at a time.
#include "coprocessors/superfx/gsu_internal.h"

namespace gsu {
namespace {

// POR.
constexpr uint8_t kPlotColourZero = 0x01, kDither = 0x02, kHighNibble = 0x04, kFreezeHigh = 0x08;
constexpr uint8_t kObjectLayout = 0x10;

// Two bits select the depth, and settings 1 and 2 both mean 4 bits.
int BitsPerPixel(const GsuRegisters& regs) {
  constexpr int kDepths[] = {2, 4, 4, 8};
  return kDepths[regs.scmr & 3];
}

// A screen is columns of 16, 20 or 24 characters, or four squares laid out as for sprites.
uint32_t CharacterAt(const GsuRegisters& regs, uint8_t x, uint8_t y) {
  // The height is split over SCMR bits 2 and 5. With 0x20 it is 2, so a column has 16 + 4 * 2 = 24
  // characters. A height of 3 picks the square layout, as does the POR bit.
  const int height = (regs.scmr >> 2 & 1) | (regs.scmr >> 4 & 2);
  if (height != 3 && !(regs.por & kObjectLayout)) return x / 8 * (16 + 4 * height) + y / 8;
  // For x = 130, y = 9 this is 256 for the right-hand square, 16 for the second row and 0 for the
  // column: character 272.
  return y / 128 * 512 + x / 128 * 256 + y / 8 % 16 * 16 + x / 8 % 16;
}

// Planes go in pairs: two neighbouring bytes per row, and 16 bytes on to the next pair. Plane 5 of
// row 3 is 6 + 32 + 1 = 39 bytes into its character.
uint32_t PlaneAddress(const GsuRegisters& regs, uint8_t x, uint8_t y, int plane) {
  return kRamBase + regs.scbr * 1024 + CharacterAt(regs, x, y) * 8 * BitsPerPixel(regs) +
         y % 8 * 2 + plane / 2 * 16 + plane % 2;
}

uint8_t ReadPlane(SuperFx& gsu, uint32_t address) {
  step_clocks(gsu, AccessClocks(gsu.regs));
  return ReadRam(gsu, address);
}

void Flush(SuperFx& gsu, GsuPixelCache& cache) {
  if (!cache.pending) return;
  for (int plane = 0; plane < BitsPerPixel(gsu.regs); ++plane) {
    // The casts undo the key: the low five bits times 8 give the leftmost x, and the rest is y.
    const uint32_t address = PlaneAddress(gsu.regs, static_cast<uint8_t>(cache.key << 3),
                                          static_cast<uint8_t>(cache.key >> 5), plane);
    uint8_t bits = 0;
    for (int bit = 0; bit < 8; ++bit) bits |= (cache.colours[bit] >> plane & 1) << bit;
    // A partial row must keep the pixels that were not plotted, which costs a read per plane. A
    // full row goes without.
    if (cache.pending != 0xFF)
      bits = (bits & cache.pending) | (ReadPlane(gsu, address) & ~cache.pending);
    step_clocks(gsu, AccessClocks(gsu.regs));
    WriteRam(gsu, address, bits);
  }
  cache.pending = 0;
}

// The secondary must reach RAM before the primary replaces it. The primary keeps its key, so
// plotting can go on in the same row.
void RetirePrimary(SuperFx& gsu) {
  Flush(gsu, gsu.regs.secondary);
  gsu.regs.secondary = gsu.regs.primary;
  gsu.regs.primary.pending = 0;
}

}  // namespace

void SetColour(GsuRegisters& regs, uint8_t value) {
  if (regs.por & kHighNibble) value >>= 4;
  regs.colr = regs.por & (kHighNibble | kFreezeHigh) ? (regs.colr & 0xF0) | (value & 0x0F) : value;
}

void Plot(SuperFx& gsu, uint8_t x, uint8_t y) {
  GsuRegisters& regs = gsu.regs;
  const bool eight_bits = BitsPerPixel(regs) == 8;
  uint8_t colour = regs.colr;
  // Transparency is judged before dithering, and by the low nibble alone unless all 8 bits are in
  // use and unfrozen.
  const uint8_t tested = eight_bits && !(regs.por & kFreezeHigh) ? colour : colour & 0x0F;
  if (tested == 0 && !(regs.por & kPlotColourZero)) return;
  // Colour 0x5A draws 0xA where x + y is even and 5 where it is odd.
  if (regs.por & kDither && !eight_bits) colour = (x ^ y) & 1 ? colour >> 4 : colour & 0x0F;

  // A key is at most 0x1FFF, so the initial 0xFFFF matches no pixel.
  if (const uint16_t key = y << 5 | x / 8; key != regs.primary.key) {
    RetirePrimary(gsu);
    regs.primary.key = key;
  }
  const int bit = 7 - x % 8;
  regs.primary.colours[bit] = colour;
  regs.primary.pending |= 1 << bit;
  if (regs.primary.pending == 0xFF) RetirePrimary(gsu);
}

void FlushPixels(SuperFx& gsu) {
  // The secondary is older. Both may hold the same row, and then the primary's pixels must land
  // last.
  Flush(gsu, gsu.regs.secondary);
  Flush(gsu, gsu.regs.primary);
}

uint8_t ReadPixel(SuperFx& gsu, uint8_t x, uint8_t y) {
  FlushPixels(gsu);
  uint8_t colour = 0;
  for (int plane = 0; plane < BitsPerPixel(gsu.regs); ++plane)
    colour |= (ReadPlane(gsu, PlaneAddress(gsu.regs, x, y, plane)) >> (7 - x % 8) & 1) << plane;
  return colour;
}

}  // namespace gsu
