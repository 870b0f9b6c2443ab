#include "ppu/sprite_timing.h"

#include <algorithm>

#include "ppu/oam.h"

namespace {

constexpr int kLastSlot = 69;
constexpr int kFirstSlotDot = 270;
constexpr int kRangeCheckEnd = 1021;  // Master clocks.

int FirstSprite(const Ppu& ppu) {
  if (!(ppu.regs.oamaddh & kOamAddHRotation)) return 0;
  const PpuLatches& latch = ppu.latch;
  const int word = latch.oam_high_table ? latch.oam_address & 15 : latch.oam_address;
  return (2 * word + latch.oam_second_byte) / 4;
}

// As the fetcher sees it, a sprite at -256 is at 0.
int FetchColumn(const Sprite& sprite) {
  if (sprite.at_minus_256()) return 0;
  return sprite.raw_x < 256 ? sprite.raw_x : sprite.raw_x - 512;
}

bool InRange(const Ppu& ppu, const Sprite& sprite, int line) {
  return FetchColumn(sprite) > -sprite.width &&
         ((line - sprite.y) & 0xFF) < SpriteLines(ppu, sprite);
}

// The tiles that are fetched: those that touch columns 0-255.
int TilesInPicture(const Sprite& sprite) {
  const int x = FetchColumn(sprite);
  const int first = x < 0 ? -x / 8 : 0;
  return std::min(sprite.width / 8, (kPpuPictureWidth - x + 7) / 8) - first;
}

// Two dots late in the line are six clocks long.
int DotAt(int hclock) { return (hclock - (hclock > 1310 ? 4 : hclock > 1292 ? 2 : 0)) / 4; }

}  // namespace

uint8_t ppu_objTimeIndex(const Ppu* ppu, int line, int slot, uint8_t previous) {
  std::array<uint8_t, kSpritesPerLine> in_range;
  int count = 0;
  const int first = FirstSprite(*ppu);
  for (int i = 0; i < kPpuSpriteCount && count < kSpritesPerLine; ++i) {
    const int number = (first + i) % kPpuSpriteCount;
    if (InRange(*ppu, ReadSprite(*ppu, number), line))
      in_range[count++] = static_cast<uint8_t>(number);
  }
  if (count == 0) return previous;

  // Every odd slot completes a tile, from the last sprite to the first, where the unit stays.
  int tiles = (slot + 1) / 2;
  for (int i = count - 1; i > 0; --i) {
    tiles -= TilesInPicture(ReadSprite(*ppu, in_range[i]));
    if (tiles < 0) return in_range[i];
  }
  return in_range[0];
}

int ppu_objAtBeam(const Ppu* ppu, int hclock, int line) {
  const int dot = DotAt(hclock);
  if (hclock < kRangeCheckEnd) return (FirstSprite(*ppu) + (dot + 1) / 2) % kPpuSpriteCount;

  uint8_t sprite = 0;
  for (int earlier = 0; earlier < line; ++earlier)
    sprite = ppu_objTimeIndex(ppu, earlier, kLastSlot, sprite);
  if (dot >= kFirstSlotDot)
    sprite = ppu_objTimeIndex(ppu, line, std::min(dot - kFirstSlotDot, kLastSlot), sprite);
  return sprite;
}
