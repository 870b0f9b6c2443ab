// The cartridge of objects.s, whose main loop calls each object's handler through a long pointer,
// from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where objects.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x08, kSum = 0x0C, kCases = 0x14;

constexpr int kFrames = 90;
constexpr int kWalkers = 8;  // Of the 32 objects, those whose handler is a switch.

const OwnCartridge kCartridge{"objects", kFrames, HalfAndHalf(kFrames, kJoypadB, kJoypadA)};

// Every object's handler ran every frame once NMI was on, in either tier, and the compiled run
// followed the pointers without leaving compiled code, which would leave the interpreter some 8 %
// of the cycles. The same holds when each skipped wait is checked.
TEST(Objects, BothTiersEndInTheSameStateAndCompiledCodeFollowsThePointers) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kCases), kWalkers * (frames - 2));
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_NE(WramWord(kSum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.97);
}

TEST(Objects, TheHandlersThatOnlyPointersReachAreCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"VblankHandler", "Walk", "Fall", "Spin", "Follow"});
}

}  // namespace
