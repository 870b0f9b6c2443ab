// The cartridge of rasterbars.s, whose timer IRQ comes twice on every line and wakes its WAI while
// HDMA runs, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"

namespace {

// Where rasterbars.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kInField = 0x04;

constexpr int kFrames = 20;

const OwnCartridge kCartridge{"rasterbars", kFrames};

// Two IRQs on each of a field's 262 lines, each ending a WAI, however many passes the field takes.
TEST(RasterBars, EveryLineHasBothIrqsInBothTiers) {
  const Outcome interpreted = kCartridge.FromReset(true);
  kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kInField), 2 * 262);

  kCartridge.ExpectCompiledAsInterpreted(
      interpreted, 0.5, [](const Outcome&) { EXPECT_EQ(WramWord(kInField), 2 * 262); });
}

}  // namespace
