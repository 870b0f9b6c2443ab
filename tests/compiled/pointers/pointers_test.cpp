// The cartridge of pointers.s, whose code is reached through pointers, tables and pushed addresses,
// from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where pointers.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x08, kSum = 0x0C, kReturns = 0x0E;

constexpr int kFrames = 90;

const OwnCartridge kCartridge{"pointers", kFrames, HalfAndHalf(kFrames, kJoypadB, kJoypadA)};

TEST(Pointers, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The handler ran every frame once NMI was on, and each of the three steps in turn.
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kReturns), frames / 3 - 1);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_NE(WramWord(kSum), 0);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  const Outcome compiled = kCartridge.FromReset(false);
  ExpectAsInterpreted(compiled, interpreted, 0.9);
}

// No instruction names these: a pointer that code stores to work RAM leads to the one, an address
// pushed for an RTS to the other.
TEST(Pointers, CodeThatOnlyPointersReachIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"VblankHandler", "Returned"});
}

// The bytes that a table in ROM points at decode as a routine, and one is compiled there, but the
// guest only reads them: the tiers still agree, also when each skipped wait is checked.
TEST(Pointers, DataTakenForCodeChangesNothing) {
  ASSERT_TRUE(HasRoutineAt(kCartridge.Label("Decoy")));
  const Outcome interpreted = kCartridge.FromReset(true);
  const Outcome compiled = kCartridge.FromReset(false, true);
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
}

}  // namespace
