/*
 * Checks what the PPU shows beside the 256-pixel screen, where VRAM need not hold the world's
 * tiles. MoveCamera puts the on-screen part of a computed world into VRAM and registers a provider
 * that computes entries of that same world, so that drawn margins can be compared with a picture
 * taken from further along. Other tests ask for single tiles and rely on remembered entries,
 * repetition or a blank tile instead. The last lets the audit compare what the provider said with
 * what VRAM holds later.
 */
#include "ppu/ws_shadow.h"

#include <gmock/gmock.h>

#include "platform/process.h"
#include "ppu/ppu_fixture.h"
#include "ppu/ws_audit.h"

namespace {

constexpr int kBias = 0x20000;  // Far beyond the world map, as the game layer's positions are.
int s_questions = 0;

// A world that does not repeat.
uint16_t WorldEntry(int tile_x, int tile_y) {
  return static_cast<uint16_t>((tile_x * 2654435761u + tile_y * 40503u) >> 13);
}

// The context is the answer to give.
int Provide(uint64_t context, int tile_x, int tile_y, uint16_t* entry) {
  ++s_questions;
  *entry = WorldEntry(tile_x, tile_y);
  return static_cast<int>(context);
}

class Shadow : public PpuTest {
 protected:
  Shadow() {
    std::mt19937 random(2);
    for (uint16_t& word : vram) word = static_cast<uint16_t>(random());
    regs.bgmode = 1;
    regs.tm = 1;
    regs.bgsc[0] = kBgScWide;
    regs.bg12nba = 4;
    // BG3's map, at word 0x1000, is where mode 2 reads its offsets, so it is cleared after the
    // random fill.
    regs.bgsc[kLayerBg3] = 0x10;
    std::fill_n(&vram[0x1000], 0x400, 0);  // No offsets in mode 2.
    SetExtraSpace(213);
  }

  // Wraps as a map of 64 by 32 entries at address 0 does: column 40, row 33 is 0x400 + 32 + 8 =
  // 0x428.
  uint16_t& MapEntry(int column, int row) {
    return vram[(column & 32) * 32 + (row & 31) * 32 + (column & 31)];
  }

  // As a game would: only what is on screen is in VRAM.
  void MoveCamera(int x, int y, WsAnswer answer = kWsExact) {
    const int shift = regs.big_tiles(0) ? 4 : 3;
    for (int row = y >> shift; row <= (y + 224) >> shift; ++row)
      for (int column = x >> shift; column <= (x + 255) >> shift; ++column)
        MapEntry(column, row) = WorldEntry(column, row);
    regs.hofs[0] = x & 0x3FF;
    regs.vofs[0] = y & 0x3FF;
    // The reset comes first, as it would also drop the layer's settings made below.
    WsShadowReset();
    WsShadowSetWorld(0, x, y);
    WsShadowSetScroll(0, regs.hofs[0], regs.vofs[0]);
    WsShadowSetWorldProvider(0, Provide, answer, false);
    WsShadowFrame(ppu);
  }

  void DrawAll() {
    for (int line = 1; line <= 224; ++line) Draw(line);
  }

  // The default entry stands for what VRAM holds; getting 0xDEAD back means that the shadow had
  // nothing to put in its place.
  uint16_t Ask(int x, int y, uint16_t entry = 0xDEAD) {
    const int column = (x + regs.hofs[0]) >> 3;
    return WsShadowTile(0, x, y, regs.hofs[0], &MapEntry(column, y >> 3) - vram.data(), entry);
  }
};

TEST_F(Shadow, MarginsShowWhatScrollingThereWould) {
  for (const WsAnswer answer : {kWsExact, kWsFiller}) {
    for (const int bgmode : {0x01, 0x11, 0x02}) {
      regs.bgmode = static_cast<uint8_t>(bgmode);
      const int x = kBias + 995, y = kBias + 77;
      MoveCamera(x, y, answer);
      DrawAll();
      const std::vector<uint32_t> wide = pixels;
      for (const int shift : {-213, 213}) {
        MoveCamera(x + shift, y);
        DrawAll();
        for (int line = 1; line <= 224; ++line) {
          for (int column = 0; column < 256; ++column) {
            const int wide_column = column + shift;
            // A row is 213 + 256 + 213 = 682 pixels: column 0 moved by -213 is its first, column
            // 255 moved by 213 its last.
            ASSERT_EQ(wide[(line - 1) * 682 + 213 + wide_column], Pixel(column, line))
                << int{regs.bgmode} << ": " << wide_column << ", line " << line;
          }
        }
      }
    }
  }
}

TEST_F(Shadow, TheProviderIsAskedOncePerTileAndFrame) {
  for (int frame = 1; frame <= 2; ++frame) {
    MoveCamera(kBias + 1000, kBias);
    DrawAll();
    EXPECT_EQ(s_questions, frame * 2 * 27 * 29);
  }
}

TEST_F(Shadow, AnActiveProviderMayReplaceThePicture) {
  MoveCamera(800, 0);
  for (const WsAnswer answer : {kWsExact, kWsAnywhere}) {
    WsShadowSetWorldProvider(0, Provide, answer, true);
    EXPECT_EQ(Ask(80, 8), answer == kWsAnywhere ? WorldEntry(110, 1) : 0xDEAD);
  }
}

TEST_F(Shadow, HistoryRemembersWhatWasSeenAndWritten) {
  const auto move_to = [&](int x) {
    regs.hofs[0] = x & 0x3FF;
    WsShadowSetWorld(0, x, 70 * 8);
    WsShadowFrame(ppu);
  };
  const auto write = [&](int address, int value) {
    Write(kVmAddL, {address & 0xFF});
    Write(kVmAddH, {address >> 8});
    // Only the low byte is written, so the whole entry to expect is read back.
    Write(kVmDataL, {value});
    return vram[address];
  };
  move_to(512);
  // Cleared in VRAM, the entry of world column 64 can only come from history.
  const uint16_t seen = std::exchange(MapEntry(0, 70), 0);
  move_to(600);
  EXPECT_EQ(Ask(-88, 70 * 8), seen);

  // The other screen is the one ahead of the camera, and map row 5 is next world row 101.
  const uint16_t on_the_right = write(0x400 + 5 * 32 + 20, 1);
  // Turning left makes the same address stand for world column 52, at 416, instead of 116, at 928.
  move_to(592);
  const uint16_t on_the_left = write(0x400 + 5 * 32 + 20, 2);
  EXPECT_EQ(Ask(768 + 160 - 592, 101 * 8), on_the_right);
  EXPECT_EQ(Ask(256 + 160 - 592, 101 * 8), on_the_left);

  WsShadowReset();
  EXPECT_FALSE(WsShadowLayerActive(0));
  move_to(592);
  EXPECT_EQ(Ask(-80, 70 * 8), 0xDEAD);
}

TEST_F(Shadow, FoldComesBeforeTheBlankTileAndThatBeforeVram) {
  regs.bgsc[0] = 0x58 | kBgScWide;
  regs.hofs[0] = 10 * 8;
  for (int column = 10; column < 42; ++column)
    vram[0x5800 + (column & 32) * 32 + (column & 31)] = 100 + column % 8;
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(ppu);
  // Position 280 + 80 is column 45, past the 32 filled ones; row 0 repeats every 8 columns, while
  // row 1 is noise and cannot be folded.
  const auto ask = [&](int row) { return WsShadowTile(0, 280, 8 * row, 80, 0x5C0D + 32 * row, 7); };
  EXPECT_EQ(ask(0), 100 + 45 % 8);
  EXPECT_EQ(ask(1), 7);
  WsShadowSetBlankTile(0, 0);
  EXPECT_EQ(ask(0), 100 + 45 % 8);
  EXPECT_EQ(ask(1), 0);
}

TEST_F(Shadow, AuditFindsTheOneTileThatTheProviderGotWrong) {
  platform::SetEnv("KORVANE_WS_AUDIT", "1");
  platform::SetEnv("KORVANE_WS_AUDIT_WINDOW", "5");
  testing::internal::CaptureStderr();
  const auto run = [&](int x, int frames, bool spoil = false) {
    while (frames-- > 0) {
      MoveCamera(kBias + x, kBias);
      // The bias is a multiple of the map's width, so x alone finds the entry: 160 / 8 + 29 = 49,
      // world column 16384 + 49 = 16433.
      if (spoil) MapEntry(x / 8 + 29, 0) ^= 1;
      Draw(1);
    }
  };
  run(0, 1);
  run(80, 2);
  EXPECT_EQ(WsAuditLayerTotals(0).judged, 9u);
  EXPECT_EQ(WsAuditLayerTotals(0).mismatched, 0u);
  run(160, 2, true);
  EXPECT_EQ(WsAuditLayerTotals(0).mismatched, 1u);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("mismatch frame 5 snes_frame 0 layer 0 world tile (16433,16384)"));

  const uint64_t judged = WsAuditLayerTotals(0).judged;
  // Five frames far away use up the window, so tiles provided around 160 no longer count at 240.
  run(4000, 5);
  run(240, 2);
  EXPECT_EQ(WsAuditLayerTotals(0).judged, judged) << "too long ago";
  WsShadowAuditBreak();
  run(320, 2);
  EXPECT_EQ(WsAuditLayerTotals(0).judged, judged) << "before the break";
}

}  // namespace
