// The cartridge of recursion.s, whose C code recurses far deeper than a few calls, each with a
// frame on the stack, while the NMI comes in, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where recursion.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x300, kPad = 0x304, kLastCells = 0x308, kTotalCells = 0x30A,
                   kPasses = 0x30C, kMaxDepth = 0x310, kDeepestS = 0x312, kNmiDepth = 0x314,
                   kResults = 0x320, kErrors = 0x32E, kFailed = 0x330;

constexpr int kFrames = 90;

// B closes the map's inner wall, so the first half fills only the left of it.
const OwnCartridge kCartridge{"recursion", kFrames, HalfAndHalf(kFrames, kJoypadB, kJoypadA)};

TEST(Recursion, BothTiersAgreeWhenCallsNestFarDeeperThanTheCompiledStack) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kPasses), frames / 5);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  // With the wall open at one row, all the inside of the map but the wall is filled.
  EXPECT_EQ(WramWord(kLastCells), 14 * 14 - 13);
  EXPECT_GT(WramWord(kTotalCells), WramWord(kPasses) * 14 * 4);
  EXPECT_GE(WramWord(kMaxDepth), 150);
  EXPECT_LE(WramWord(kDeepestS), 0x1FFF - 150 * 8);
  EXPECT_GT(WramWord(kNmiDepth), 64) << "the NMI never came in deep in the recursion";
  // With A held, p is 0: the nested script is (f*3 + 40) * 2 and the negated one 7 - f, for
  // the frame f at which each pass began.
  EXPECT_EQ(WramWord(kResults + 2) % 2, 0);
  EXPECT_GE(WramWord(kResults + 2), 80);
  EXPECT_LE(WramWord(kResults + 4), 7);
  // The two broken scripts went back by longjmp from where they met the stray character, one a few
  // calls deep and the other some hundred and fifty.
  EXPECT_GE(WramWord(kErrors), 2 * WramWord(kPasses));
  EXPECT_EQ(WramWord(kFailed), (kCartridge.Label("Broken") + 11) & 0xFFFF);
  EXPECT_EQ(WramWord(kFailed + 2), (kCartridge.Label("DeeplyBroken") + 54) & 0xFFFF);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// The recursive functions have routines, and so do those that they call, down to the longjmp that
// leaves them all at once.
TEST(Recursion, TheRecursiveFunctionsAreCompiled) {
  kCartridge.ExpectRoutinesAt(
      {"FloodFill", "Expr", "Term", "Factor", "Multiply", "CellIndex", "LongJmp"});
}

}  // namespace
