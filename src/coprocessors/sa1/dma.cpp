// DMA, which completes at once, and the two ways of turning bitmaps into the PPU's bit planes.
#include "coprocessors/sa1/sa1_internal.h"
#include "execution/interpreter/cpu_state.h"
#include "util/bytes.h"

namespace sa1 {
namespace {

enum Source : uint8_t { kFromRom, kFromBwram, kFromIram };

uint8_t ReadSource(Sa1& chip) {
  switch (chip.regs.dma_source) {
    case kFromRom: return ReadRom(chip, chip.regs.source);
    case kFromBwram: return ReadBwram(chip, chip.regs.source);
    case kFromIram: return Iram(chip, chip.regs.source);
    default: return chip.open_bus;
  }
}

int BitsPerPixel(const Sa1& chip) { return 8 >> chip.regs.conversion_depth; }

// Stores one line of a character, whose pixels lie `stride` bits apart from bit 0 on.
void StorePlanes(Sa1& chip, uint32_t line_address, uint64_t pixels, int stride) {
  for (int plane = 0; plane < BitsPerPixel(chip); ++plane) {
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) bits = bits << 1 | (pixels >> (x * stride + plane) & 1);
    Iram(chip, line_address + plane / 2 * 16 + plane % 2) = bits;
  }
}

void ConvertCharacter(Sa1& chip, uint32_t index) {
  const Sa1Registers& regs = chip.regs;
  const uint32_t depth = BitsPerPixel(chip), across = 1 << regs.conversion_width;
  const uint32_t pitch = across * depth;
  const uint32_t first_line = regs.source + index / across * 8 * pitch + index % across * depth;
  for (uint32_t line = 0; line < 8; ++line) {
    uint64_t pixels = 0;
    for (uint32_t i = 0; i < depth; ++i)
      pixels |= uint64_t{ReadBwram(chip, first_line + line * pitch + i)} << 8 * i;
    StorePlanes(chip, regs.destination + 2 * line, pixels, depth);
  }
}

}  // namespace

void RunDma(Sa1& chip) {
  Sa1Registers& regs = chip.regs;
  do {
    const uint8_t value = ReadSource(chip);
    if (regs.dma_to_bwram)
      WriteBwram(chip, regs.destination, value);
    else
      Iram(chip, regs.destination) = value;
    regs.source = (regs.source + 1) & kAddressMask;
    regs.destination = (regs.destination + 1) & kAddressMask;
    chip.extra_cycles += regs.dma_source == kFromRom && !regs.dma_to_bwram ? 1 : 2;
  } while (--regs.dma_count != 0);
  regs.dma_irq_pending = 1;
}

// Type 1: the S-CPU reads a bitmap in BW-RAM as characters, each converted when it gets there.
uint8_t ReadConverted(Sa1& chip, uint32_t bwram_offset) {
  if (chip.bwram.empty()) return chip.open_bus;
  const uint32_t character_size = 8 * BitsPerPixel(chip), within = bwram_offset % character_size;
  if (within == 0)
    ConvertCharacter(chip, (bwram_offset - chip.regs.source) % chip.bwram.size() / character_size);
  return Iram(chip, chip.regs.destination + within);
}

// Type 2: the SA-1 hands over a line at a time, a byte for each pixel, for two characters in turn.
void ConvertLine(Sa1& chip) {
  const uint32_t character_size = 8 * BitsPerPixel(chip), line = chip.cc2_line;
  const uint32_t pair = chip.regs.destination & ~(2 * character_size - 1);
  StorePlanes(chip, pair + line / 8 * character_size + line % 8 * 2,
              LoadLe<uint64_t>(&chip.regs.bitmap_file[line % 2 * 8]), 8);
  chip.cc2_line = (line + 1) % 16;
}

}  // namespace sa1
