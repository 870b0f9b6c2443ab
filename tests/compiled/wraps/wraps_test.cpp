// The cartridge of wraps.s, whose decompressor and table code walk buffers over the ends of banks
// and of the direct page, from reset in both tiers, and what it read there by the CPU's rules.
#include <gtest/gtest.h>

#include <string>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where wraps.s keeps its results in work RAM.
constexpr uint32_t kWindowPtr = 0x80, kStreamPtr = 0x84, kFrame = 0x400, kKey = 0x406,
                   kSum8 = 0x408, kSumLong = 0x40A, kXorBytes = 0x40C, kDpWrap = 0x40E,
                   kDpEndWrap = 0x410, kEdgeWord = 0x412, kStackSum = 0x414, kStackPtr = 0x416,
                   kPtrWord = 0x418, kPtrLong = 0x41A, kDpEndRam = 0x41C, kDpEndRom = 0x41E,
                   kIncWord = 0x420, kPtrX = 0x422, kPasses = 0x424, kChecksum = 0x426;
// Its buffers, as offsets into the 128 KB of work RAM: bank $7E, then bank $7F.
constexpr uint32_t kWindow = 0xFF81, kNarrowSum = 0x100E0, kTailCopy = 0x10100, kWrapCopy = 0x10200,
                   kTopCopy = 0x1FFC0;

constexpr int kFrames = 90;

uint32_t Pads(int frame) { return frame < 30 ? 0 : frame < 60 ? kJoypadA : kJoypadRight; }

const OwnCartridge kCartridge{"wraps", kFrames, Pads};

// What the guest reads, in the image (banks $C0 to $C3, and bank $00 from $8000) and in work RAM.
struct Memory {
  ByteArray rom = ReadFileBytes(BuildPath("tests/compiled/wraps.sfc")).value();
  ByteArray wram = WramCopy();

  uint8_t Rom(uint32_t pc24) const { return rom[pc24 & 0x3FFFF]; }
  uint16_t RomWord(uint32_t pc24) const {
    return static_cast<uint16_t>(Rom(pc24) | Rom((pc24 + 1) & 0xFFFFFF) << 8);
  }
  uint16_t Word(uint32_t offset) const {
    return static_cast<uint16_t>(wram[offset] | wram[offset + 1] << 8);
  }
  // Bank $00: the low 8 KB of work RAM, or ROM from $8000; the word's second byte wraps to $0000.
  uint8_t Bank0(uint16_t address) const { return address < 0x2000 ? wram[address] : Rom(address); }
  uint16_t Bank0Word(uint16_t address) const {
    return static_cast<uint16_t>(Bank0(address) | Bank0(static_cast<uint16_t>(address + 1)) << 8);
  }
};

// The results that the last pass left, worked out again from the stream in ROM and the window in
// work RAM by the CPU's address arithmetic: carries into the next bank for data, wraps within
// bank $00 for the direct page, wraps within the bank for the block moves.
void ExpectReadByTheRules() {
  const Memory m;
  const uint16_t key = m.Word(kKey);
  for (uint32_t i = 0; i < 0x100; i += 2)
    ASSERT_EQ(m.Word(kWindow + i), static_cast<uint16_t>(m.RomWord(0xC1FFC1 + i) + key))
        << "the window's word at +" << i;

  uint16_t sum8 = 0, long_sum = 0, dp_sum = 0, stack_sum = 0;
  for (uint32_t x = 0; x < 0x100; x += 2) sum8 += m.Word(0xFFC1 + x) + m.Word(kWindow + x);
  const uint32_t stream = m.Word(kStreamPtr) | m.wram[kStreamPtr + 2] << 16;
  for (uint32_t y = 0; y < 0x40; y += 2) long_sum += m.RomWord(stream + y);
  for (uint16_t x = 0; x < 0x60; x += 2) dp_sum += m.Bank0Word(static_cast<uint16_t>(0xFFE1 + x));
  for (uint32_t y = 0; y < 0x20; y += 2) stack_sum += m.Word(m.Word(kStackPtr) + y);
  uint8_t xored = 0;
  for (uint32_t y = 0; y < 0x20; ++y) xored ^= m.wram[m.Word(kWindowPtr) + y];

  const struct {
    const char* what;
    uint32_t offset;
    uint16_t expected;
  } kResults[] = {
      {"8-bit indexes over $7E:FFFF", kSum8, sum8},
      {"the same stored by an 8-bit Y", kNarrowSum, sum8},
      {"[dp],y over $C1:FFFF", kSumLong, long_sum},
      {"(dp),y bytes over $7E:FFFF", kXorBytes, xored},
      {"dp,x over $00:FFFF", kDpWrap, dp_sum},
      {"the direct page's word at $00:FFFF", kDpEndWrap, m.Bank0Word(0xFFFF)},
      {"[dp],y from offset $FF of the page at $FF02", kEdgeWord, m.RomWord(0xC1FFFF)},
      {"(s,s),y over $7E:FFFF", kStackSum, stack_sum},
      {"(dp),y from offset $FF of the page at $0200", kPtrWord, m.Word(0xFFFF)},
      {"[dp],y from there", kPtrLong, m.Word(0x10009)},
      {"offset $FF of the page at $0200", kDpEndRam, 0xFFF9},
      {"offset $FF of the page at $8000", kDpEndRom, m.RomWord(0xC080FF)},
      {"incremented over $7E:FFFF", kIncWord, static_cast<uint16_t>(m.Word(0xFFFF) + 1)},
      {"(dp,x) from $FF02 + $F0 + $0F", kPtrX, m.Word(0xFFFD)},
  };
  for (const auto& result : kResults)
    EXPECT_EQ(m.Word(result.offset), result.expected) << result.what;
  EXPECT_EQ(m.Word(kDpEndWrap) >> 8, m.wram[0]);

  for (uint32_t i = 0; i < 0x40; ++i) {
    EXPECT_EQ(m.wram[kTailCopy + i], m.Rom(0xC1FFC0 + i)) << "MVN up to $FFFF, byte " << i;
    EXPECT_EQ(m.wram[kTopCopy + i], m.Rom(0xC1FFC0 + i)) << "MVP up to $FFFF, byte " << i;
  }
  for (uint32_t i = 0; i < 0x20; ++i)
    EXPECT_EQ(m.wram[kWrapCopy + i], m.Rom(0xC10000 | ((0xFFF0 + i) & 0xFFFF)))
        << "MVN past $FFFF, byte " << i;
}

// Both tiers agree, also when each skipped wait is checked, and read at the edges what the CPU's
// rules say, with nearly all of the cycles compiled.
TEST(Wraps, BothTiersAgreeOnReadsOverTheEndsOfBanksAndOfTheDirectPage) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kPasses), frames - 2);
  EXPECT_NE(WramWord(kChecksum), 0);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);
  ExpectReadByTheRules();

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9,
                                         [](const Outcome&) { ExpectReadByTheRules(); });
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"Unpack", "CheckNarrow", "SumOverTop", "ReadEdges", "CopyTail", "Nmi"});
}

}  // namespace
