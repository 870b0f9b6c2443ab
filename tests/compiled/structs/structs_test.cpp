// The cartridge of structs.s, whose C code calls through function pointers kept as fields of arrays
// of structs among its const data, enemy kinds, menu items and weapons, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where structs.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kChecksum = 0x1C, kLoops = 0x1E, kCursor = 0x20, kCursorX = 0x22,
                   kCursorY = 0x24, kWeapon = 0x26, kAiCalls = 0x30, kActions = 0x38, kFires = 0x42,
                   kTicks = 0x48;
// Its enemies: the kind, the hit points and x.
constexpr uint32_t kEnemies = 0x0200, kEnemySize = 6, kHp = 2, kX = 4;

constexpr int kFrames = 120;

// A button pressed for four frames of every eight, from frame 8 on.
constexpr int kPressEvery = 8, kHeldFor = 4;
constexpr std::array<uint32_t, 13> kPresses{
    kJoypadUp, kJoypadA,    kJoypadDown, kJoypadB, kJoypadDown, kJoypadDown, kJoypadA,
    kJoypadB,  kJoypadDown, kJoypadA,    kJoypadB, kJoypadDown, kJoypadA};

uint32_t Pads(int frame) {
  const int press = frame / kPressEvery - 1;
  if (press < 0 || press >= static_cast<int>(kPresses.size()) || frame % kPressEvery >= kHeldFor)
    return 0;
  return kPresses[press];
}

const OwnCartridge kCartridge{"structs", kFrames, Pads};

// The enemy kinds and what their AI adds to x; the knight thinks on odd frames only.
struct Kind {
  int hp, step;
  bool awake;
};
constexpr std::array<Kind, 4> kKinds{{{10, 1, true}, {6, -2, true}, {30, 3, false}, {12, 5, true}}};
constexpr std::array<int, 6> kSpawnKinds{0, 1, 2, 3, 1, 0};

// The menu's five items, where the cursor is drawn on each, and the weapons' damage.
constexpr int kItems = 5, kEquip = 2;
constexpr std::array<std::array<int, 2>, kItems> kItemAt{
    {{8, 4}, {8, 6}, {8, 8}, {20, 4}, {20, 6}}};
constexpr std::array<int, 3> kDamage{3, 2, 5};

TEST(StructsOfPointers, BothTiersAgreeAndTheGameWentAsReckoned) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int loops = WramWord(kLoops);
  EXPECT_GE(loops, kFrames - 3);
  EXPECT_LE(loops, kCartridge.FramesCounted(kFrame, 3));

  // Every enemy thinks on every frame handled, or on the odd ones.
  std::array<int, 4> ai_calls{};
  for (size_t i = 0; i < kSpawnKinds.size(); ++i) {
    SCOPED_TRACE(i);
    const Kind& kind = kKinds[kSpawnKinds[i]];
    const int calls = kind.awake ? loops : (loops + 1) / 2;
    ai_calls[kSpawnKinds[i]] += calls;
    const uint32_t at = kEnemies + kEnemySize * static_cast<uint32_t>(i);
    EXPECT_EQ(WramWord(at + kX), (16 + 32 * static_cast<int>(i) + kind.step * calls) & 0xFFFF);
    if (i > 0) {
      EXPECT_EQ(WramWord(at + kHp), kind.hp) << "only the first is shot at";
    }
  }
  for (const int kind : {0, 1, 2, 3}) EXPECT_EQ(WramWord(kAiCalls + 2 * kind), ai_calls[kind]);

  // The presses, in turn: the cursor wraps round the items, A runs the one under it, of which
  // equip moves on to the next weapon, and B fires the weapon in hand at the first enemy.
  int cursor = 0, weapon = 0, hp = kKinds[kSpawnKinds[0]].hp;
  std::array<int, kItems> actions{};
  std::array<int, 3> fires{};
  for (const uint32_t press : kPresses) {
    if (press == kJoypadDown) cursor = (cursor + 1) % kItems;
    if (press == kJoypadUp) cursor = (cursor + kItems - 1) % kItems;
    if (press == kJoypadA) {
      ++actions[cursor];
      if (cursor == kEquip) weapon = (weapon + 1) % 3;
    }
    if (press == kJoypadB) {
      ++fires[weapon];
      hp -= kDamage[weapon];
    }
  }
  EXPECT_EQ(WramWord(kCursor), cursor);
  EXPECT_EQ(WramWord(kCursorX), kItemAt[cursor][0]);
  EXPECT_EQ(WramWord(kCursorY), kItemAt[cursor][1]);
  EXPECT_EQ(WramWord(kWeapon), weapon);
  for (int item = 0; item < kItems; ++item) EXPECT_EQ(WramWord(kActions + 2 * item), actions[item]);
  int ticks = 0;
  for (const int w : {0, 1, 2}) {
    EXPECT_EQ(WramWord(kFires + 2 * w), fires[w]) << w;
    ticks += WramWord(kTicks + 2 * w);
  }
  EXPECT_EQ(WramWord(kEnemies + kHp), hp & 0xFFFF);
  EXPECT_EQ(ticks, loops);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);
}

// Only the fields of the structs among the const data lead to these.
TEST(StructsOfPointers, EveryHandlerHasARoutine) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"SlimeAi", "BatAi", "KnightAi", "GhostAi", "ActItems",
                                             "ActMagic", "ActEquip", "ActStatus", "ActSave",
                                             "SwordFire", "BowFire", "WandFire", "SwordTick",
                                             "BowTick", "WandTick", "Vblank"});
}

}  // namespace
