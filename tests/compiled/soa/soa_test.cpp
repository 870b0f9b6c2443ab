// The cartridge of soa.s, whose objects are arrays of fields by slot and whose handlers are stored
// in them by halves, from reset in both tiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where soa.s keeps its results in work RAM.
constexpr uint32_t kPasses = 0x18, kSpawned = 0x1A, kCounts = 0x40;
constexpr uint32_t kObjCount = 12, kObjX = 0x0300 + 5 * kObjCount, kObjY = kObjX + kObjCount;

// Its handlers' counters, in the order of soa.s.
enum Counter {
  kPlayerStand,
  kPlayerWalk,
  kShotFly,
  kShotBurst,
  kWalkLeft,
  kWalkRight,
  kHopWait,
  kHopRise,
  kHopFall,
  kFlierDive,
  kFlierClimb,
  kFireBoom,
  kFireRest,
  kDrawPlayer,
  kDrawShot,
  kDrawEnemy,
  kDrawBoom,
  kDrawNothing,
};

constexpr int kFrames = 120;
constexpr int kWalkFrom = 20, kWalkFrames = 40;
constexpr int kShots = 4, kShotTime = 20, kBurstTime = 8;

// Right held for a while, and B pressed four times, once while walking.
uint32_t Pads(int frame) {
  uint32_t buttons = frame >= kWalkFrom && frame < kWalkFrom + kWalkFrames ? kJoypadRight : 0;
  for (const int fire : {25, 45, 65, 85})
    if (frame >= fire && frame < fire + 3) buttons |= kJoypadB;
  return buttons;
}

Outcome FromReset(bool interpreted, bool verify = false) {
  return RunFromReset("tests/compiled/soa.sfc", kFrames, Pads, interpreted, verify);
}

uint32_t Label(const std::string& name) { return LabelOf("tests/compiled/soa.labels", name); }

int Count(Counter counter) { return WramWord(kCounts + 2 * counter); }
uint8_t Byte(uint32_t at) { return static_cast<uint8_t>(WramWord(at)); }

// How many of `passes` an object spends in each of its states, which it goes round in turn, each
// for its length, the first for `first` passes the first time.
std::vector<int> Phases(int passes, int first, const std::vector<int>& lengths) {
  std::vector<int> spent(lengths.size());
  int left = first;
  for (size_t state = 0; passes > 0; state = (state + 1) % lengths.size()) {
    const int run = std::min(passes, left);
    spent[state] += run;
    passes -= run;
    left = lengths[(state + 1) % lengths.size()];
  }
  return spent;
}

// Every kind went through its states for as long as its timers say, the player walked while Right
// was held and fired at each B; the compiled run went as the interpreted one.
TEST(Soa, BothTiersEndInTheSameStateThroughTheObjectArrays) {
  const Outcome interpreted = FromReset(true);
  const int passes = WramWord(kPasses);
  ASSERT_GE(passes, kFrames - 4);

  EXPECT_EQ(Count(kPlayerWalk), kWalkFrames);
  EXPECT_EQ(Count(kPlayerStand) + Count(kPlayerWalk), passes);
  EXPECT_EQ(Byte(kObjX), 32 + 2 * kWalkFrames);
  EXPECT_EQ(Byte(kSpawned), kShots);
  EXPECT_EQ(Count(kShotFly), kShots * kShotTime);
  EXPECT_EQ(Count(kShotBurst), kShots * kBurstTime);

  std::vector<int> walkers{0, 0}, hoppers{0, 0, 0}, fliers{0, 0};
  for (int slot = 4; slot < 7; ++slot) {
    SCOPED_TRACE(slot);
    const std::vector<int> spent = Phases(passes, 4 * slot, {16, 16});
    EXPECT_EQ(Byte(kObjX + slot), (16 * slot - spent[0] + spent[1]) & 0xFF);
    for (int state = 0; state < 2; ++state) walkers[state] += spent[state];
  }
  for (int slot = 7; slot < 9; ++slot) {
    SCOPED_TRACE(slot);
    const std::vector<int> spent = Phases(passes, 5 * (slot - 6), {10, 6, 6});
    EXPECT_EQ(Byte(kObjY + slot), (180 - 2 * spent[1] + 2 * spent[2]) & 0xFF);
    for (int state = 0; state < 3; ++state) hoppers[state] += spent[state];
  }
  for (int slot = 9; slot < 11; ++slot) {
    SCOPED_TRACE(slot);
    const std::vector<int> spent = Phases(passes, slot == 9 ? 6 : 12, {12, 12});
    EXPECT_EQ(Byte(kObjY + slot), (60 + spent[0] - spent[1]) & 0xFF);
    for (int state = 0; state < 2; ++state) fliers[state] += spent[state];
  }
  const std::vector<int> firework = Phases(passes, 8, {8, 24});
  const struct {
    Counter counter;
    int expected;
  } states[] = {{kWalkLeft, walkers[0]},  {kWalkRight, walkers[1]}, {kHopWait, hoppers[0]},
                {kHopRise, hoppers[1]},   {kHopFall, hoppers[2]},   {kFlierDive, fliers[0]},
                {kFlierClimb, fliers[1]}, {kFireBoom, firework[0]}, {kFireRest, firework[1]}};
  for (const auto& [counter, expected] : states) {
    SCOPED_TRACE(counter);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(Count(counter), expected);
  }
  // Every slot is drawn each pass, by its kind's drawing.
  EXPECT_EQ(Count(kDrawPlayer), passes);
  EXPECT_EQ(Count(kDrawEnemy), 7 * passes);
  EXPECT_GT(Count(kDrawShot), 0);
  EXPECT_GT(Count(kDrawBoom), 0);
  EXPECT_EQ(Count(kDrawShot) + Count(kDrawBoom) + Count(kDrawNothing), 4 * passes);
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  ExpectAsInterpretedEitherWay([](bool verify) { return FromReset(false, verify); }, interpreted,
                               0.9);
}

// Only the bytes that code stores into the arrays, or the words stored into the behaviours, lead
// to these.
TEST(Soa, EveryHandlerStoredInTheArraysIsCompiled) {
  for (const char* label :
       {"Idle",        "PlayerStand", "PlayerWalk",  "WalkLeft",   "WalkRight",
        "FlierUpdate", "FlierDive",   "FlierClimb",  "DrawPlayer", "DrawShot",
        "DrawEnemy",   "DrawBoom",    "DrawNothing", "ShotFly",    "ShotBurst",
        "HopWait",     "HopRise",     "HopFall",     "FireBoom",   "FireRest"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(HasRoutineAtOrItsMirror(Label(label)));
  }
}

}  // namespace
