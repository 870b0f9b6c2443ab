// The cartridge of overlap.s, whose routines have two ways in, one through a BIT that skips the
// instruction that the other enters at, and whose code overlaps itself, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where overlap.s keeps its results in work RAM.
constexpr uint32_t kFrames = 0x00, kWalked = 0x06, kHunted = 0x08, kColumn = 0x0A, kWait = 0x0C,
                   kWaits = 0x0E, kSeen = 0x18, kSeen8 = 0x1A, kAttr = 0x1B, kAttrWord = 0x1C,
                   kRow = 0x1E, kDrawn = 0x20;

constexpr int kRun = 90;

// B and Right for the first half, then A and Left.
uint32_t Pads(int frame) {
  return frame < kRun / 2 ? kJoypadB | kJoypadRight : kJoypadA | kJoypadLeft;
}

const OwnCartridge kCartridge{"overlap", kRun, Pads};

uint32_t WramByte(uint32_t at) { return WramWord(at) & 0xFF; }

TEST(Overlap, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const uint32_t frames = WramWord(kFrames);
  ASSERT_GE(frames, kRun - 4u);
  const uint32_t worked = WramByte(kDrawn);  // Frames whose work ran, each piece drawn once.
  EXPECT_GE(worked, frames - 2);
  // Walking through the BIT gave 1, running by the branch past it 2, half of the time each; and
  // each enemy took one of the ways in.
  EXPECT_GT(WramWord(kWalked), worked + 30);
  EXPECT_LT(WramWord(kWalked), 2 * worked - 30);
  EXPECT_EQ(WramWord(kHunted), 3 * worked);
  // Steered right for half of the time and left for the other half, through the BIT # that skips
  // the INC going left: the column came back to about where it began.
  EXPECT_LT((WramByte(kColumn) + 4) & 0xFF, 8u) << WramByte(kColumn);
  // A branch into the LDA's operand made each wait one longer, and the load began a new wave.
  EXPECT_GE(WramByte(kWait), 0x1Bu);
  EXPECT_GT(WramWord(kWaits), worked * 0x1A);
  // ReturnFalse through its BIT and ReturnTrue straight, called in that order in 16 bits and the
  // other way round in 8, left their carries as the last two bits.
  EXPECT_EQ(WramWord(kSeen) & 3, 1u);
  EXPECT_EQ(WramByte(kSeen8) & 3, 2u);
  // The helper's operand was a byte in 8 bits and a word in 16.
  EXPECT_EQ(WramByte(kAttr) & 0x30, 0x30u);
  EXPECT_EQ(WramWord(kAttrWord) & 0xFF30, 0x6030u);
  EXPECT_LT(WramByte(kRow), 21u);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Each of these is entered both at its own first byte and through code before it that runs into
// it or skips over it, under 8- and 16-bit widths alike; each has a routine of its own.
TEST(Overlap, EntriesReachedBothWaysAreCompiled) {
  kCartridge.ExpectRoutinesAt({"SpeedWalk", "SpeedRun", "NudgeLeft", "NudgeRight", "ReturnFalse",
                               "ReturnTrue", "ViewLeft", "ViewRight", "DrawPiece", "Tint"});
}

}  // namespace
