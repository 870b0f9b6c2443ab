// The cartridge of fastsram.s, on a LoROM board with fast ROM and battery RAM, which boots slow,
// runs fast, calls some routines through their slow addresses, and keeps its save with a checksum,
// from reset in both tiers.
#include <gtest/gtest.h>

#include <algorithm>

#include "compiled/from_reset.h"
#include "execution/bridge/bridge.h"
#include "machine/bus/bus.h"
#include "machine/pads/joypad.h"

namespace {

// Where fastsram.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kLoaded = 0x0E, kSaves = 0x10, kSavedAt = 0x12, kSlowMoves = 0x14,
                   kExplored = 0x18, kIrqs = 0x1A;
constexpr uint32_t kGame = 0x100, kHeroX = kGame, kHeroY = kGame + 2, kScore = kGame + 4,
                   kPlayed = kGame + 6, kBoots = kGame + 8, kVisited = kGame + 0x20;
// And its save in battery RAM: the state as in work RAM, then the checksum and its complement.
constexpr uint8_t kSaveBank = 0x70;
constexpr uint16_t kSaveSize = 0x20 + 32 * 30, kSumSeed = 0x5A5A;

constexpr int kFrames = 90, kSoftReset = 44;

// Right, then down with A held, then Select and Start to reset, then left with A held.
uint32_t Pads(int frame) {
  if (frame < 30) return kJoypadRight;
  if (frame < kSoftReset) return kJoypadDown | kJoypadA;
  if (frame == kSoftReset) return kJoypadSelect | kJoypadStart;
  return kJoypadLeft | kJoypadA;
}

const OwnCartridge kCartridge{"fastsram", kFrames, Pads};

uint16_t SaveWord(uint16_t offset) { return cpu_peek16(kSaveBank, offset); }

// The save as the cartridge wrote it last: its checksum holds, and it holds the state of that
// frame, which the boot after the reset brought back: one visit on the map for each frame played.
void ExpectSaveHolds() {
  uint16_t sum = kSumSeed;
  for (uint16_t offset = 0; offset < kSaveSize; offset += 2) sum += SaveWord(offset);
  EXPECT_EQ(SaveWord(kSaveSize), sum);
  EXPECT_EQ(SaveWord(kSaveSize + 2), static_cast<uint16_t>(~sum));
  const uint16_t played = SaveWord(kPlayed - kGame);
  EXPECT_EQ(played, WramWord(kSavedAt));
  EXPECT_EQ(SaveWord(kBoots - kGame), 1);
  int visits = 0;
  for (uint32_t offset = kVisited - kGame; offset < kSaveSize; ++offset)
    visits += cpu_peek8(kSaveBank, static_cast<uint16_t>(offset));
  EXPECT_EQ(visits, played);
}

TEST(FastRomSave, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The first boot found no save and wrote one; the reset restored what the main loop saved, and
  // the game went on from there.
  const int frames = kCartridge.FramesCounted(kFrame, kSoftReset + 4);
  EXPECT_LT(frames, kFrames - kSoftReset);
  EXPECT_EQ(WramWord(kLoaded), 1);
  EXPECT_EQ(WramWord(kBoots), 1);
  EXPECT_GE(WramWord(kPlayed), kFrames - 4);
  EXPECT_GE(WramWord(kSaves), frames / 8);
  EXPECT_GE(WramWord(kSlowMoves), frames / 2 - 1);
  EXPECT_NE(WramWord(kScore), 0);
  EXPECT_NE(WramWord(kHeroY), 0);
  EXPECT_NE(WramWord(kHeroX), 0);
  EXPECT_GE(WramWord(kIrqs), frames - 1);
  const ByteArray wram = WramCopy();
  EXPECT_EQ(WramWord(kExplored), std::count_if(&wram[kVisited], &wram[kGame + kSaveSize],
                                               [](uint8_t visits) { return visits != 0; }));
  ExpectSaveHolds();

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9,
                                         [](const Outcome&) { ExpectSaveHolds(); });
}

// Each routine runs compiled in whichever bank the guest enters it, at either speed: the move,
// through a pointer that leads to bank $00 or to bank $80; the checksum, from the boot in bank $01
// and from the saves in bank $81; the IRQ handler, the pad reader and the count of the squares
// explored, in bank $00, once fast ROM is on.
TEST(FastRomSave, RoutinesRunCompiledInTheBanksWhereTheyAreEntered) {
  const InterpretedCounts counts = CountInterpreted([&] { kCartridge.FromReset(false); });
  for (const char* label : {"MoveHero", "Checksum", "SaveGame", "LoadGame", "CountExplored",
                            "ReadJoypad", "Irq", "Nmi"}) {
    SCOPED_TRACE(label);
    const uint32_t fast = kCartridge.Label(label);
    EXPECT_TRUE(HasRoutineAtOrItsMirror(fast));
    EXPECT_EQ(counts.At(fast) + counts.At(fast ^ kMirrorBit), 0);
  }
}

}  // namespace
