// The cartridge of interrupts.s, whose main loop sleeps by WAI between the NMI and the timer's IRQ,
// from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"

namespace {

// Where interrupts.s keeps its results in work RAM.
constexpr uint32_t kFrames = 0x00, kIrqs = 0x02, kIrqAwake = 0x04, kIrqAsleep = 0x06, kWakes = 0x08;

constexpr int kRunFrames = 60;

const OwnCartridge kCartridge{"interrupts", kRunFrames};

TEST(Interrupts, BothTiersEndInTheSameState) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // An NMI and two IRQs a frame: one that cuts into the work, one that wakes the main loop.
  const int frames = kCartridge.FramesCounted(kFrames, 2);
  EXPECT_GE(WramWord(kIrqs), 2 * frames - 2);
  EXPECT_GE(WramWord(kIrqAwake), frames - 2);
  EXPECT_GE(WramWord(kIrqAsleep), frames - 2);
  EXPECT_GE(WramWord(kWakes), 2 * frames - 2);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "each skipped wait checked" : "plainly");
    const Outcome compiled = kCartridge.FromReset(false, verify);
    EXPECT_EQ(compiled.history, interpreted.history);
    EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
  }
}

// The entries to both handlers, their RTIs and the WAIs are compiled code's: handed back, they
// would leave some 40 cycles a frame to the interpreter. What is left is the switch to native mode.
TEST(Interrupts, EntriesReturnsAndWaitsCountAsCompiled) {
  const Outcome compiled = kCartridge.FromReset(false);
  EXPECT_LT(compiled.share.interp_cycles, 16u) << compiled.share.native_cycles << " compiled";
  EXPECT_GT(compiled.share.native_cycles, 100'000u);
}

}  // namespace
