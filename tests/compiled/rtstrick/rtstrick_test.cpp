// The cartridge of rtstrick.s, which picks its handlers by pushing an address from a table and
// returning to it and keeps its score in decimal, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where rtstrick.s keeps its results in work RAM.
constexpr uint32_t kScore = 0x08, kScoreHigh = 0x0A, kBest = 0x0C, kTime = 0x10, kCombo = 0x12,
                   kBoss = 0x14, kPlayed = 0x16, kBootStack = 0x1F, kVisits = 0x20, kGames = 0x40;
constexpr int kHandlers = 15;

constexpr int kFrames = 90;

// Start twice, and between them Right, then Right and A, then A.
uint32_t Pads(int frame) {
  if ((frame >= 6 && frame < 9) || (frame >= 70 && frame < 74)) return kJoypadStart;
  if (frame < 20) return kJoypadRight;
  if (frame < 40) return kJoypadRight | kJoypadA;
  return kJoypadA;
}

const OwnCartridge kCartridge{"rtstrick", kFrames, Pads};

uint32_t WramByte(uint32_t at) { return WramWord(at) & 0xFF; }

bool IsDecimal(uint32_t value, int digits) {
  for (int digit = 0; digit < digits; ++digit, value >>= 4)
    if ((value & 0xF) > 9) return false;
  return true;
}

TEST(ReturnToTable, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The boot's subroutine ran in emulation mode, its return address in page 1.
  EXPECT_EQ(WramByte(kBootStack), 0xFD);
  EXPECT_EQ(WramWord(kGames), 2);
  for (int handler = 0; handler < kHandlers; ++handler)
    EXPECT_GT(WramWord(kVisits + 2 * handler), 0) << "handler " << handler << " never ran";
  // Every figure was worked out in decimal, and the carries went across the digits.
  EXPECT_TRUE(IsDecimal(WramWord(kScore), 4)) << std::hex << WramWord(kScore);
  EXPECT_TRUE(IsDecimal(WramWord(kBest) | WramWord(kBest + 2) << 16, 8));
  EXPECT_GT(WramWord(kBest), 0x1000u) << "the score carried into no higher digit";
  for (const uint32_t at : {kTime, kCombo})
    EXPECT_TRUE(IsDecimal(WramByte(at), 2)) << std::hex << at << ": " << WramByte(at);
  for (const uint32_t at : {kScoreHigh, kBoss, kPlayed})
    EXPECT_TRUE(IsDecimal(WramWord(at), 4)) << std::hex << at << ": " << WramWord(at);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// No instruction names these: each is reached only by a return to an address that a table in ROM
// holds less one, in words, in halves, or in long words whose bank is pushed first.
TEST(ReturnToTable, HandlersThatOnlyTablesReachAreCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"Title", "Playing", "GameOver", "Lurk", "Walk", "Hop",
                                             "Charge", "Burst", "Wave", "Bonus", "Calm", "Rally",
                                             "Flash", "Shake", "Fade"});
}

// The interpreter runs the boot, in emulation mode, and nothing after it: not the handler that a
// return through a table leads to under widths that other code there was read with, nor the NMI
// handler's PLP and RTI after it has stopped at a deadline while it waits for the pads.
TEST(ReturnToTable, AfterTheBootNothingRunsInterpreted) {
  const Outcome shorter = kCartridge.RunFor(kFrames * 2 / 3, false);
  const Outcome compiled = kCartridge.FromReset(false);
  EXPECT_GT(shorter.share.interp_cycles, 0u);
  EXPECT_EQ(compiled.share.interp_cycles, shorter.share.interp_cycles);
}

}  // namespace
