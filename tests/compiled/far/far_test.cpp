// The cartridge of far.s, on a HiROM board with fast ROM and its code in the upper banks, reached
// through long pointers, tables and pushed addresses, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where far.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x08, kSum = 0x0C, kReturns = 0x0E, kPicks = 0x14,
                   kDispatches = 0x1C;

constexpr int kFrames = 90;

const OwnCartridge kCartridge{"far", kFrames, HalfAndHalf(kFrames, kJoypadB, kJoypadA)};

TEST(Far, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The handler ran every frame once NMI was on, and each of the six steps in turn.
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kReturns), frames / 6 - 1);
  EXPECT_GE(WramWord(kPicks), frames / 6 - 1);
  EXPECT_GE(WramWord(kDispatches), frames / 6 - 1);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_NE(WramWord(kSum), 0);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  Outcome compiled;
  const InterpretedCounts counts =
      CountInterpreted([&] { compiled = kCartridge.FromReset(false); });
  ExpectAsInterpreted(compiled, interpreted, 0.9);
  // The main loop was never called, so nothing is parked to go on after its wait, which the
  // interpreter fast-forwards, nor where the step and the handler return to, which a jump reached;
  // still, the routine takes over again there.
  for (const char* label : {"Woken", "Stepped", "Handled"}) {
    SCOPED_TRACE(label);
    EXPECT_LE(counts.At(kCartridge.Label(label)), 2);
  }
}

// No instruction names these with their bank: long pointers in ROM lead to the steps, a table in
// their bank to the picks, a pointer that code stores to work RAM to the handler, an address
// pushed for an RTS to where it returns, and a table in the upper half to where an RTS dispatches.
// All lie below $8000, where only the upper banks reach.
TEST(Far, CodeThatOnlyPointersReachIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"VblankHandler", "AddPad", "PickStep", "PickFlip",
                                             "Returned", "AddTable", "Doubled", "Negated"});
}

// The bytes that a long pointer in ROM names decode as a routine, and one is compiled there, but
// the guest only reads them: the tiers still agree, also when each skipped wait is checked.
TEST(Far, DataTakenForCodeChangesNothing) {
  ASSERT_TRUE(HasRoutineAtOrItsMirror(kCartridge.Label("Decoy")));
  const Outcome interpreted = kCartridge.FromReset(true);
  const Outcome compiled = kCartridge.FromReset(false, true);
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
}

}  // namespace
