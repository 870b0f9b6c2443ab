// The cartridge of registers.s, which follows the beam by the console's registers and reads their
// results at chosen cycles, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where registers.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x04, kPadByHand = 0x06, kProduct = 0x08, kEarly = 0x0A,
                   kQuotient = 0x0C, kEarlyQuotient = 0x0E, kOpenBus = 0x12, kPortSum = 0x14,
                   kIrqs = 0x16, kSplitLines = 0x1C, kByPointer = 0x2C, kByHole = 0x3A,
                   kIrqLines = 0x160, kStreamed = 0x400, kShadow = 0x1000;

constexpr int kFrames = 60;
constexpr int kSplitAt[] = {48, 96, 150};
constexpr int kIrqAt[] = {64, 128, 200};

const OwnCartridge kCartridge{"registers", kFrames,
                              HalfAndHalf(kFrames, kJoypadB, kJoypadA | kJoypadStart)};

void ExpectWhatTheRegistersGave() {
  const int frame = WramWord(kFrame);
  EXPECT_GE(frame, kFrames - 4);
  EXPECT_GE(WramWord(kIrqs), 3 * frame);
  for (int irq = 0; irq < 3; ++irq) EXPECT_EQ(WramWord(kIrqLines + 2 * irq), kIrqAt[irq]);
  for (int split = 0; split < 3; ++split) {
    const int line = WramWord(kSplitLines + 2 * split);
    EXPECT_GT(line, kSplitAt[split]);
    EXPECT_LE(line, kSplitAt[split] + 2) << "the split waited too long for its line";
  }
  EXPECT_EQ(WramWord(kPad), 0x1080) << "A and Start, where the auto-read puts them";
  EXPECT_EQ(WramWord(kPadByHand), WramWord(kPad)) << "the serial read saw other bits";

  // The unit was read before it was done as well as after.
  const int a = (frame & 0xFF) | 0x03, b = ((frame >> 8) + 0x25) & 0xFF;
  EXPECT_EQ(WramWord(kProduct), a * b);
  EXPECT_NE(WramWord(kEarly), a * b);
  EXPECT_EQ(WramWord(kQuotient), frame / 7);
  EXPECT_NE(WramWord(kEarlyQuotient), frame / 7);
  EXPECT_EQ(WramWord(kByPointer), (frame & 0xFF) * 0x5B);
  EXPECT_EQ(WramWord(kByPointer + 2), (frame ^ 0xA5A5) / 13);

  // What the open bus held: an operand's high byte, or a pointer's, also in the bits that HVBJOY
  // leaves undriven.
  EXPECT_EQ(WramWord(kOpenBus), 0x3F20);
  EXPECT_EQ(WramWord(kByHole), 0x2020);
  EXPECT_EQ(WramWord(kByHole + 2), 0x0002);

  int port_sum = 0;
  for (int i = 0; i < 64; ++i) port_sum += (i ^ frame) & 0xFF;  // Bytes through the port.
  EXPECT_EQ(WramWord(kPortSum), port_sum);
  const ByteArray wram = WramCopy();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(wram[kStreamed + i], (i * 37 + 11) & 0xFF) << i;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(wram[kShadow + i], (i ^ frame) & 0xFF) << i;
}

// In one tier as in the other, every result of the registers came at the same cycle, plainly and
// when each skipped wait is checked. An IRQ that comes in the last cycle of the instruction before
// a block move, or of one of its bytes, lets one more byte go first, also where compiled code
// hands the block move back. The block moves run compiled too, a byte at a time.
TEST(Registers, BothTiersReadTheRegistersAtTheSameCycles) {
  const Outcome interpreted = kCartridge.FromReset(true);
  ExpectWhatTheRegistersGave();

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.99);
}

// With every instruction announced, compiled code hands back each one that reaches a register, and
// the run still owes the first one to whoever started it when an IRQ is waiting. What the
// interpreter runs otherwise is the block move and the wait for the frame, which is handed over.
TEST(Registers, HandedBackRegistersKeepTheirCyclesAndOnlyBlockMovesAreInterpreted) {
  const Outcome interpreted = kCartridge.FromReset(true);
  Outcome compiled;
  const InterpretedCounts counts =
      CountInterpreted([&] { compiled = kCartridge.FromReset(false); });
  ExpectAsInterpreted(compiled, interpreted, 0.5);  // What is handed back counts as interpreted.

  const uint32_t block_move = kCartridge.Label("BlockMove"),
                 wait = kCartridge.Label("WaitForFrame");
  EXPECT_GE(counts.At(block_move), 7 * 160 * (kFrames - 4));
  for (const auto& [pc24, times] : counts.at) {
    if (pc24 == block_move || pc24 == wait || pc24 == wait + 2) continue;
    EXPECT_LE(times, 2) << std::hex << pc24;
  }
}

}  // namespace
