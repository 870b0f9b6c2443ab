// The cartridge of scenes.s, whose scenes and enemy kinds are records in ROM with long pointers to
// their handlers, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where scenes.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kScene = 0x08, kSwitches = 0x2C, kPadSwitches = 0x2E,
                   kInits = 0x30, kSteps = 0x32, kVblanks = 0x34, kScore = 0x3C, kDefeated = 0x3E;

constexpr int kFrames = 120;

// Start is held for a few frames at a time, three times; the scenes' timers move on in between.
uint32_t Pads(int frame) {
  for (const int pressed : {12, 50, 96})
    if (frame >= pressed && frame < pressed + 3) return kJoypadStart;
  return kJoypadRight;
}

const OwnCartridge kCartridge{"scenes", kFrames, Pads};

// Every scene came round, by Start and by its timer, and its handlers ran from its record; the
// compiled run went as the interpreted one.
TEST(Scenes, BothTiersEndInTheSameStateThroughTheRecords) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kPadSwitches), 3);
  EXPECT_GE(WramWord(kSwitches), 5) << "by the timers too";
  EXPECT_EQ(WramWord(kInits), WramWord(kSwitches) + 1);
  EXPECT_GE(WramWord(kSteps), frames - 2);
  EXPECT_GE(WramWord(kVblanks), frames - 2);
  EXPECT_LT(WramWord(kScene), 4);
  EXPECT_GT(WramWord(kDefeated), 0);
  EXPECT_NE(WramWord(kScore), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the records lead to these, several of them right after a table or a string.
TEST(Scenes, EveryHandlerThatARecordNamesIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"TitleInit", "TitleStep", "TitleVblank", "FieldInit",
                                             "FieldStep", "FieldVblank", "CaveInit", "CaveStep",
                                             "CaveVblank", "TowerInit", "Walk", "Fly", "Hop"});
}

}  // namespace
