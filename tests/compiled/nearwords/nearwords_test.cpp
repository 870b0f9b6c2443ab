// The cartridge of nearwords.s, whose handlers are reached through near words in ROM that it copies
// to vectors in work RAM, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where nearwords.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kCursor = 0x0E, kSteps = 0x1A, kWins = 0x1E, kFlees = 0x20,
                   kCasts = 0x2A, kItems = 0x32, kPicks = 0x34, kScore = 0x36, kSeen = 0x3C;

constexpr int kFrames = 120;

// Start leaves the title; on the field A opens the menu, where each action is picked in turn down
// to the last, which goes back to the field. The first battle is fought out, with a spell cast
// by Y; the second is fled by Select, held from
// then on. Right is held on the field throughout.
uint32_t Pads(int frame) {
  struct Press {
    int frame;
    uint32_t buttons;
  };
  constexpr Press kPresses[] = {{4, kJoypadStart}, {10, kJoypadA},  {14, kJoypadA},
                                {18, kJoypadDown}, {22, kJoypadA},  {26, kJoypadDown},
                                {30, kJoypadA},    {34, kJoypadUp}, {38, kJoypadDown},
                                {42, kJoypadDown}, {46, kJoypadA},  {72, kJoypadY}};
  for (const Press& press : kPresses)
    if (frame >= press.frame && frame < press.frame + 2) return press.buttons;
  return frame < 90 ? kJoypadRight : kJoypadRight | kJoypadSelect;
}

const OwnCartridge kCartridge{"nearwords", kFrames, Pads};

// Every state, action, command and spell ran, picked by the pad or by the turn; the compiled run
// went as the interpreted one.
TEST(NearWords, BothTiersEndInTheSameStateThroughTheVectors) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(WramWord(kFrame), kFrames - 2);
  EXPECT_EQ(WramWord(kSeen), 0xFFFF) << "a bit for each handler";
  EXPECT_EQ(WramWord(kPicks), 4);
  EXPECT_EQ(WramWord(kItems) & 0xFF, 1);
  EXPECT_EQ(WramWord(kCursor), 3);
  EXPECT_EQ(WramWord(kWins), 1);
  EXPECT_EQ(WramWord(kFlees) & 0xFF, 1);
  EXPECT_GE(WramWord(kCasts), 4);
  EXPECT_GT(WramWord(kSteps), 0);
  EXPECT_NE(WramWord(kScore), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// The main loop's wait on the NMI's flag goes round longer than compiled code makes passes of a
// wait on memory, so once a frame it is handed to the interpreter, which skips it after a pass or
// two. The slice that the frame's end begins in it, and the NMI's return into it, run compiled
// again.
TEST(NearWords, TheWaitHandedOverIsCompiledAgainInTheNextSlice) {
  const Outcome compiled = kCartridge.FromReset(false);
  EXPECT_LT(compiled.share.interp_insns, 8u * kFrames);
}

// Only near words in ROM lead to these, most of them right after a string, a palette or a table.
TEST(NearWords, EveryHandlerThatATableNamesIsCompiled) {
  kCartridge.ExpectRoutinesAt({"Title", "Field", "Menu", "Battle", "UseItem", "Magic", "Status",
                               "Exit", "Attack", "Defend", "Cast", "Flee", "Fire", "Ice", "Heal",
                               "Bolt"});
}

}  // namespace
