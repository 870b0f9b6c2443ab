// Kept apart from the selection because the recompiler links it too.
#include <algorithm>

#include "execution/program/program_tables.h"

namespace {

constexpr uint32_t kLoRomHeader = 0x7FC0, kHiRomHeader = 0xFFC0;
constexpr uint32_t kMapMode = 0x15, kChipset = 0x16, kComplement = 0x1C, kChecksum = 0x1E;
constexpr uint32_t kResetVector = 0x3C, kHeaderSize = 0x40;
constexpr uint64_t kLargestLoRom = 0x400000;

// Bytes beyond the end read as 0, so a shortened image can be examined without further checks.
uint8_t ByteAt(ByteSpan image, uint32_t offset) {
  return offset < image.size() ? image[offset] : 0;
}

uint16_t WordAt(ByteSpan image, uint32_t offset) {
  return static_cast<uint16_t>(ByteAt(image, offset) | ByteAt(image, offset + 1) << 8);
}

// Gives -1 when the header does not fit, otherwise 0 to 8: 4 for the layout nibble, 2 for a
// plausible reset vector and 2 when checksum and complement differ in every bit, as $1234 and
// $EDCB do.
int ScoreHeader(ByteSpan image, uint64_t size, uint32_t header, int layout) {
  if (size < header + kHeaderSize) return -1;
  const uint16_t reset = WordAt(image, header + kResetVector);
  const int sums = WordAt(image, header + kComplement) ^ WordAt(image, header + kChecksum);
  return ((ByteAt(image, header + kMapMode) & 0x0F) == layout ? 4 : 0) +
         (reset >= 0x8000 && reset != 0xFFFF ? 2 : 0) + (sums == 0xFFFF ? 2 : 0);
}

ProgramFacts::Mapping DetectMapping(ByteSpan image, uint64_t size) {
  if (size >= kLoRomHeader + kHeaderSize && ByteAt(image, kLoRomHeader + kMapMode) == 0x23 &&
      (ByteAt(image, kLoRomHeader + kChipset) & ~1) == 0x34)
    return ProgramFacts::kSa1;
  // HiROM has to score strictly higher; a tie goes to LoROM.
  if (ScoreHeader(image, size, kHiRomHeader, 1) > ScoreHeader(image, size, kLoRomHeader, 0))
    return ProgramFacts::kHiRom;
  return size > kLargestLoRom ? ProgramFacts::kLargeLoRom : ProgramFacts::kLoRom;
}

}  // namespace

ProgramFacts DetectProgramFacts(ByteSpan image, uint64_t assumed_size) {
  ProgramFacts facts{};
  // The larger size decides the mapping, while the bytes still come from the real image.
  facts.mapping = DetectMapping(image, std::max<uint64_t>(image.size(), assumed_size));
  facts.image_size = static_cast<uint32_t>(image.size());
  for (size_t i = 0; i < facts.vectors.size(); ++i) {
    const uint32_t offset = facts.HeaderBase() + ProgramFacts::kVectorOffsets[i];
    // Both bytes must lie inside the image; half a vector counts as none.
    const uint16_t word = offset + 2 <= image.size() ? WordAt(image, offset) : 0;
    facts.vectors[i] = word == 0xFFFF ? 0 : word;
  }
  return facts;
}
