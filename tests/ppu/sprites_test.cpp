#include <cstring>

#include "ppu/ppu_fixture.h"
#include "ppu/sprites.h"

namespace {

constexpr int kRangeOver = 0x40, kTimeOver = 0x80;
constexpr int kSolid = 129;

class Sprites : public PpuTest {
 protected:
  Sprites() {
    regs.bgmode = 1;
    regs.tm = 1 << kLayerObj;
    for (int tile = 0; tile < 256; ++tile) PutCharacter(0, 4, tile, [](int, int) { return 1; });
  }

  // The overflow flags of line 1, which must not depend on whether it is drawn.
  int DrawAndGetFlags() {
    ppu_runLineState(ppu, 0);
    ppu_runLineState(ppu, 1);
    const int live = Read(kStat77) & 0xC0;
    PpuStartField(ppu);
    Draw(1);
    EXPECT_EQ(Read(kStat77) & 0xC0, live);
    return live;
  }
};

TEST_F(Sprites, The33rdOnALineIsDroppedUnlessTheLimitsAreLifted) {
  for (int n = 0; n < 32; ++n) PutSprite(n, 7 * n, 0);
  EXPECT_EQ(DrawAndGetFlags(), 0);
  PutSprite(32, 240, 0);
  EXPECT_EQ(DrawAndGetFlags(), kRangeOver);
  EXPECT_EQ(IndexAt(240, 1), 0);

  Write(kOamAddL, {2});  // Rotated, sprite 0 comes last.
  Write(kOamAddH, {kOamAddHRotation});
  EXPECT_EQ(DrawAndGetFlags(), kRangeOver);
  EXPECT_EQ(IndexAt(0, 1), 0);
  EXPECT_EQ(IndexAt(240, 1), kSolid);

  ppu->render_flags |= kPpuRenderNoSpriteLimits;
  EXPECT_EQ(DrawAndGetFlags(), 0);
  EXPECT_EQ(IndexAt(0, 1), kSolid);
}

TEST_F(Sprites, The35thSliverCostsTheFirstSprite) {
  for (int n = 1; n < 18; ++n) PutSprite(n, 20 + 10 * n, 0, 0, 0, true);
  EXPECT_EQ(DrawAndGetFlags(), 0);
  PutSprite(0, 0, 0, 0, 0, true);
  EXPECT_EQ(DrawAndGetFlags(), kTimeOver);
  EXPECT_EQ(IndexAt(0, 1), 0);
  ppu->render_flags |= kPpuRenderNoSpriteLimits;
  EXPECT_EQ(DrawAndGetFlags(), 0);
  EXPECT_EQ(IndexAt(0, 1), kSolid);
}

// Each flag goes up on the first line that calls for it, whether or not the other is up already.
TEST_F(Sprites, EachFlagRisesOnTheLineThatCallsForIt) {
  for (const bool range_first : {true, false}) {
    ParkSprites();
    const int range_y = range_first ? 0 : 30, time_y = range_first ? 30 : 0;
    for (int n = 0; n < 33; ++n) PutSprite(n, 7 * n, range_y);
    for (int n = 33; n < 51; ++n) PutSprite(n, 10 * (n - 33), time_y, 0, 0, true);
    for (int line = 0; line <= 8; ++line) ppu_runLineState(ppu, line);
    EXPECT_EQ(Read(kStat77) & 0xC0, range_first ? kRangeOver : kTimeOver);
    for (int line = 9; line <= 40; ++line) ppu_runLineState(ppu, line);
    EXPECT_EQ(Read(kStat77) & 0xC0, kRangeOver | kTimeOver);
  }
}

TEST_F(Sprites, OffScreenOnesAreFreeExceptAtMinus256) {
  for (int n = 0; n < 32; ++n) PutSprite(n, 0, 0);
  PutSprite(40, 300, 0);
  EXPECT_EQ(DrawAndGetFlags(), 0);
  SetExtraSpace(64);
  EXPECT_EQ(DrawAndGetFlags(), 0);
  EXPECT_EQ(IndexAt(300, 1), kSolid);
  SetExtraSpace(0);
  PutSprite(40, -256, 0);
  EXPECT_EQ(DrawAndGetFlags(), kRangeOver);
}

TEST_F(Sprites, LineJobsRaiseTheFlagsThatDrawingWould) {
  std::mt19937 random(3);
  int seen = 0;
  for (int round = 0; round < 400; ++round) {
    ParkSprites();
    regs.obsel = static_cast<uint8_t>(random());
    const unsigned large = round % 3;
    for (int n = random() % 90; n >= 0; --n)
      PutSprite(n, random() % 300, -static_cast<int>(random() % 12), 0, 0, random() % 4 < large);
    seen |= 1 << (DrawAndGetFlags() >> 6);
  }
  EXPECT_EQ(seen, 15) << "every combination of the flags should have come up";
}

// Line by line through whole fields, with the sprite table and the sizes rewritten part way: the
// flags that line jobs raise must rise on the very line that drawing raises them.
TEST_F(Sprites, LineJobsRaiseTheFlagsOnTheLinesThatDrawingDoes) {
  std::mt19937 random(11);
  int seen = 0;
  for (int round = 0; round < 60; ++round) {
    ParkSprites();
    regs.obsel = static_cast<uint8_t>(random());
    const bool small_only = round % 4 == 0;  // Many sprites, yet few slivers.
    if (small_only) regs.obsel &= 0x1F;
    // Margins so wide that sprites at -256 lie in the left one, where the hints decide.
    const bool margins = round % 4 == 1;
    SetExtraSpace(margins ? 250 + static_cast<int>(random() % 23) : 0);
    ppu->right_hints = {margins, {}};
    ppu->left_hints.on = margins;
    for (uint8_t& bits : ppu->left_hints.bits) bits = static_cast<uint8_t>(random());
    // Crowds on a few rows, some wrapping past the bottom, some at -256 or off the left.
    const int rows[] = {static_cast<int>(random() % 240), static_cast<int>(random() % 256), 250};
    for (int n = random() % 128; n >= 0; --n) {
      const int x = random() % 4 == 0 ? 256 : static_cast<int>(random() % 400) - 80;
      PutSprite(n, x, rows[random() % 3] + static_cast<int>(random() % (small_only ? 2 : 16)), 0, 0,
                !small_only && random() % 3 == 0);
    }
    struct Change {
      int line, number, x, y;
      bool large;
      uint8_t obsel;
    };
    std::vector<Change> changes;
    for (int i = random() % (margins ? 40 : 6); i > 0; --i) {
      changes.push_back({static_cast<int>(random() % 220) + 2, static_cast<int>(random() % 128),
                         static_cast<int>(random() % 300) - 20, rows[random() % 3],
                         !small_only && random() % 2 == 0,
                         static_cast<uint8_t>(random() & (small_only ? 0x1F : 0xFF))});
    }
    const auto run_field = [&](bool draw) {
      const auto oam = ppu->memory.oam;
      const auto high_oam = ppu->memory.high_oam;
      const OamHints left_hints = ppu->left_hints;
      const OamHistory history = ppu->history;
      const uint8_t obsel = regs.obsel, oamaddl = regs.oamaddl, oamaddh = regs.oamaddh;
      std::vector<int> flags;
      PpuStartField(ppu);
      ppu_runLineState(ppu, 0);
      for (int line = 1; line <= kPpuPictureLines; ++line) {
        for (const Change& change : changes) {
          if (change.line != line) continue;
          if (change.number % 4 == 0) {
            Write(kObSel, {change.obsel});
          } else if (change.number % 4 == 1 && margins) {
            ppu->left_hints.bits[change.number / 8] ^= 1 << change.number % 8;
          } else if (change.number % 4 == 2) {
            Write(kOamAddL, {change.obsel});  // The first in the order of evaluation.
            Write(kOamAddH, {kOamAddHRotation});
          } else {
            PutSprite(change.number, change.x, change.y, 0, 0, change.large);
            ++ppu->oam_generation;
          }
        }
        if (draw)
          Draw(line);
        else
          ppu_runLineState(ppu, line);
        flags.push_back(Read(kStat77) & 0xC0);
      }
      ppu->memory.oam = oam;
      ppu->memory.high_oam = high_oam;
      ppu->left_hints = left_hints;
      ppu->history = history;
      regs.obsel = obsel;
      regs.oamaddl = oamaddl;
      regs.oamaddh = oamaddh;
      return flags;
    };
    const std::vector<int> drawn = run_field(true);
    EXPECT_EQ(run_field(false), drawn) << "round " << round;
    seen |= 1 << (drawn.back() >> 6);
  }
  EXPECT_EQ(seen, 15) << "every combination of the flags should have come up";
}

// Which 32 are kept, and so whether time runs out, follows the order and the margin's hints as
// they are on each line, though the sprite table stays the same.
TEST_F(Sprites, TheKeptOnesFollowTheOrderAndTheHintsOfTheirLine) {
  for (const bool draw : {false, true}) {
    const auto run_line = [&](int line) {
      if (draw)
        Draw(line);
      else
        ppu_runLineState(ppu, line);
      return Read(kStat77) & 0xC0;
    };
    // Sprite 0 is eight slivers wide; with it, 31 of one sliver overrun the 34.
    SetExtraSpace(0);
    regs.obsel = 2 << 5;
    PutSprite(0, 0, 0, 0, 0, true);
    for (int n = 1; n < 33; ++n) PutSprite(n, 7 * n, 0);
    Write(kOamAddL, {2});
    Write(kOamAddH, {kOamAddHRotation});
    PpuStartField(ppu);
    ppu_runLineState(ppu, 0);
    EXPECT_EQ(run_line(1), kRangeOver) << draw;
    Write(kOamAddH, {0});
    EXPECT_EQ(run_line(2), kRangeOver | kTimeOver) << draw;

    // Parked at -256 in a margin that wide, they are charged only where the hints allow.
    ParkSprites();
    SetExtraSpace(kPpuMaxExtraSpace);
    ppu->right_hints = {true, {}};
    ppu->left_hints = {true, {}};
    for (int n = 0; n < 33; ++n) PutSprite(n, 256, 0);
    PpuStartField(ppu);
    ppu_runLineState(ppu, 0);
    EXPECT_EQ(run_line(1), 0) << draw;
    ppu->left_hints.bits.fill(0xFF);
    EXPECT_EQ(run_line(2), kRangeOver) << draw;
    ppu->left_hints = {};
    ParkSprites();
  }
}

TEST_F(Sprites, TilesWrapAndFlipAsOnTheConsole) {
  // The second table, as one 128 x 128 sheet.
  const auto sheet = [](int x, int y) { return 1 + ((x & 127) * 3 + (y & 127) * 7) % 15; };
  for (int tile = 0; tile < 256; ++tile)
    PutCharacter(0x4000, 4, tile,
                 [&](int x, int y) { return sheet(tile % 16 * 8 + x, tile / 16 * 8 + y); });
  const struct { int sizes, width, height; } shapes[] = {{0, 16, 16}, {2, 64, 64}, {6, 32, 64}};
  for (const auto [sizes, width, height] : shapes) {
    for (const int flips : {0x00, 0x40, 0x80, 0xC0}) {
      regs.obsel = static_cast<uint8_t>(sizes << 5 | 1 << 3 | 1);
      PutSprite(5, -3, -2, 0xFF, flips | 3 << 1 | 1, true);
      for (int y = 2; y < height; ++y) {
        Draw(y - 1);
        for (int x = 3; x < width; ++x) {
          const int column = flips & 0x40 ? width - 1 - x : x;
          const int row = flips & 0x80 ? y / width * width + width - 1 - y % width : y;
          ASSERT_EQ(IndexAt(x - 3, y - 1), 176 + sheet(120 + column, 120 + row))
              << sizes << " " << flips << " at " << x << "," << y;
        }
        ASSERT_EQ(IndexAt(width - 3, y - 1), 0);
      }
    }
  }
}

TEST_F(Sprites, TheEarlierOneWinsWhateverItsPriority) {
  PutSprite(0, 0, 0, 0, 0x00);
  PutSprite(1, 4, 0, 0, 0x32);
  Draw(1);
  EXPECT_EQ(IndexAt(7, 1), kSolid);
  EXPECT_EQ(IndexAt(8, 1), kSolid + 16);
}

TEST_F(Sprites, InterlacedOnesShowAlternateRows) {
  PutCharacter(0, 4, 0, [](int, int y) { return 1 + y; });
  PutSprite(0, 0, 0);
  regs.setini = kSetIniObjInterlace;
  for (const bool field : {false, true}) {
    ppu->latch.interlace_field = field;
    Draw(2);
    Draw(5);
    EXPECT_EQ(IndexAt(0, 2), kSolid + (field ? 2 : 3));
    EXPECT_EQ(IndexAt(0, 5), 0);
  }
}

TEST_F(Sprites, HintsDecideWhichOnesShowInTheMargins) {
  SetExtraSpace(64);
  PutSprite(0, 300, 0);
  PutSprite(1, -30, 0);
  PutSprite(2, -4, 0);
  const auto shown = [&] {
    Draw(1);
    EXPECT_EQ(IndexAt(0, 1), kSolid);
    return std::array{IndexAt(300, 1) != 0, IndexAt(-30, 1) != 0, IndexAt(-1, 1) != 0};
  };
  EXPECT_EQ(shown(), (std::array{true, true, true}));
  for (const bool hinted : {false, true}) {
    const SpriteBits bits{hinted ? uint8_t{7} : uint8_t{0}};
    PpuWsSetOamLeftHints(ppu, bits.data());
    PpuWsSetOamRightHints(ppu, bits.data());
    EXPECT_EQ(shown(), (std::array{hinted, hinted, hinted}));
  }
}

TEST_F(Sprites, OneThatSlidesCountsAsMovingForFourFields) {
  SetExtraSpace(128);
  PpuWsSetOamLeftHints(ppu, SpriteBits{}.data());
  const std::pair<int, bool> fields[] = {{-100, false}, {-60, false}, {-57, true}, {-57, true},
                                         {-57, true},   {-57, true},  {-57, false}};
  for (const auto& [x, shown] : fields) {
    PutSprite(0, x, 0);
    RunField();
    Draw(1);
    EXPECT_EQ(IndexAt(x, 1) != 0, shown) << x;
  }
}

// A field that finds every sprite settled and reads the same table and right margin is skipped. It
// must leave the history as an update would, and see a sprite that moves, a write through the OAM
// port and a new margin.
TEST_F(Sprites, ASettledHistoryIsTheSameSkippedAsUpdated) {
  SetExtraSpace(128);
  ParkSprites();
  PutSprite(5, 300, 10);  // In the right margin while it is wide enough.
  bool skipped = false;
  for (int field = 0; field < 16; ++field) {
    if (field == 7) PutSprite(5, 290, 10);
    if (field == 14) PpuSetExtraSideSpace(ppu, 128, 20, 0);
    if (field == 13) {
      Write(kOamAddL, {6 * 2, 0});
      Write(kOamData, {40, 20});
    }
    Ppu updated = *ppu;
    updated.history_settled = false;
    updated.last_history_line = -1;
    PpuUpdateWidescreenOamHistory(&updated, 0);
    skipped |= ppu->history_settled && updated.history_settled &&
               ppu->history_inputs == updated.history_inputs;
    RunField();
    ASSERT_EQ(std::memcmp(&ppu->history, &updated.history, sizeof(OamHistory)), 0) << field;
  }
  EXPECT_TRUE(skipped);
}

}  // namespace
