// The cartridge of callbacks.s, whose C code hands its functions to the library as arguments,
// which the library calls through pointers in work RAM, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where callbacks.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kChecksum = 0x1A, kVblanks = 0x1C, kTimers = 0x1E, kInits = 0x20,
                   kUpdates = 0x22, kPresses = 0x2C, kTitleLength = 0x2E;

constexpr int kFrames = 90;

// Right, then right with A, then left, then nothing: the walkers go through every case.
uint32_t Pads(int frame) {
  if (frame < 20) return kJoypadRight;
  if (frame < 40) return kJoypadRight | kJoypadA;
  if (frame < 70) return kJoypadLeft;
  return 0;
}

const OwnCartridge kCartridge{"callbacks", kFrames, Pads};

TEST(Callbacks, BothTiersAgreeAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // Every callback ran as often as the library calls it.
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kVblanks), frames);
  EXPECT_EQ(WramWord(kInits), 8);
  for (const int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    EXPECT_GE(WramWord(kUpdates + 2 * type), 2 * (frames - 2)) << "two or more objects a type";
  }
  EXPECT_GE(WramWord(kTimers), 1 + (frames - 21) / 12 - 1);
  EXPECT_GE(WramWord(kPresses), 60);
  EXPECT_EQ(WramWord(kTitleLength), 9);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Nothing names these but the pushes that hand them to the library.
TEST(Callbacks, FunctionsPassedAsArgumentsAreCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"CountFrame", "MixFrame", "FirstTimer", "AgainTimer", "InitWalker", "UpdateWalker",
       "InitFlyer", "UpdateFlyer", "InitBlinker", "UpdateBlinker", "PadReact"});
}

}  // namespace
