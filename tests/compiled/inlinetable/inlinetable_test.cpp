// The cartridge of inlinetable.s, which picks its code from tables of addresses written right after
// the calls to its dispatchers, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/button_rounds.h"
#include "compiled/from_reset.h"

namespace {

// Where inlinetable.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kMode = 0x0A, kLoops = 0x20, kModeRuns = 0x30, kPauseShown = 0x38,
                   kPauseHidden = 0x3A, kActions = 0x40, kKinds = 0x60, kStates = 0x70;
constexpr int kTitle = 0, kPlay = 1, kPause = 2, kOver = 3;

constexpr int kFrames = 120;

using button_rounds::Pads;

const OwnCartridge kCartridge{"inlinetable", kFrames, Pads};

int Word(uint32_t at, int index = 0) { return WramWord(at + 2 * index); }

// Every mode came round, each enemy's behaviour ran for each play frame and the walkers' states for
// each of theirs, and each press called its button's action; the compiled run went the same way.
TEST(InlineTable, BothTiersEndInTheSameStateThroughTheTablesAfterTheCalls) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(Word(kFrame), kFrames - 2);
  const std::array<int, kJoypadButtonCount> presses = button_rounds::Presses(kFrames);
  for (int button = 0; button < kJoypadButtonCount; ++button)
    EXPECT_EQ(Word(kActions, button), presses[button]) << "button " << button;

  const int play = Word(kModeRuns, kPlay), pause = Word(kModeRuns, kPause);
  EXPECT_EQ(Word(kModeRuns, kTitle) + play + pause + Word(kModeRuns, kOver), Word(kLoops));
  EXPECT_GE(Word(kModeRuns, kOver), 16);
  EXPECT_EQ(Word(kMode), kPlay) << "again, after the game was over";
  EXPECT_EQ(Word(kPauseShown) + Word(kPauseHidden), pause);
  EXPECT_GT(Word(kPauseShown), 0);
  EXPECT_GT(Word(kPauseHidden), 0);
  // Two enemies are walkers and two shooters, one each of the other kinds.
  for (const auto& [kind, each] : {std::pair{0, 2}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 1}})
    EXPECT_EQ(Word(kKinds, kind), each * play) << "kind " << kind;
  EXPECT_EQ(Word(kStates, 0) + Word(kStates, 1) + Word(kStates, 2), Word(kKinds, 0));
  EXPECT_GT(Word(kStates, 2), 0) << "the walkers turned";

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the tables after the calls lead to these, in all three banks, several of them right after a
// table or other data.
TEST(InlineTable, EveryHandlerInATableAfterACallIsCompiled) {
  kCartridge.ExpectRoutinesAt({"TitleMode", "PlayMode",  "PauseMode",   "OverMode",   "PauseShow",
                               "PauseHide", "Walker",    "Flyer",       "Jumper",     "Shooter",
                               "Chaser",    "Bouncer",   "WalkIdle",    "WalkStep",   "WalkTurn",
                               "PressB",    "PressY",    "PressSelect", "PressStart", "PressUp",
                               "PressDown", "PressLeft", "PressRight",  "PressA",     "PressX",
                               "PressL",    "PressR"});
}

}  // namespace
