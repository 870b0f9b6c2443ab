// The cartridge of ptrtable.s, whose C code calls through arrays of function pointers among its
// const data, reached through pointers, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where ptrtable.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kChecksum = 0x14, kLoops = 0x16, kStates = 0x20, kActions = 0x26,
                   kUpdates = 0x2A, kDraws = 0x30, kPhases = 0x32;

constexpr int kFrames = 120;

// A held for a while, then let go, then pressed again with B.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadA;
  if (frame < 90) return kJoypadB;
  return kJoypadA | kJoypadB;
}

const OwnCartridge kCartridge{"ptrtable", kFrames, Pads};

TEST(PointerTables, BothTiersAgreeAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // Every frame that the main loop handled called one state, one action and each actor's update.
  const int loops = WramWord(kLoops);
  EXPECT_GE(loops, kFrames - 3);
  EXPECT_LE(loops, WramWord(kFrame));
  int states = 0;
  for (const int state : {0, 1, 2}) {
    SCOPED_TRACE(state);
    EXPECT_GE(WramWord(kStates + 2 * state), loops / 3 - 8) << "the timer's thirds";
    states += WramWord(kStates + 2 * state);
  }
  EXPECT_EQ(states, loops);
  EXPECT_EQ(WramWord(kActions) + WramWord(kActions + 2), loops);
  EXPECT_GE(WramWord(kActions + 2), 55) << "the frames with A held";
  EXPECT_EQ(WramWord(kUpdates), 2 * loops) << "two walkers";
  EXPECT_EQ(WramWord(kUpdates + 2), loops);
  EXPECT_EQ(WramWord(kUpdates + 4), loops);
  EXPECT_GE(WramWord(kDraws), 4 * (loops / 2));
  for (const int phase : {0, 1, 2}) EXPECT_GE(WramWord(kPhases + 2 * phase), loops / 3 - 1);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);
}

// Nothing calls these by name: only the arrays of pointers among the data lead to them.
TEST(PointerTables, EveryHandlerHasARoutine) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"StateTitle", "StatePlay", "StatePause", "ActionIdle",
                                             "ActionJump", "WalkerUpdate", "WalkerDraw",
                                             "FlyerUpdate", "FlyerDraw", "BlinkerUpdate",
                                             "BlinkerDraw", "PhaseOn", "PhaseOff", "PhaseFade"});
}

}  // namespace
