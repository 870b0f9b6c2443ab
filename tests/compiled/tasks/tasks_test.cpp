// The cartridge of tasks.s, whose enemies are cooperative tasks that switch stacks when they yield,
// from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where tasks.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kPad = 0x204, kSum = 0x206, kSeconds = 0x20E, kRespawns = 0x210,
                   kTurns = 0x212, kCutIn = 0x21C;

constexpr int kFrames = 400;

const OwnCartridge kCartridge{"tasks", kFrames, HalfAndHalf(kFrames, kJoypadB, kJoypadA)};

// Every task went round, the clock task cut into the walker every second and the spinner was
// started again every third; the compiled run, whose frames the yields leave on the host's side
// while the guest runs on other stacks, ends as the interpreted one did, also when each skipped
// wait is checked.
TEST(Tasks, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_NE(WramWord(kSum), 0);
  // The main loop yields once a frame, a round of turns; the walker goes round in three turns,
  // the chaser in six, the spinner four times in nine, less where it was started again. A search
  // before each second takes a few frames.
  const int rounds = WramWord(kTurns);
  EXPECT_GE(rounds, frames - 8 * frames / 60);
  EXPECT_NEAR(WramWord(kTurns + 2), rounds / 3, 1);
  EXPECT_NEAR(WramWord(kTurns + 4), rounds / 6, 1);
  EXPECT_NEAR(WramWord(kTurns + 6), rounds * 4 / 9, 4);
  EXPECT_EQ(WramWord(kSeconds), frames / 60);
  EXPECT_EQ(WramWord(kCutIn), WramWord(kSeconds));
  EXPECT_EQ(WramWord(kRespawns), WramWord(kSeconds) / 3);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);

  // The bodies of the walker and of the spinner, which only the stacks laid out for them lead
  // to, ran compiled after every switch into them, and the switch itself ran compiled up to the
  // return into them, also where the flags that it pulled changed the widths.
  const InterpretedCounts counts = CountInterpreted([&] { kCartridge.FromReset(false); });
  for (const char* label : {"WalkerScript", "Spinning", "IntoTask"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(counts.At(kCartridge.Label(label)), 0);
  }
}

// Nothing calls the tasks' bodies, nor returns from them: a word in ROM points at each, after the
// code before it ends, and each goes round for ever.
TEST(Tasks, TheBodiesOfTasksAreCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"WalkerScript", "SpinnerScript"});
}

}  // namespace
