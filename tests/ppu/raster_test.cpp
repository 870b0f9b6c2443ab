#include <cstring>

#include "ppu/hd_capture.h"
#include "ppu/ppu_fixture.h"
#include "ppu/raster_field.h"
#include "ppu/ws_shadow.h"

namespace {

constexpr size_t kFieldSize = 460848, kField0 = 24, kCount = 67624, kOverflow = 67628,
                 kEvents = 67632;

class Raster : public PpuTest {
 protected:
  static ByteArray Save() {
    ByteStream out;
    EXPECT_TRUE(ppu_rasterStateSave(&out));
    return out.bytes;
  }

  static bool Load(const ByteArray& block) {
    ByteStream in(block);
    return ppu_rasterStateLoad(&in);
  }

  void SetColour(int index, uint16_t colour) {
    Write(kCgAdd, {index});
    Write(kCgData, {colour & 0xFF, colour >> 8});
  }

  void RandomAccesses(std::mt19937& random, int count) {
    while (count-- > 0) {
      const auto reg = static_cast<uint8_t>(random() % 0x42);
      if (reg > kSetIni)
        Read(reg);
      else
        Write(reg, {static_cast<int>(random() & (reg == kIniDisp && count % 8 ? 15 : 0xFF))});
    }
  }
};

TEST_F(Raster, GradientWindowAndPaletteChangeShowOnTheirExactLines) {
  constexpr uint16_t kBefore = Bgr(31, 20, 0), kAfter = Bgr(0, 28, 8);
  const auto sky = [](int line) { return Bgr(line / 8, 2, line & 31); };
  const auto left = [](int line) { return 20 + line / 2; };
  const auto right = [](int line) { return 60 + line * 3 / 4; };
  regs.bgmode = 1;
  regs.bg12nba = 1;
  regs.tm = regs.tmw = 1;
  regs.w12sel = 0x03;  // BG1 shows only inside window 1.
  PutCharacter(0x1000, 4, 0, [](int, int) { return 1; });

  RunField([&](int line) {
    if (line == 230) SetColour(1, kBefore);
    if (line == 99) SetColour(1, kAfter);
    if (line >= 224) return;
    SetColour(0, sky(line + 1));
    Write(kWh0, {left(line + 1)});
    Write(kWh1, {right(line + 1)});
  });
  Replay();

  for (int line = 1; line <= 224; ++line) {
    for (int x = 0; x < 256; ++x) {
      const bool inside = x >= left(line) && x <= right(line);
      ASSERT_EQ(Pixel(x, line), Shown(!inside      ? sky(line)
                                      : line < 100 ? kBefore
                                                   : kAfter))
          << x << ", line " << line;
    }
  }
}

// Also the sanitizers' test: any traffic at all, with every kind of surface and margin.
TEST_F(Raster, ReplayOfRandomTrafficMatchesDrawingLiveAndChangesNothing) {
  std::mt19937 random(7);
  SnesHdCapture* capture = SnesHdCaptureCreate();
  ASSERT_TRUE(SnesHdCaptureBind(capture, ppu, 224));
  for (int field = 0; field < 12; ++field) {
    SetExtraSpace(field % 3 * 136, field & 1);
    ppu->asymmetric = field & 2;
    PpuSetExtraSideSpace(ppu, field == 2 ? 544 : random() % 700, random() % 700, 0);
    ppu_rasterReset();
    RandomiseMemory(random);
    WsShadowReset();
    WsShadowSetPeriodicFold(field % 3);
    WsShadowFrame(ppu);

    RunField([&](int line) {
      if (line >= 1 && line <= 224) Draw(line);
      RandomAccesses(random, 12);
    });
    const std::vector<uint32_t> live = pixels;
    std::ranges::fill(pixels, 0xDEAD);
    RandomAccesses(random, 50);
    const Ppu before = *ppu;
    const ByteArray recorder = Save();

    WsShadowSetPeriodicFold(field % 3);
    WsShadowFrame(ppu);
    Replay();
    ASSERT_TRUE(pixels == live) << "field " << field;
    ASSERT_TRUE(ppu->regs == before.regs && ppu->memory == before.memory);
    ASSERT_EQ(ppu_getLatches(ppu), ppu_getLatches(&before));
    ASSERT_EQ(std::memcmp(&ppu->history, &before.history, sizeof(OamHistory)), 0);
    ASSERT_EQ(ppu->last_history_line, before.last_history_line);
    ASSERT_EQ(ppu->vram_generation, before.vram_generation);
    ASSERT_EQ(ppu->oam_generation, before.oam_generation);
    ASSERT_TRUE(Save() == recorder);
  }
  SnesHdCaptureDestroy(capture);
}

// Vertical blank's accesses go into a picture taken as the first visible line begins, not into
// events; the replay is the same as drawing live, whether the picture is taken at that line, by a
// save, or as an experiment begins.
TEST_F(Raster, VerticalBlankGoesIntoThePictureAndReplaysAsDrawnLive) {
  std::mt19937 random(11);
  RandomiseMemory(random);
  RunField();
  enum class Taken { kAtLineZero, kBySave, kByExperiment };
  for (const Taken taken : {Taken::kAtLineZero, Taken::kBySave, Taken::kByExperiment}) {
    int events_in_vblank = 0;
    RunField([&](int line) {
      if (line >= 1 && line <= 224) Draw(line);
      if (line == 240) {
        // A DMA's run of bytes into each memory, as the machine makes them.
        ppu_writeBlock(ppu, {kVmDataL, kVmDataH, kVmDataL, kVmDataH},
                       std::array<uint8_t, 6>{1, 2, 3});
        ppu_writeBlock(ppu, {kCgData, kCgData, kCgData, kCgData}, std::array<uint8_t, 5>{9, 8, 7});
        ppu_writeBlock(ppu, {kOamData, kOamData, kOamData, kOamData}, std::array<uint8_t, 3>{4, 5});
        if (taken == Taken::kBySave) Save();
        if (taken == Taken::kByExperiment) {
          // An experiment saves as it ends, and then the machine is put back.
          ppu_setGuestScope(true);
          const Ppu kept = *ppu;
          SetColour(0, Bgr(31, 0, 31));
          Save();
          *ppu = kept;
          ppu_setGuestScope(false);
        }
      }
      if (line >= 225) events_in_vblank = g_raster.fields[g_raster.current].count;
      RandomAccesses(random, 12);
    });
    const std::vector<uint32_t> live = pixels;
    std::ranges::fill(pixels, 0xDEAD);
    Replay();
    ASSERT_TRUE(pixels == live) << static_cast<int>(taken);
    // Taken at line 0, the picture left vertical blank without an event.
    if (taken == Taken::kAtLineZero) {
      EXPECT_EQ(events_in_vblank, 0);
    }
  }
}

TEST_F(Raster, AFieldThatLostEventsIsNeitherDrawnNorSaved) {
  const auto run_with = [&](int writes) {
    RunField([&](int line) {
      for (int i = 0; line == 5 && i < writes; ++i) Write(kTm, {0});
    });
  };
  run_with(65535);  // The start of the field is an event too.
  EXPECT_TRUE(ppu_rasterReplayReady());
  run_with(65536);
  EXPECT_FALSE(ppu_rasterReplayReady());
  EXPECT_FALSE(ppu_rasterRenderBegin(ppu));
  ByteStream out;
  EXPECT_FALSE(ppu_rasterStateSave(&out));
  run_with(0);
  EXPECT_TRUE(ppu_rasterReplayReady());
}

TEST_F(Raster, ASavedFieldCanBeDrawnAfterLoading) {
  const ByteArray disarmed = Save();
  ASSERT_EQ(disarmed.size(), 921720u);
  EXPECT_EQ(std::count(disarmed.begin() + 8, disarmed.end(), 0), 921712);

  RunField([&](int line) {
    if (line == 10) Write(kVmDataL, {0x5A});
    if (line == 50) SetColour(0, Bgr(1, 2, 3));
    ppu_setGuestScope(true);
    Write(kIniDisp, {0});
    Write(kIniDisp, {15});
    ppu_setGuestScope(false);
  });
  const ByteArray block = Save();
  EXPECT_EQ(block[kField0 + kCount], 5);
  const uint8_t expected_events[] = {37, 0, 0x00, 0x20, 0, 0, 47, 0, 0x18, 0x31, 0x5A, 0};
  EXPECT_EQ(std::memcmp(&block[kField0 + kEvents], expected_events, sizeof expected_events), 0);

  ASSERT_TRUE(Load(disarmed));
  EXPECT_FALSE(ppu_rasterReplayReady());
  ASSERT_TRUE(Load(block));
  Replay();
  EXPECT_EQ(IndexAt(0, 50), 0);
  EXPECT_EQ(Pixel(0, 51), Shown(Bgr(1, 2, 3)));
}

// The two fields' pictures take turns. One whose VRAM no write has reached since it was taken keeps
// it; after a reset, which puts other memories under the PPU and starts its count of writes again,
// none does.
TEST_F(Raster, EachPictureHoldsVramAsItsFieldBegan) {
  const auto picture_vram = [] {
    ppu_rasterTakeDeferredPicture();
    return g_raster.fields[g_raster.current].picture.memory.vram;
  };
  const auto writing = [this](int value) {
    return [this, value](int line) {
      if (line == 230 && value >= 0) Write(kVmDataL, {value});
    };
  };
  ppu_reset(ppu);
  for (const int value : {0x11, -1, -1, 0x22, -1}) {
    RunField(writing(value));
    EXPECT_TRUE(picture_vram() == vram) << value;
  }
  // Both pictures are taken after one write; after the reset, one write makes the count the same.
  ppu_reset(ppu);
  RunField(writing(0x44));
  RunField();
  ppu_reset(ppu);
  RunField(writing(0x33));
  EXPECT_EQ(vram[0], 0x33);
  EXPECT_TRUE(picture_vram() == vram);
}

TEST_F(Raster, DamagedBlocksAreRefusedAndChangeNothing) {
  RunField();
  const ByteArray good = Save();
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } damage[] = {
      {"tag", 3, '1'},
      {"size", 4, 0},
      {"current field", 8, 2},
      {"a field start outside memory mode", 20, 0},
      {"too many events", kField0 + kFieldSize + kCount + 2, 2},
      {"negative count", kField0 + kCount + 3, 0xFF},
      {"overflow", kField0 + kOverflow, 1},
      {"late line", kField0 + kEvents + 1, 1},
      {"negative line", kField0 + kEvents + 1, 0xFF},
      {"foreign address", kField0 + kEvents + 3, 0x22},
  };
  for (const auto& [what, offset, value] : damage) {
    ByteArray block = good;
    block[offset] = value;
    EXPECT_FALSE(ppu_rasterStateValid(block.data(), block.size())) << what;
    EXPECT_FALSE(Load(block)) << what;
  }
  EXPECT_FALSE(Load(ByteArray(good.begin(), good.end() - 1)));
  EXPECT_TRUE(Save() == good);
}

TEST_F(Raster, ABlockWithoutMemoriesReplaysRegistersOverTheLiveOnes) {
  RunField([&](int line) {
    if (line == 60) Write(kIniDisp, {0});
  });
  ByteArray block = Save();
  block[20] = 0;
  block[kField0 + kEvents + 2] = kTm;  // In place of the field start.
  block[kField0 + kEvents + 3] = 0x21;
  ASSERT_TRUE(Load(block));
  SetColour(0, Bgr(9, 9, 9));
  Write(kIniDisp, {7});

  Replay();
  EXPECT_EQ(Pixel(0, 60), Shown(Bgr(9, 9, 9)));
  EXPECT_EQ(Pixel(0, 61), 0u);
  EXPECT_EQ(regs.inidisp, 7);
}

}  // namespace
