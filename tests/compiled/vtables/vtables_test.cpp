// The cartridge of vtables.s, whose C objects call their methods through their classes' tables
// of far pointers, and whose state machine, pad actions and clock hook are initialised data that
// the start-up code copies to work RAM, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where vtables.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kChecksum = 0x1C, kLoops = 0x1E, kUpdates = 0x20, kDraws = 0x26,
                   kHits = 0x28, kStates = 0x2E, kActions = 0x34, kTicks = 0x3C;
// Its objects: a far pointer to the class, then x, the phase and the hit points.
constexpr uint32_t kObjects = 0x0200, kObjectSize = 10, kX = 4, kHp = 8;

constexpr int kFrames = 120;

// Nothing, then A, then X, then both: each of the four actions in turn.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadA;
  if (frame < 90) return kJoypadX;
  return kJoypadA | kJoypadX;
}

const OwnCartridge kCartridge{"vtables", kFrames, Pads};

struct Spawned {
  int x;        // Where the constructor put it.
  int step;     // What an update adds to x.
  bool blinks;  // Or a step on every other update, the first among them.
  int hp_per_hit;
};

// The objects as main makes them: walker, flyer, blinker, twice over.
constexpr std::array<Spawned, 6> kSpawned{{
    {16, 1, false, 1},
    {240, -3, false, 0},
    {64, 1, true, 4},
    {200, 1, false, 1},
    {128, -3, false, 0},
    {32, 1, true, 4},
}};

TEST(MethodTables, BothTiersAgreeAndTheObjectsMovedAsReckoned) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int loops = WramWord(kLoops);
  EXPECT_GE(loops, kFrames - 3);
  EXPECT_LE(loops, WramWord(kFrame));

  // Each frame updates every object, draws them all on odd frames and hits them every eighth,
  // but for the flyers, whose class has no hit.
  const int hits = loops / 8;
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(WramWord(kUpdates + 2 * kind), 2 * loops);
    EXPECT_EQ(WramWord(kHits + 2 * kind), kind == 1 ? 0 : 2 * hits);
  }
  EXPECT_EQ(WramWord(kDraws), 6 * ((loops + 1) / 2));
  for (size_t i = 0; i < kSpawned.size(); ++i) {
    SCOPED_TRACE(i);
    const Spawned& object = kSpawned[i];
    const uint32_t at = kObjects + kObjectSize * static_cast<uint32_t>(i);
    const int x = object.x + (object.blinks ? (loops + 1) / 2 : object.step * loops);
    EXPECT_EQ(WramWord(at + kX), x & 0xFFFF);
    EXPECT_EQ(WramWord(at + kHp), 100 - object.hp_per_hit * hits);
  }

  // The state moves on every sixteenth frame handled, round the three.
  std::array<int, 3> states{};
  for (int loop = 1; loop <= loops; ++loop) ++states[(loop / 16) % 3];
  for (const int state : {0, 1, 2}) EXPECT_EQ(WramWord(kStates + 2 * state), states[state]);

  // A quarter of the frames, give or take one where the pad changed, for each action.
  int actions = 0;
  for (const int action : {0, 1, 2, 3}) {
    SCOPED_TRACE(action);
    EXPECT_GE(WramWord(kActions + 2 * action), 27);
    actions += WramWord(kActions + 2 * action);
  }
  EXPECT_EQ(actions, loops);
  EXPECT_EQ(WramWord(kTicks), loops);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);
}

// Only the classes in ROM and the initialised data in work RAM lead to these.
TEST(MethodTables, EveryMethodAndHandlerHasARoutine) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"WalkerUpdate", "WalkerDraw", "WalkerHit", "FlyerUpdate", "FlyerDraw", "BlinkerUpdate",
       "BlinkerDraw", "BlinkerHit", "StateTitle", "StatePlay", "StateOver", "ActionIdle",
       "ActionFire", "ActionJump", "ActionDash", "ClockTick", "Vblank"});
}

}  // namespace
