// The cartridge of dmacode.s, which unpacks routines into work RAM by DMA through the work-RAM
// port, runs them every frame, and copies another over the first when the scene changes, from reset
// in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "execution/bridge/bridge.h"
#include "machine/pads/joypad.h"

namespace {

// Where dmacode.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kScene = 0x06, kTitleRuns = 0x08, kPlayRuns = 0x0A,
                   kLowRuns = 0x0C, kCheck = 0x0E, kScore = 0x10, kSteps = 0x12;
constexpr uint32_t kHot = 0x8000, kLow = 0x1800;

constexpr int kFrames = 90, kTitleFrames = 45, kObjects = 8;

// A and B by turns, in both scenes, and none at first.
uint32_t Pads(int frame) {
  if (frame < 10) return 0;
  return frame / 12 % 2 ? kJoypadA : kJoypadB;
}

const OwnCartridge kCartridge{"dmacode", kFrames, Pads};

// The bytes of a routine in ROM, the image's first bank, against what work RAM holds at `ram`.
bool RamHolds(uint32_t load, uint32_t size, uint32_t ram) {
  const ByteArray image = ReadFileBytes(BuildPath("tests/compiled/dmacode.sfc")).value();
  for (uint32_t i = 0; i < size; ++i)
    if (g_ram[ram + i] != image[(load & 0x7FFF) + i]) return false;
  return true;
}

// The routines land where the DMA sends them, the play scene's over the title's, and each frame
// calls both: the tiers agree, also when each skipped wait is checked, though the same call runs
// other bytes after the scene changes. Work RAM runs interpreted, about a third of the cycles;
// what it calls back in ROM, and the rest, runs compiled.
TEST(DmaCode, BothTiersAgreeWhenTheRoutineInWorkRamIsReplaced) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kScene), 1);
  const int title = WramWord(kTitleRuns), play = WramWord(kPlayRuns);
  EXPECT_GE(title, kTitleFrames - 2);
  EXPECT_GE(play, frames - kTitleFrames - 2);
  EXPECT_EQ(WramWord(kLowRuns), title + play);
  EXPECT_GT(WramWord(kSteps), kObjects * play) << "the title's routine stepped no object";
  EXPECT_LT(WramWord(kSteps), kObjects * (title + play)) << "A held none still";
  EXPECT_NE(WramWord(kScore), 0);
  EXPECT_NE(WramWord(kCheck), 0);
  EXPECT_TRUE(RamHolds(kCartridge.Label("__PLAY_LOAD__"), kCartridge.Label("__PLAY_SIZE__"), kHot));
  EXPECT_TRUE(
      RamHolds(kCartridge.Label("__LOWCODE_LOAD__"), kCartridge.Label("__LOWCODE_SIZE__"), kLow));

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.6);
}

// What the routines in work RAM call back in ROM is compiled, though no code in ROM calls it.
TEST(DmaCode, WhatWorkRamCallsBackIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"StepObject", "MixCheck"});
}

}  // namespace
