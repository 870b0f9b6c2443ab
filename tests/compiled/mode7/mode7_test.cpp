// The cartridge of mode7.s, a racing game that builds a perspective table on both multipliers and
// the divider each frame and shows it through indirect HDMA, from reset in both tiers.
#include <gtest/gtest.h>

#include <vector>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where mode7.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kAngle = 0x202, kSpeed = 0x204, kMulReads = 0x208,
                   kChecksum = 0x20A, kBuilt = 0x220;
constexpr int kLines = 224;

constexpr int kFrames = 90;

// Right with B held, then left alone, then left.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadRight | kJoypadB;
  return kJoypadLeft;
}

const OwnCartridge kCartridge{"mode7", kFrames, Pads};

// How often the colour changes along a line of the last picture.
int ChangesAlong(const std::vector<uint32_t>& picture, int line) {
  int changes = 0;
  for (int x = 1; x < 256; ++x) changes += picture[line * 256 + x] != picture[line * 256 + x - 1];
  return changes;
}

// The steering reached the game, the table was built on most frames, with two products and a
// quotient a line and two products a frame, and both tiers agree, also when each skipped wait is
// checked.
TEST(ModeSeven, BothTiersAgreeOnTheMultipliersAndTheLineTable) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = WramWord(kFrame);
  const int built = WramWord(kBuilt);
  EXPECT_GE(frames, kFrames - 4);
  EXPECT_GE(built, frames / 2);
  EXPECT_NE(WramWord(kAngle), 0);
  EXPECT_GT(WramWord(kSpeed), 16) << "B did not speed the car up";
  const int per_table = 3 * kLines + 2;  // the last may be in the middle of its lines
  EXPECT_GE(WramWord(kMulReads), built * per_table);
  EXPECT_LT(WramWord(kMulReads), (built + 1) * per_table);
  EXPECT_NE(WramWord(kChecksum), 0);
  const uint16_t checksum = WramWord(kChecksum);
  // The table reached the screen: the track's squares are far smaller at the top than below.
  const std::vector<uint32_t> picture = DrawField();
  EXPECT_GT(ChangesAlong(picture, 8), 2 * ChangesAlong(picture, 215));
  EXPECT_GT(ChangesAlong(picture, 215), 4);

  kCartridge.ExpectCompiledAsInterpreted(
      interpreted, 0.9, [&](const Outcome&) { EXPECT_EQ(WramWord(kChecksum), checksum); });
  kCartridge.ExpectRoutinesAt(
      {"Steer", "Heading", "TimesSpeed", "BuildTable", "Nmi", "LoadTrack", "Send"});
}

}  // namespace
