#include <gmock/gmock.h>

#include "platform/process.h"
#include "ppu/ppu_fixture.h"
#include "ppu/write_log.h"

namespace {

using testing::ElementsAre;
using Ports = PpuTest;

TEST_F(Ports, VramWritesStepAndRemapAsVmainSays) {
  const struct {
    int vmain, address, first, second;
  } cases[] = {
      {0x80, 0x1234, 0x1234, 0x1235}, {0x81, 0x1234, 0x1234, 0x1254},
      {0x83, 0x1234, 0x1234, 0x12B4}, {0x80, 0xFFFF, 0x7FFF, 0x0000},
      {0x84, 0x1221, 0x1209, 0x1211}, {0x88, 0x1241, 0x1209, 0x1211},
      {0x8C, 0x1081, 0x1009, 0x1011},
  };
  for (const auto& c : cases) {
    vram = {};
    Write(kVMain, {c.vmain});
    Write(kVmAddL, {c.address & 0xFF});
    Write(kVmAddH, {c.address >> 8});
    for (const int word : {0x1122, 0x3344}) {
      Write(kVmDataL, {word & 0xFF});
      Write(kVmDataH, {word >> 8});
    }
    EXPECT_EQ(vram[c.first], 0x1122) << c.vmain;
    EXPECT_EQ(vram[c.second], 0x3344) << c.vmain;
  }
}

TEST_F(Ports, VramReadsLagOneWordBehindTheAddress) {
  vram[4] = 0x1122;
  vram[5] = 0x3344;
  Write(kVmAddL, {4});
  EXPECT_EQ(Read(kRdVramH), 0x11);
  EXPECT_EQ(Read(kRdVramL), 0x22);
  EXPECT_EQ(Read(kRdVramL), 0x22);
  EXPECT_EQ(Read(kRdVramL), 0x44);
}

TEST_F(Ports, VramIsClosedWhileTheBeamDraws) {
  const auto lands = [&] {
    const uint16_t address = ppu->latch.vram_address;
    Write(kVmDataL, {0x55});
    EXPECT_EQ(ppu->latch.vram_address, address + 1);
    return vram[address] == 0x55;
  };
  EXPECT_TRUE(lands());
  Write(kSetIni, {kSetIniOverscan});
  ppu_checkOverscan(ppu);
  EXPECT_FALSE(lands());

  snes.vpos = 10;
  EXPECT_FALSE(lands());
  g_ppu_wlog_src = PpuAccessSource::kHdma;
  EXPECT_TRUE(lands());
  g_ppu_wlog_src = PpuAccessSource::kCpu;
  ppu_setGuestScope(true);  // A tester's sandboxed run must lose what the console loses.
  EXPECT_FALSE(lands());
  ppu_setGuestScope(false);
  Write(kIniDisp, {kIniDispForcedBlank});
  EXPECT_TRUE(lands());

  Write(kIniDisp, {15});
  Write(kVmAddL, {0});
  EXPECT_EQ(Read(kRdVramL), 0);
}

TEST_F(Ports, SwitchesOpenVramAndKeepSixteenBitColours) {
  platform::SetEnv("KORVANE_PPU_RENDER_VRAM_WRITES", "0");
  platform::SetEnv("KORVANE_CGRAM_15BIT", "0");
  snes.vpos = 10;
  Write(kVmDataL, {0x55});
  Write(kCgData, {0xFF, 0xFF});
  EXPECT_EQ(vram[0], 0x55);
  EXPECT_EQ(ppu->memory.cgram[0], 0xFFFF);
}

TEST_F(Ports, CgramTakesWholeFifteenBitColours) {
  Write(kCgAdd, {255});
  Write(kCgData, {0xFF, 0xFF, 0x12, 0x34, 0x56});
  EXPECT_EQ(ppu->memory.cgram[255], 0x7FFF);
  EXPECT_EQ(ppu->memory.cgram[0], 0x3412);
  EXPECT_EQ(ppu->memory.cgram[1], PaletteColour(1));
  Write(kCgAdd, {255});
  for (const int expected : {0xFF, 0xFF, 0x12, 0x34}) EXPECT_EQ(Read(kRdCgram), expected);
}

TEST_F(Ports, OamRunsFromTheLowTableIntoTheHighOne) {
  for (int i = 0; i < 544; ++i) Write(kOamData, {i * 7 + i / 256});
  ppu_handleVblank(ppu);
  for (int i = 0; i < 544; ++i) ASSERT_EQ(Read(kRdOam), (i * 7 + i / 256) & 0xFF) << i;
  EXPECT_EQ(ppu->memory.high_oam[1], 9);

  Write(kOamAddL, {0});
  Write(kOamData, {0xAA});
  EXPECT_EQ(ppu->memory.oam[0], 0) << "an even byte waits for its odd one";
  Write(kOamAddH, {1});
  Write(kOamData, {0xAA});
  EXPECT_EQ(ppu->memory.high_oam[0], 0xAA) << "but not in the high table";
}

TEST_F(Ports, ReadsDuringALineSeeWhatTheBeamFetches) {
  PutSprite(3, 10, 50, 0, 0, true);
  PutSprite(9, 250, 50, 0, 0, true);
  const auto oam_at = [&](int hclock, int line) {
    snes.hpos = static_cast<uint16_t>(hclock);
    snes.vpos = static_cast<uint16_t>(line);
    return Read(kRdOam);
  };
  EXPECT_EQ(oam_at(4 * 18, 55), 250) << "the range check takes two dots a sprite";
  EXPECT_EQ(oam_at(4 * 270, 55), 250) << "tiles are fetched from the last sprite on";
  EXPECT_EQ(oam_at(4 * 271, 55), 10) << "and only those that are on screen";
  EXPECT_EQ(oam_at(4 * 300, 100), 10) << "an empty line leaves the address where it was";

  Write(kCgAdd, {1});
  snes.hpos = 500;
  EXPECT_EQ(Read(kRdCgram), PaletteColour(0) & 0xFF);
}

TEST_F(Ports, RegistersWrittenTwiceShareTheirLatches) {
  Write(kBg1HOfs, {0x12, 0x34});
  EXPECT_EQ(regs.hofs[0], 0x012);
  EXPECT_EQ(regs.m7hofs, 0x1412);
  Write(kBg4VOfs, {0x07});
  EXPECT_EQ(regs.vofs[3], 0x334);
  Write(kBg2HOfs, {0x01});
  EXPECT_EQ(regs.hofs[1], 0x104);
  Write(kColData, {0xE1, 0x85, 0x23});
  EXPECT_EQ(regs.fixed_colour, Bgr(3, 1, 5));
}

TEST_F(Ports, ProductCountersAndOpenBus) {
  Write(kM7A, {0x34, 0x12});
  Write(kM7B, {0x99, 0xFE});
  for (const int byte : {0, 1, 2}) EXPECT_EQ(Read(kMpyL + byte), (0x1234 * -2 >> 8 * byte) & 0xFF);
  EXPECT_EQ(Read(kTm), 0);
  EXPECT_FALSE(ppu_reg_drives_bus(kTm));
  EXPECT_EQ(Read(kWBgLog), 0xFF);
  EXPECT_TRUE(ppu_reg_drives_bus(kWBgLog));
  EXPECT_EQ(Read(kStat77), 0x11);

  snes.hpos = 4 * 0x132;
  Read(kSlHv);
  EXPECT_EQ(Read(kOpHct), 0x32);
  EXPECT_EQ(Read(kOpHct), 0x33);
  EXPECT_EQ(Read(kOpVct), 225);
  EXPECT_EQ(Read(kStat78), 0x63);
  EXPECT_EQ(Read(kOpVct), 225) << "STAT78 resets the flip-flops";
  snes.wrio_bit7 = 0;
  Read(kSlHv);
  EXPECT_EQ(Read(kStat78) & 0x40, 0);
}

TEST_F(Ports, SnapshotBlocksRestoreEverything) {
  std::mt19937 random(1);
  RandomiseMemory(random);
  RandomiseRegisters(random);
  Write(kVMain, {0x81});
  ppu_runLineState(ppu, 0);
  const Ppu saved = *ppu;
  ByteStream out;
  ppu_saveload(ppu, &out);
  PpuResidue residue;
  ppu_rb_residue_get(ppu, &residue);
  ASSERT_EQ(out.bytes.size(), 66664u);
  EXPECT_THAT(std::span(out.bytes).first(8), ElementsAre('P', 'P', 'U', '0', 0x60, 0x04, 1, 0));
  EXPECT_EQ(out.bytes[8 + 62], regs.cgadsub);
  EXPECT_EQ(residue.latches[6], 32);
  EXPECT_TRUE(ppu_rb_residue_valid(&residue));

  ppu_reset(ppu);
  EXPECT_EQ(ppu->pixels, pixels.data());
  for (int load = 0; load < 2; ++load) {
    ByteStream in(out.bytes);
    ppu_saveload(ppu, &in);
    EXPECT_EQ(ppu->vram_generation, 1u) << "only a load that changes VRAM counts";
  }
  ppu_rb_residue_set(ppu, &residue);
  EXPECT_TRUE(ppu->regs == saved.regs && ppu->memory == saved.memory);
  EXPECT_EQ(ppu_getLatches(ppu), ppu_getLatches(&saved));
  EXPECT_EQ(ppu->history.x, saved.history.x);

  residue.latches.fill(0xFF);
  EXPECT_FALSE(ppu_rb_residue_valid(&residue));
  ppu_rb_residue_set(ppu, &residue);
  EXPECT_EQ(ppu_getLatches(ppu)[38], 1);
}

TEST_F(Ports, WriteLogGathersAFieldWithTheVblankBeforeIt) {
  snes_frame_counter = 4;
  ppu_runLineState(ppu, 100);
  Write(kTm, {1});
  ppu_runLineState(ppu, 224);
  Write(kTm, {2});
  snes_frame_counter = 5;
  Write(kTm, {3});
  Write(kCgData, {0});
  ppu_runLineState(ppu, 9);
  ppu_wlog_note_reg(0x420C, 4);

  PpuWriteLogEntry entries[8];
  bool truncated = true;
  ASSERT_EQ(ppu_wlog_collect(5, entries, 8, &truncated), 3);
  EXPECT_FALSE(truncated);
  const auto summary = [](const PpuWriteLogEntry& e) {
    return std::array<int, 4>{e.frame, e.line, e.address, e.value};
  };
  EXPECT_THAT(summary(entries[0]), ElementsAre(5, -1, 0x212C, 2));
  EXPECT_THAT(summary(entries[1]), ElementsAre(5, 0, 0x212C, 3));
  EXPECT_THAT(summary(entries[2]), ElementsAre(5, 10, 0x420C, 4));

  for (int i = 0; i < kPpuWriteLogCapacity; ++i) Write(kTm, {0});
  EXPECT_EQ(ppu_wlog_collect(5, entries, 8, &truncated), 8);
  EXPECT_TRUE(truncated);
}

}  // namespace
