// The cartridge of bytetables.s, written by hand with an 8-bit accumulator, which reads its tables
// of near and long handler addresses a byte at a time, from reset in both tiers.
#include <gtest/gtest.h>

#include <utility>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where bytetables.s keeps its results in work RAM, all of them bytes but the score.
constexpr uint32_t kState = 0x16, kStateRuns = 0x20, kKinds = 0x24, kWaves = 0x29, kShown = 0x2B,
                   kHidden = 0x2C, kLoops = 0x2D, kGames = 0x2E, kMoves = 0x2F, kWaveRuns = 0x30,
                   kScore = 0x32, kEnemyX = 0x108, kEnemyY = 0x110;
constexpr int kTitle = 0, kPlay = 1, kPause = 2, kOver = 3;
constexpr int kPlayFrames = 40, kOverFrames = 16;

constexpr int kFrames = 120;

// Start: to play, to the pause, back to play, which ends in a game over and the title; and to
// play again from there.
uint32_t Pads(int frame) {
  for (const int from : {10, 30, 45, 100})
    if (frame >= from && frame < from + 3) return kJoypadStart;
  return 0;
}

const OwnCartridge kCartridge{"bytetables", kFrames, Pads};

int Byte(uint32_t at, int index = 0) { return WramWord(at + index) & 0xFF; }

// The waves of a game whose enemies moved `moves` times: one every eighth frame from its first,
// the left first and the right next by turns.
std::pair<int, int> WavesOf(int moves) {
  const int waves = (moves + 7) / 8;
  return {(waves + 1) / 2, waves / 2};
}

// Every state came round through the table of states, each enemy moved by its kind's behaviour,
// both waves came and the pause's sign blinked; what the game computed matches, and the compiled
// run went as the interpreted one.
TEST(ByteTables, BothTiersEndInTheSameStateThroughTablesReadByteByByte) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(Byte(kLoops), kFrames - 2);
  EXPECT_EQ(Byte(kStateRuns, kTitle) + Byte(kStateRuns, kPlay) + Byte(kStateRuns, kPause) +
                Byte(kStateRuns, kOver),
            Byte(kLoops));
  EXPECT_EQ(Byte(kState), kPlay) << "playing again at the end";
  EXPECT_EQ(Byte(kGames), 2);
  EXPECT_EQ(Byte(kStateRuns, kOver), kOverFrames);
  // Paused once and resumed once; each frame in between shows or hides the sign.
  EXPECT_EQ(Byte(kShown) + Byte(kHidden) + 1, Byte(kStateRuns, kPause));
  EXPECT_GT(Byte(kShown), 0);
  EXPECT_GT(Byte(kHidden), 0);

  // The first game played out, the second goes on.
  const int moves = Byte(kMoves);
  ASSERT_GT(moves, kPlayFrames);
  EXPECT_EQ(Byte(kStateRuns, kPlay), moves + 1) << "and the frame that paused";
  const auto [first_left, first_right] = WavesOf(kPlayFrames);
  const auto [then_left, then_right] = WavesOf(moves - kPlayFrames);
  const int left = first_left + then_left, right = first_right + then_right;
  EXPECT_EQ(Byte(kWaves, 0), left);
  EXPECT_EQ(Byte(kWaves, 1), right);
  EXPECT_EQ(Byte(kWaveRuns), left + right);

  // Two walkers, a hopper, a flyer, a sleeper and the boss, from where they were spawned.
  for (const auto& [kind, each] : {std::pair{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}})
    EXPECT_EQ(Byte(kKinds, kind), each * moves) << "kind " << kind;
  const struct {
    int slot, x, y;
  } positions[] = {{0, moves, 0}, {1, 16, 8 + 2 * moves}, {2, 32 - moves, 16 + moves}, {3, 48, 24},
                   {4, 64, 32},   {5, 80 + moves, 40}};
  for (const auto& [slot, x, y] : positions) {
    EXPECT_EQ(Byte(kEnemyX, slot), x & 0xFF) << "slot " << slot;
    EXPECT_EQ(Byte(kEnemyY, slot), y & 0xFF) << "slot " << slot;
  }
  EXPECT_EQ(WramWord(kScore), 3 * moves + 10 * left + 100 * right);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the tables read a byte at a time, or the one read as a word and its bank, lead to these.
TEST(ByteTables, EveryHandlerInATableReadByteByByteIsCompiled) {
  kCartridge.ExpectRoutinesAt({"TitleState", "PlayState", "PauseState", "OverState", "ShowSign",
                               "HideSign", "Walker", "Hopper", "Flyer", "Sleeper", "Boss",
                               "WaveLeft", "WaveRight"});
}

}  // namespace
