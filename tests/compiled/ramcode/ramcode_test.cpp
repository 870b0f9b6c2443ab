// The cartridge of ramcode.s, whose interrupt handlers are reached through jumps that it writes to
// work RAM, and whose main loop calls a routine that it copied there, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where ramcode.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x04, kScore = 0x06, kScene = 0x0C, kPlayNmis = 0x0E,
                   kTitleIrqs = 0x10, kPlayIrqs = 0x12, kMoves = 0x14, kIrqsInRam = 0x16,
                   kRecent = 0x20;

constexpr int kFrames = 90;
constexpr int kTitleFrames = 40, kObjects = 8;
// Its points by the frame, which the main loop writes into the routine in work RAM.
constexpr std::array<uint16_t, 8> kPoints = {0x10, 0x25, 0x05, 0x50, 0x15, 0x30, 0x00, 0x75};

// A and B by turns, in both scenes.
uint32_t Pads(int frame) { return frame / 15 % 2 ? kJoypadA : kJoypadB; }

const OwnCartridge kCartridge{"ramcode", kFrames, Pads};

bool IsBcd(uint8_t byte) { return (byte & 0x0F) <= 9 && byte >> 4 <= 9; }

// The scene changes its handlers by writing the jumps again, the main loop patches the routine in
// work RAM every frame, and some IRQs come while that routine runs: the tiers still agree, also
// when each skipped wait is checked, and what the vectors and the routine lead to in ROM, the
// handlers and the routines that it calls back or jumps back to, never runs interpreted.
TEST(RamCode, BothTiersEndInTheSameStateAndTheRomThatRamLeadsToRunsCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kScene), 1);
  EXPECT_GE(WramWord(kTitleIrqs), kTitleFrames - 2);
  EXPECT_GE(WramWord(kPlayNmis), frames - kTitleFrames - 1);
  EXPECT_GE(WramWord(kPlayIrqs), WramWord(kPlayNmis));
  EXPECT_GT(WramWord(kIrqsInRam), 0);
  EXPECT_GE(WramWord(kMoves), kObjects * (frames - 2));
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  for (size_t slot = 0; slot < kPoints.size(); ++slot)
    EXPECT_EQ(WramWord(kRecent + 2 * slot), kPoints[slot]) << "what the patched load loaded";
  for (uint32_t digits = kScore; digits < kScore + 3; ++digits)
    EXPECT_TRUE(IsBcd(g_ram[digits])) << std::hex << int{g_ram[digits]};
  EXPECT_NE(WramWord(kScore), 0);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  const uint32_t from = kCartridge.Label("ScaleAward"), to = kCartridge.Label("__RAMCODE_LOAD__");
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "plain");
    Outcome compiled;
    const InterpretedCounts counts =
        CountInterpreted([&] { compiled = kCartridge.FromReset(false, verify); });
    EXPECT_EQ(compiled.history, interpreted.history);
    EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
    EXPECT_EQ(counts.Within(from, to), 0u);
  }
}

// No call or jump of the ROM's own routines leads to these: the handlers are reached through the
// jumps in work RAM, whose addresses the ROM only loads and stores, and the rest from the routine
// copied there, one of them through the call that the play scene patches.
TEST(RamCode, WhatOnlyWorkRamLeadsToIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"TitleNmi", "PlayNmi", "TitleIrq", "PlayIrq",
                                             "ScaleAward", "MoveObject", "WorldDone", "AddBonus"});
}

}  // namespace
