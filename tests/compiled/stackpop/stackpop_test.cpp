// The cartridge of stackpop.s, whose routines return past their callers, to addresses pushed by
// hand, and to their own bodies again, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where stackpop.s keeps its results in work RAM.
constexpr uint32_t kState = 0x08, kGames = 0x0C, kLate = 0x0E, kRounds = 0x10, kPlayerX = 0x14,
                   kMoves = 0x16, kBlocked = 0x18, kStill = 0x1A, kSearched = 0x1C, kFound = 0x1E,
                   kGiveUps = 0x20, kHazards = 0x22, kSafe = 0x24, kBurns = 0x26, kStepped = 0x28,
                   kTurned = 0x2A, kGlow = 0x2C, kWeight = 0x2E, kShades = 0x30, kTallies = 0x32,
                   kPlaces = 0x200;
constexpr uint32_t kColumns = 28, kEdge = 0xE0, kEnemies = 8;

constexpr int kFrames = 90;

// Right, then Left, then nothing; Start twice, the second time after the first game is over.
uint32_t Pads(int frame) {
  const uint32_t start =
      (frame >= 6 && frame < 9) || (frame >= 70 && frame < 74) ? kJoypadStart : 0;
  if (frame < 30) return start | kJoypadRight;
  if (frame < 60) return start | kJoypadLeft;
  return start;
}

const OwnCartridge kCartridge{"stackpop", kFrames, Pads};

uint16_t Word(uint32_t at) { return static_cast<uint16_t>(WramWord(at)); }

// The words from kRounds on as they stood after the last whole frame's rounds, which the cartridge
// copies to kShown for its status bar.
constexpr uint32_t kShown = 0x40;
uint16_t Shown(uint32_t at) { return Word(kShown + at - kRounds); }

TEST(ReturnsElsewhere, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const uint16_t rounds = Shown(kRounds);
  ASSERT_GT(rounds, 20 * (kFrames - 4));
  // Each round's step was taken, given up at a wall, or not asked for; a step given up left the
  // player inside the walls.
  EXPECT_EQ(Shown(kMoves) + Shown(kBlocked) + Shown(kStill), rounds);
  EXPECT_GT(Shown(kBlocked), 1000u);
  EXPECT_LT(Shown(kPlayerX), kColumns);
  // Every fourth search was given up from two calls down, and went on after the search's own call.
  EXPECT_EQ(Shown(kGiveUps), rounds / 4);
  EXPECT_EQ(Shown(kFound) + Shown(kGiveUps), rounds);
  EXPECT_EQ(Shown(kSearched), rounds);
  // Every eighth hazard's turn was cut short from a far call down.
  EXPECT_EQ(Shown(kBurns), rounds / 8);
  EXPECT_EQ(Shown(kSafe) + Shown(kBurns), rounds);
  EXPECT_EQ(Shown(kHazards), rounds);
  // The loop's body ran once for each enemy each round, and an edge ended it early.
  EXPECT_EQ(static_cast<uint16_t>(Shown(kStepped) + Shown(kTurned)),
            static_cast<uint16_t>(kEnemies * rounds));
  EXPECT_GT(Shown(kTurned), 0u);
  for (uint32_t enemy = 0; enemy < kEnemies; ++enemy)
    EXPECT_LT(WramWord(kPlaces + enemy) & 0xFF, kEdge) << "enemy " << enemy;
  // The body after Twice ran twice; the routines reached by hand each ran as often as called.
  EXPECT_EQ(Shown(kGlow), static_cast<uint16_t>(6 * rounds));
  EXPECT_EQ(Shown(kWeight), static_cast<uint16_t>((5 + 5 + 7) * rounds));
  EXPECT_EQ(Shown(kShades), static_cast<uint16_t>(2 * rounds));
  EXPECT_EQ(Shown(kTallies), static_cast<uint16_t>(3 * rounds));
  // The state machine went through a whole game and into the second.
  EXPECT_EQ(Word(kGames), 2u);
  EXPECT_EQ(Word(kState), 1u);
  // On some frames the NMI came into the rounds, on others the main loop waited for it.
  EXPECT_GT(Word(kLate), 10u);
  EXPECT_LT(Word(kLate), kFrames - 10u);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.99);
}

// Each of these is reached by a call made by hand, a return swapped for another, or a return to an
// address pushed by PER or PEA: each has a routine. (Weigh, reached by a jump within its bank,
// runs as a part of its caller.)
TEST(ReturnsElsewhere, EntriesReachedByHandAreCompiled) {
  kCartridge.ExpectRoutinesAt({"FarWeigh", "Shade", "Tally", "Title", "Play", "Over", "WeighedNear",
                               "WeighedAgain", "WeighedFar", "Shaded"});
}

}  // namespace
