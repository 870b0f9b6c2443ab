// The cartridge of vblank.s, whose frame clock is a V-IRQ that ends its WAI, and which turns NMI on
// three times in each vertical blank, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"

namespace {

// Where vblank.s keeps its results in work RAM.
constexpr uint32_t kWakes = 0x00, kIrqs = 0x02, kNmis = 0x04, kWrong = 0x06;

constexpr int kFrames = 30;

const OwnCartridge kCartridge{"vblank", kFrames};

// It wakes once a field, on the line of its IRQ, after the fields that its loading took. Each write
// that turns NMI on while the flag is still set brings an NMI, in the main loop and in the IRQ's
// handler alike.
TEST(Vblank, EachWriteThatTurnsNmiOnInVerticalBlankBringsOne) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int wakes = WramWord(kWakes);
  EXPECT_GE(wakes, kFrames - 5);
  EXPECT_EQ(WramWord(kIrqs), wakes);
  EXPECT_EQ(WramWord(kNmis), 3 * wakes);
  EXPECT_EQ(WramWord(kWrong), 0);
  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.5);
}

}  // namespace
