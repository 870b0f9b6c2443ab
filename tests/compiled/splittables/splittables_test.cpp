// The cartridge of splittables.s, which keeps its tables of handlers as low and high halves and
// checks the index in its dispatchers before it executes the pointer after their call, from reset
// in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/button_rounds.h"
#include "compiled/from_reset.h"

namespace {

// Where splittables.s keeps its results in work RAM, all of them bytes.
constexpr uint32_t kFrame = 0x00, kMode = 0x08, kLoops = 0x1F, kTitleSteps = 0x23,
                   kEffectRuns = 0x24, kDropRuns = 0x25, kModeRuns = 0x30, kActions = 0x34,
                   kNoAction = 0x3C, kKinds = 0x40, kEffects = 0x45, kDrops = 0x49, kNoDrop = 0x4C,
                   kCommands = 0x4D, kPauseShown = 0x52, kPauseHidden = 0x53;
constexpr int kTitle = 0, kPlay = 1, kPause = 2, kOver = 3;
constexpr int kActionCount = 8;  // The buttons after them have none.

constexpr int kFrames = 120;

using button_rounds::Pads;

const OwnCartridge kCartridge{"splittables", kFrames, Pads};

int Byte(uint32_t at, int index = 0) { return WramWord(at + index) & 0xFF; }

int Sum(uint32_t at, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += Byte(at, i);
  return sum;
}

// Every mode came round and each enemy's behaviour ran for each play frame; each press of a button
// with an action ran it and the others none; the title's commands, the effects and the drops,
// default ones too, each came in; the compiled run went the same way.
TEST(SplitTables, BothTiersEndInTheSameStateThroughHalvesAndCheckedDispatchers) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(Byte(kFrame), kFrames - 2);
  const std::array<int, kJoypadButtonCount> presses = button_rounds::Presses(kFrames);
  int without_action = 0;
  for (int button = 0; button < kJoypadButtonCount; ++button) {
    if (button >= kActionCount)
      without_action += presses[button];
    else
      EXPECT_EQ(Byte(kActions, button), presses[button]) << "button " << button;
  }
  EXPECT_EQ(Byte(kNoAction), without_action);
  EXPECT_GT(without_action, 0);

  const int play = Byte(kModeRuns, kPlay), pause = Byte(kModeRuns, kPause);
  EXPECT_EQ(Sum(kModeRuns, 4), Byte(kLoops));
  EXPECT_GE(Byte(kModeRuns, kOver), 16);
  EXPECT_EQ(Byte(kMode), kPlay) << "again, after the game was over";
  EXPECT_GT(Byte(kModeRuns, kTitle), 0);
  EXPECT_EQ(Byte(kPauseShown) + Byte(kPauseHidden), pause);
  EXPECT_GT(Byte(kPauseShown), 0);
  EXPECT_GT(Byte(kPauseHidden), 0);
  // Two enemies are turrets, one each of the other kinds.
  for (const auto& [kind, each] : {std::pair{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 1}})
    EXPECT_EQ(Byte(kKinds, kind), each * play) << "kind " << kind;

  EXPECT_EQ(Sum(kCommands, 5), Byte(kTitleSteps));
  EXPECT_EQ(Sum(kEffects, 4), Byte(kEffectRuns));
  EXPECT_EQ(Sum(kDrops, 3) + Byte(kNoDrop), Byte(kDropRuns));
  for (const auto& [at, count] : {std::pair{kCommands, 5}, {kEffects, 4}, {kDrops, 3}})
    for (int i = 0; i < count; ++i) EXPECT_GT(Byte(at, i), 0) << "at " << at << ", " << i;
  EXPECT_GT(Byte(kNoDrop), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the tables of halves and the tables after the checked dispatchers' calls lead to these,
// many of which lie right after a table or a string. (The shared commands are not here: a word in
// ROM that points just past a return leads to the table before them, whose bytes decode as code
// running into them, so they are compiled as labels of that routine.)
TEST(SplitTables, EveryHandlerInATableOfHalvesOrAfterACheckedCallIsCompiled) {
  kCartridge.ExpectRoutinesAt(
      {"TitleMode",   "PlayMode",    "PauseMode", "OverMode",    "PressB",      "PressY",
       "PressSelect", "PressStart",  "PressUp",   "PressDown",   "PressLeft",   "PressRight",
       "TitleBlink",  "TitleScroll", "TitleWait", "EffectShake", "EffectFlash", "EffectSound",
       "EffectSlow",  "DropCoin",    "DropGem",   "DropLife",    "Drifter",     "Diver",
       "Spinner",     "Turret",      "Chaser"});
}

}  // namespace
