// The cartridge of lowbits.s, whose work lies at addresses that share their low 16 bits with waits
// that the run loop knows in a bank of another program, from reset in both tiers.
#include <gtest/gtest.h>

#include <utility>

#include "compiled/from_reset.h"

namespace {

// Where lowbits.s keeps its results in work RAM.
constexpr uint32_t kFrames = 0x00, kPasses = 0x06;

constexpr int kRunFrames = 60;
constexpr int kTurns = 48;

const OwnCartridge kCartridge{"lowbits", kRunFrames};

// The jump through the table, the writes to the multiplier and the reads of its product run
// compiled where they stand: handed back, each would be interpreted every time, some 0.13 of the
// cycles.
TEST(LowBits, BothTiersEndInTheSameStateAndWhatLiesThereRunsCompiled) {
  for (const auto& [label, address] :
       {std::pair{"Dispatch", 0x00849E}, {"Multiply", 0x0084A1}, {"AddProduct", 0x0084B2}})
    ASSERT_EQ(kCartridge.Label(label), static_cast<uint32_t>(address)) << label;
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrames, 2);
  EXPECT_NEAR(WramWord(kPasses), kTurns * (frames - 1), kTurns);
  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.99);
}

}  // namespace
