// The cartridge of redirect.s, whose interrupt handlers send the code they interrupted elsewhere,
// with other flags and widths, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where redirect.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kRestarts = 0x202, kFresh = 0x204, kKept = 0x206,
                   kFreshS = 0x208, kKeptS = 0x20A, kIrqs = 0x20C, kCarries = 0x20E,
                   kOverflows = 0x210, kNarrowed = 0x212, kServices = 0x21E, kSounds = 0x220,
                   kSpawns = 0x222, kMarks = 0x224, kSteps = 0x226, kLagged = 0x23A,
                   kFreshBusy = 0x23C;

constexpr int kFrames = 120;
constexpr uint32_t kResetCombo = kJoypadL | kJoypadR | kJoypadStart | kJoypadSelect;

// The reset combination, held three times for a few frames, each time once the frames lag.
constexpr int kHolds[][2] = {{31, 35}, {64, 67}, {101, 105}};

uint32_t Pads(int frame) {
  for (const auto& hold : kHolds)
    if (frame >= hold[0] && frame < hold[1]) return kResetCombo;
  return frame % 7 == 0 ? kJoypadL | kJoypadR : 0u;  // Most of it, which restarts nothing.
}

const OwnCartridge kCartridge{"redirect", kFrames, Pads};

TEST(Redirect, BothTiersGoWhereTheHandlersSendThem) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  // A restart on a fresh stack for each hold of the combination, and others on the old stack for
  // the lag, each entered where the handler sent it.
  EXPECT_EQ(WramWord(kFresh), std::size(kHolds));
  EXPECT_GE(WramWord(kKept), 1);
  EXPECT_EQ(WramWord(kRestarts), WramWord(kFresh) + WramWord(kKept));
  EXPECT_GE(WramWord(kFreshBusy), 1) << "no hold cut a frame short";
  EXPECT_GE(WramWord(kLagged), frames / 4) << "few NMIs came in the middle of a frame's work";
  EXPECT_EQ(WramWord(kFreshS), 0x1FFF);
  EXPECT_LT(WramWord(kKeptS), 0x1FFF - 4) << "the lag's restart had no stack left under it";
  // Each frame's two slices end by the flags that the IRQ handed back, and one tally was narrowed.
  EXPECT_GE(WramWord(kIrqs), 2 * frames);
  EXPECT_GE(WramWord(kCarries), frames / 2);
  EXPECT_GE(WramWord(kOverflows), frames / 2);
  EXPECT_EQ(WramWord(kNarrowed), 1);
  // Three services a frame past none, one and two bytes, and a breakpoint stepped back over.
  const int ran = WramWord(kMarks);
  EXPECT_GE(ran, frames / 2);
  EXPECT_EQ(WramWord(kSteps), ran);
  EXPECT_GE(WramWord(kServices), 3 * ran - 3);
  EXPECT_EQ(WramWord(kSounds) % 5, 0);
  EXPECT_EQ(WramWord(kSpawns) % 0x0102, 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

}  // namespace
