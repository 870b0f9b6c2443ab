// The cartridge of blockmove.s, whose library copies, moves and fills memory by block moves that
// the NMI and the timer's IRQ come into between two bytes, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where blockmove.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kIrqs = 0x202, kPasses = 0x204, kMidNmis = 0x206,
                   kMidIrqs = 0x208;

constexpr int kFrames = 120;

uint32_t Pads(int frame) { return frame < kFrames / 2 ? 0 : kJoypadA; }

const OwnCartridge kCartridge{"blockmove", kFrames, Pads};

// Both tiers agree, also when each skipped wait is checked, and compiled code runs the moves byte
// after byte where they stand: nearly all of the cycles are compiled.
TEST(BlockMove, BothTiersAgreeWhenInterruptsComeInTheMiddleOfMoves) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kIrqs), 3 * frames);
  EXPECT_GE(WramWord(kPasses), frames);
  EXPECT_GE(WramWord(kMidNmis), frames * 3 / 4) << "few NMIs came in the middle of a move";
  EXPECT_GE(WramWord(kMidIrqs), 3 * frames) << "few IRQs came in the middle of a move";

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.999);
}

// Where the interpreter's step cannot run a move in place, as while every interpreted instruction
// is watched, compiled code hands it back, and a run that begins in the middle of a move still
// owes its first byte to the move when an IRQ is already waiting.
TEST(BlockMove, BothTiersAgreeWhenTheMovesAreHandedBack) {
  const Outcome interpreted = kCartridge.FromReset(true);
  Outcome compiled;
  const InterpretedCounts counts =
      CountInterpreted([&] { compiled = kCartridge.FromReset(false); });
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
  EXPECT_GT(counts.Total(), uint64_t{1000} * kFrames) << "the moves were not handed back";
}

}  // namespace
