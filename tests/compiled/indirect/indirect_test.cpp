// The cartridge of indirect.s, whose code in banks $81-$87 jumps through pointers by the CPU's bank
// rules and times its loops by the beam, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"
#include "compiled/latched_beam.h"
#include "machine/pads/joypad.h"

namespace {

// Where indirect.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kWrong = 0x12, kLoops = 0x16, kStageCounts = 0x40,
                   kKindCounts = 0x48, kStateCounts = 0x50, kRomJumps = 0x54, kRomLongJumps = 0x56,
                   kFrameCounts = 0x58, kEdgeIndirect = 0x60, kEdgeAbsolute = 0x62,
                   kPushedSum = 0x64, kBeams = 0x80;

constexpr int kFrames = 90;
constexpr int kTurns = 128;  // of each timed loop

// Nothing, then A held.
uint32_t Pads(int frame) { return frame < kFrames / 2 ? 0 : kJoypadA; }

const OwnCartridge kCartridge{"indirect", kFrames, Pads};

// Master clocks from the latch before a timed loop to the latch after it.
int Elapsed(int pass) { return ElapsedBetweenLatches(kBeams + 8 * pass); }

// The CPU's clocks, on a line of which the beam spends 40 more in the refresh.
constexpr double OnTheBeam(int clocks) { return clocks * 1364.0 / 1324; }

// A byte of fast ROM takes 6 master clocks, one of work RAM 8, and a cycle inside the CPU 6.
constexpr int kFetch = 6, kRam = 8, kIdle = 6;
constexpr int kAbsolute = 3 * kFetch + kRam;                    // LDA or STA abs,X with 8-bit A
constexpr int kIndirectIndexed = 2 * kFetch + 2 * kRam + kRam;  // LDA or STA (dp),Y
constexpr int kModify = 3 * kFetch + kIdle + 2 * kRam;          // INC abs,X, besides the index's

// What one turn of each of the indexed loops costs beyond the empty loop's turn: an index takes a
// cycle to carry into the high byte, which only a read with an 8-bit index that stays in its page
// saves.
struct Pass {
  const char* name;
  int clocks;
};
constexpr std::array<Pass, 6> kIndexedPasses{{
    {"reads, 8-bit index, in the page", 2 * kAbsolute + kIndirectIndexed},
    {"reads, 8-bit index, over the page", 2 * kAbsolute + kIndirectIndexed + 3 * kIdle},
    {"reads, 16-bit index, in the page", 2 * kAbsolute + kIndirectIndexed + 3 * kIdle},
    {"reads, 16-bit index, over the page", 2 * kAbsolute + kIndirectIndexed + 3 * kIdle},
    {"writes, 8-bit index, in the page", 2 * kAbsolute + kIndirectIndexed + kModify + 4 * kIdle},
    {"writes, 8-bit index, over the page", 2 * kAbsolute + kIndirectIndexed + kModify + 4 * kIdle},
}};

// Two latches each side of a difference: a refresh more or less in each stretch, and a dot of six
// clocks.
constexpr double kTolerance = 100;

void ExpectCyclesByTheRules() {
  for (size_t pass = 0; pass < kIndexedPasses.size(); ++pass) {
    SCOPED_TRACE(kIndexedPasses[pass].name);
    EXPECT_NEAR(Elapsed(static_cast<int>(pass) + 1) - Elapsed(0),
                OnTheBeam(kTurns * kIndexedPasses[pass].clocks), kTolerance);
  }
  // dp, (dp), [dp], (dp),Y, [dp],Y, dp,X and (dp,X) each take a cycle more with the direct page
  // off a boundary.
  EXPECT_NEAR(Elapsed(8) - Elapsed(7), OnTheBeam(kTurns * 7 * kIdle), kTolerance);
}

TEST(Indirect, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2), loops = WramWord(kLoops);
  EXPECT_GE(loops, frames - 1);
  // Each jump took its pointer from the bank that the CPU reads it from, never from the other.
  EXPECT_EQ(WramWord(kWrong), 0);
  for (const uint32_t counts : {kStageCounts, kKindCounts}) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(testing::Message() << std::hex << counts + 2 * slot);
      EXPECT_NEAR(WramWord(counts + 2 * slot), loops / 4.0, 1);
    }
  }
  EXPECT_EQ(WramWord(kRomJumps), loops);
  EXPECT_EQ(WramWord(kRomLongJumps), loops);
  EXPECT_EQ(WramWord(kStateCounts) + WramWord(kStateCounts + 2), loops);
  EXPECT_NEAR(WramWord(kStateCounts + 2), kFrames / 2, 3) << "the state for A held";
  EXPECT_NEAR(WramWord(kFrameCounts), WramWord(kFrameCounts + 2), 1);
  EXPECT_EQ(WramWord(kFrameCounts) + WramWord(kFrameCounts + 2), frames);
  // The index carried both into bank $7F, and the pushed pointer led to the squares of 1 to 16.
  EXPECT_EQ(WramWord(kEdgeIndirect), 0x5A3C);
  EXPECT_EQ(WramWord(kEdgeAbsolute), 0x5A3C);
  EXPECT_EQ(WramWord(kPushedSum), 16 * 17 * 33 / 6);
  ExpectCyclesByTheRules();
  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9,
                                         [](const Outcome&) { ExpectCyclesByTheRules(); });
}

// Where each jump through a pointer lands, the code runs compiled: the tables' entries, the state
// that one of two constants stored in the vector picks, and what the pointers in ROM lead to.
TEST(Indirect, WhatThePointersLeadToRunsCompiled) {
  const InterpretedCounts interpreted = CountInterpreted([] { kCartridge.FromReset(false); });
  for (const char* label :
       {"StageOne", "StageFour", "KindWalker", "KindBoss", "StateIdle", "StateAttack", "RomJumped",
        "RomLongJumped", "FrameWorkEven", "FrameWorkOdd"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(interpreted.At(kCartridge.Label(label)), 0);
  }
}

}  // namespace
