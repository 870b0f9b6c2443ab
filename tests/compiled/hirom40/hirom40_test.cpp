// The cartridge of hirom40.s, on a HiROM board with 1 MiB of fast ROM whose routines are called
// through their slow banks from $40 and through their fast mirrors, from reset in both tiers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compiled/from_reset.h"
#include "compiled/latched_beam.h"
#include "execution/bridge/bridge.h"
#include "machine/pads/joypad.h"

namespace {

// Where hirom40.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kSum = 0x0C, kHeroX = 0x0E, kHeroY = 0x10, kSlowWorks = 0x12,
                   kFastWorks = 0x14, kChecks = 0x1A, kChecksum = 0x1C, kScores = 0x1E,
                   kPoints = 0x20, kNoises = 0x26, kBeams = 0x28;

// The mirrors that the delay loop is timed through, in the order of its beams, and the boot's.
enum Through { kSlowBank, kFastBank, kSlowMirror, kFastMirror, kBootSlow };

constexpr int kFrames = 90;

// Right with A held, then down and left.
uint32_t Pads(int frame) {
  return frame < kFrames / 2 ? kJoypadRight | kJoypadA : kJoypadDown | kJoypadLeft;
}

const OwnCartridge kCartridge{"hirom40", kFrames, Pads};

// Master clocks from the first latch of the beam to the second, for one way through; the tolerance
// below takes the shorter line and the longer dots.
int Elapsed(Through through) { return ElapsedBetweenLatches(kBeams + 8 * through); }

// The bytes that the timed stretch reads from ROM: its fixed instructions, three a turn of the
// delay loop, and fourteen a word of the table with the word itself. Slow ROM takes 8 master
// clocks a byte and fast ROM 6; the beam runs on through the 40 clocks of each line's refresh.
constexpr int kRomBytes = 46 + 3 * 1000 + 14 * 16;
constexpr double kSlowerBy = 2.0 * kRomBytes * 1364 / 1324;

void ExpectSpeedsOfRom() {
  for (const Through slow : {kSlowMirror, kBootSlow})
    EXPECT_NEAR(Elapsed(slow), Elapsed(kSlowBank), 16);
  EXPECT_NEAR(Elapsed(kFastMirror), Elapsed(kFastBank), 16);
  EXPECT_NEAR(Elapsed(kSlowBank) - Elapsed(kFastBank), kSlowerBy, 64);
}

TEST(HighBanks, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The handler ran every frame once NMI was on, its work through either bank about as often,
  // and the main loop's tally and checksum after it.
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_NEAR(WramWord(kSlowWorks), WramWord(kFastWorks), 1);
  EXPECT_EQ(WramWord(kSlowWorks) + WramWord(kFastWorks), frames);
  EXPECT_EQ(WramWord(kScores), frames);
  EXPECT_GE(WramWord(kChecks), frames - 1);
  EXPECT_EQ(WramWord(kChecksum), 0xE256) << "the steps in bank $4E, summed";
  EXPECT_NE(WramWord(kSum), 0);
  EXPECT_NE(WramWord(kPoints), 0);
  EXPECT_GT(WramWord(kNoises), 0);
  // Right for half the frames, then down and left: back near where it started, and down.
  EXPECT_LE(std::abs(static_cast<int16_t>(WramWord(kHeroX))), 4);
  EXPECT_GE(static_cast<int16_t>(WramWord(kHeroY)), kFrames / 2 - 4);
  ExpectSpeedsOfRom();
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  const InterpretedCounts counts = CountInterpreted([&] {
    kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9,
                                           [](const Outcome&) { ExpectSpeedsOfRom(); });
  });

  // Each routine has code for each bank that it is entered through, and runs compiled there.
  const uint32_t timed = kCartridge.Label("Timed"), score = kCartridge.Label("Score"),
                 check = kCartridge.Label("Check");
  for (const uint32_t entry : {kCartridge.Label("Tally"), kCartridge.Label("FrameWork"), timed,
                               kCartridge.Label("Noise"), check}) {
    for (const uint32_t pc24 : {entry, entry ^ kMirrorBit}) {
      if (entry == check && pc24 == entry) continue;  // only ever jumped to at $CE
      SCOPED_TRACE(testing::Message() << std::hex << pc24);
      EXPECT_TRUE(HasRoutineAtOrItsMirror(pc24));
      EXPECT_EQ(counts.At(pc24), 0);
    }
  }
  for (const uint32_t pc24 :
       {timed - 0x400000, timed + 0x400000, score - 0x400000, score + 0x400000}) {
    SCOPED_TRACE(testing::Message() << std::hex << pc24);
    EXPECT_TRUE(HasRoutineAtOrItsMirror(pc24));
    EXPECT_EQ(counts.At(pc24), 0);
  }
}

}  // namespace
