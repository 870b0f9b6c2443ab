/*
 * Drives the picture unit through its ports and checks what lands in memory, registers and
 * latches. Beam position, access source and blanking decide whether an access takes effect, so
 * tests move the beam by hand before they read or write. Later tests cover what is built on the
 * ports: snapshots, the write log, and block writes, which must match single writes exactly. Most
 * expected values depend on the accesses before them, so the order of calls within a test matters.
 */
#include <gmock/gmock.h>

#include "platform/process.h"
#include "ppu/ppu_fixture.h"
#include "ppu/raster_field.h"
#include "ppu/write_log.h"

namespace {

using testing::ElementsAre;
using Ports = PpuTest;

TEST_F(Ports, VramWritesStepAndRemapAsVmainSays) {
  // Bit 7 of VMAIN steps the address after the high byte, the low two bits choose the step (1, 32
  // or 128 words), and bits 2 and 3 rotate the low address bits. With 0x84, 0x1221 has low bits
  // 001 00001, which become 00001 001, so the word lands at 0x1209. VRAM has 0x8000 words, so
  // 0xFFFF means 0x7FFF.
  const struct {
    int vmain, address, first, second;
  } cases[] = {
      {0x80, 0x1234, 0x1234, 0x1235}, {0x81, 0x1234, 0x1234, 0x1254},
      {0x83, 0x1234, 0x1234, 0x12B4}, {0x80, 0xFFFF, 0x7FFF, 0x0000},
      {0x84, 0x1221, 0x1209, 0x1211}, {0x88, 0x1241, 0x1209, 0x1211},
      {0x8C, 0x1081, 0x1009, 0x1011},
  };
  for (const auto& c : cases) {
    // Cleared so that a word left by an earlier case cannot satisfy this one.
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
  // Setting the address fetches word 4 into the read buffer, so VRAM must be filled first.
  Write(kVmAddL, {4});
  EXPECT_EQ(Read(kRdVramH), 0x11);
  EXPECT_EQ(Read(kRdVramL), 0x22);
  // A low read returns the buffer, refills it from the current address and only then steps. The
  // first one therefore fetches word 4 again, and word 5 appears on the third.
  EXPECT_EQ(Read(kRdVramL), 0x22);
  EXPECT_EQ(Read(kRdVramL), 0x44);
}

TEST_F(Ports, VramIsClosedWhileTheBeamDraws) {
  // Writes one byte and tells whether it was stored. The address steps even when the write is
  // lost, so each call tries a fresh word.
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
  // Word 0 holds 0x55 from the first write, but a fetch while VRAM is closed yields 0.
  EXPECT_EQ(Read(kRdVramL), 0);
}

TEST_F(Ports, SwitchesOpenVramAndKeepSixteenBitColours) {
  // The unit already exists at this point, so the switches have to take effect without making a
  // new one.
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
  // The address wraps from 255 to 0. A colour is stored only once its second byte arrives, so the
  // lone 0x56 leaves entry 1 alone.
  Write(kCgData, {0xFF, 0xFF, 0x12, 0x34, 0x56});
  EXPECT_EQ(ppu->memory.cgram[255], 0x7FFF);
  EXPECT_EQ(ppu->memory.cgram[0], 0x3412);
  EXPECT_EQ(ppu->memory.cgram[1], PaletteColour(1));
  Write(kCgAdd, {255});
  // CGRAM has no bit 15; a high read fills it from the last byte on the bus. 0x7FFF thus reads as
  // 0xFF, 0xFF, while 0x34 follows 0x12, whose top bit is clear.
  for (const int expected : {0xFF, 0xFF, 0x12, 0x34}) EXPECT_EQ(Read(kRdCgram), expected);
}

TEST_F(Ports, OamRunsFromTheLowTableIntoTheHighOne) {
  // Covers 512 low and 32 high bytes. Adding i / 256 makes the pattern differ from one 256-byte
  // page to the next, so a wrong page shows.
  for (int i = 0; i < 544; ++i) Write(kOamData, {i * 7 + i / 256});
  // Vertical blank reloads the OAM address, so the reads start again at byte 0.
  ppu_handleVblank(ppu);
  for (int i = 0; i < 544; ++i) ASSERT_EQ(Read(kRdOam), (i * 7 + i / 256) & 0xFF) << i;
  // Byte 513 of the run: 513 * 7 + 2 = 3593, whose low byte is 9.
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
  // The beam position counts four clocks to a dot, so 4 * 18 is dot 18, where the range check has
  // reached sprite 18 / 2 = 9.
  const auto oam_at = [&](int hclock, int line) {
    snes.hpos = static_cast<uint16_t>(hclock);
    snes.vpos = static_cast<uint16_t>(line);
    return Read(kRdOam);
  };
  EXPECT_EQ(oam_at(4 * 18, 55), 250) << "the range check takes two dots a sprite";
  EXPECT_EQ(oam_at(4 * 270, 55), 250) << "tiles are fetched from the last sprite on";
  // Sprite 9 starts at column 250, so a second tile would begin at 258, off the screen; the fetch
  // goes on to sprite 3.
  EXPECT_EQ(oam_at(4 * 271, 55), 10) << "and only those that are on screen";
  EXPECT_EQ(oam_at(4 * 300, 100), 10) << "an empty line leaves the address where it was";

  Write(kCgAdd, {1});
  snes.hpos = 500;
  // During the line the beam's own colour, here the backdrop, is read instead of entry 1.
  EXPECT_EQ(Read(kRdCgram), PaletteColour(0) & 0xFF);
}

TEST_F(Ports, RegistersWrittenTwiceShareTheirLatches) {
  // 0x12 and 0x34 make 0x3412, of which BG1 keeps ten bits (0x012) and mode 7 thirteen (0x1412).
  Write(kBg1HOfs, {0x12, 0x34});
  EXPECT_EQ(regs.hofs[0], 0x012);
  EXPECT_EQ(regs.m7hofs, 0x1412);
  // Takes its low byte from the last scroll write, 0x34: 0x0734 cut to ten bits is 0x334.
  Write(kBg4VOfs, {0x07});
  EXPECT_EQ(regs.vofs[3], 0x334);
  // The low three bits come from the last horizontal write, 0x34 & 7 = 4, and the next five from
  // the 0x07 just written, which has none of them set.
  Write(kBg2HOfs, {0x01});
  EXPECT_EQ(regs.hofs[1], 0x104);
  // The top three bits select the channels: 0xE1 sets all to 1, 0x85 sets blue to 5 and 0x23 red
  // to 3.
  Write(kColData, {0xE1, 0x85, 0x23});
  EXPECT_EQ(regs.fixed_colour, Bgr(3, 1, 5));
}

TEST_F(Ports, ProductCountersAndOpenBus) {
  Write(kM7A, {0x34, 0x12});
  Write(kM7B, {0x99, 0xFE});
  // The factor is the byte last written to M7B, 0xFE or -2. The product -0x2468 reads as 0x98,
  // 0xDB, 0xFF.
  for (const int byte : {0, 1, 2}) EXPECT_EQ(Read(kMpyL + byte), (0x1234 * -2 >> 8 * byte) & 0xFF);
  EXPECT_EQ(Read(kTm), 0);
  EXPECT_FALSE(ppu_reg_drives_bus(kTm));
  // Returns the last byte read from the first picture chip, the product's 0xFF. STAT77 below takes
  // its bit 4 from there too, next to version 1.
  EXPECT_EQ(Read(kWBgLog), 0xFF);
  EXPECT_TRUE(ppu_reg_drives_bus(kWBgLog));
  EXPECT_EQ(Read(kStat77), 0x11);

  snes.hpos = 4 * 0x132;
  Read(kSlHv);
  EXPECT_EQ(Read(kOpHct), 0x32);
  // Only bit 0 is the counter's ninth bit; the other seven still show the 0x32 read before.
  EXPECT_EQ(Read(kOpHct), 0x33);
  EXPECT_EQ(Read(kOpVct), 225);
  // 0x40 says that the counters were latched, 0x20 is left over from the 225 (0xE1) just read, and
  // 3 is the version.
  EXPECT_EQ(Read(kStat78), 0x63);
  EXPECT_EQ(Read(kOpVct), 225) << "STAT78 resets the flip-flops";
  snes.wrio_bit7 = 0;
  Read(kSlHv);
  // The earlier STAT78 read cleared the latched flag, and with the WRIO bit low the strobe does
  // not set it again.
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
  // A tag, then the payload length in little-endian order: 0x00010460 is 66656, the whole size
  // less these 8 bytes.
  EXPECT_THAT(std::span(out.bytes).first(8), ElementsAre('P', 'P', 'U', '0', 0x60, 0x04, 1, 0));
  EXPECT_EQ(out.bytes[8 + 62], regs.cgadsub);
  // VMAIN 0x81, written above, selects a step of 32 words.
  EXPECT_EQ(residue.latches[6], 32);
  EXPECT_TRUE(ppu_rb_residue_valid(&residue));

  ppu_reset(ppu);
  EXPECT_EQ(ppu->pixels, pixels.data());
  // The first load replaces the VRAM that the reset cleared and raises the generation to 1; the
  // second finds equal contents and leaves it.
  for (int load = 0; load < 2; ++load) {
    ByteStream in(out.bytes);
    ppu_saveload(ppu, &in);
    EXPECT_EQ(ppu->vram_generation, 1u) << "only a load that changes VRAM counts";
  }
  // The residue carries the latches that the block does not restore, so both are needed to match
  // the saved unit.
  ppu_rb_residue_set(ppu, &residue);
  EXPECT_TRUE(ppu->regs == saved.regs && ppu->memory == saved.memory);
  EXPECT_EQ(ppu_getLatches(ppu), ppu_getLatches(&saved));
  EXPECT_EQ(ppu->history.x, saved.history.x);

  residue.latches.fill(0xFF);
  EXPECT_FALSE(ppu_rb_residue_valid(&residue));
  ppu_rb_residue_set(ppu, &residue);
  // Setting an invalid residue still brings its values into range rather than storing 0xFF.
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
  // Leaves no entry: the log skips this data port, and three entries remain.
  Write(kCgData, {0});
  ppu_runLineState(ppu, 9);
  ppu_wlog_note_reg(0x420C, 4);

  PpuWriteLogEntry entries[8];
  // Starts out true so that the call has to clear it.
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

// DMA hands the PPU a line's bytes at once; they must land, step the latches and be recorded as the
// same bytes written one at a time would, from any state of the ports.
TEST_F(Ports, BlocksEqualTheirBytesWrittenOneByOne) {
  // Byte i of a block goes to port i % 4.
  constexpr PpuPorts kOam{kOamData, kOamData, kOamData, kOamData};
  constexpr PpuPorts kCgram{kCgData, kCgData, kCgData, kCgData};
  constexpr PpuPorts kWords{kVmDataL, kVmDataH, kVmDataL, kVmDataH};
  struct Case {
    const char* name;
    PpuPorts ports;
    std::vector<std::array<int, 2>> setup;  // Register and value.
    uint16_t line = 225;
  };
  // Start addresses lie near a boundary where one matters: CGRAM 0xF8 leaves eight colours, or 16
  // bytes, before the wrap, and VRAM 0x7FF0 leaves 16 words.
  const Case cases[] = {
      {"OAM from the start", kOam, {}},
      {"OAM from an odd byte into the high table", kOam, {{kOamAddL, 0xF0}, {kOamData, 0x11}}},
      {"OAM from the high table round to the low", kOam, {{kOamAddL, 0x03}, {kOamAddH, 1}}},
      {"CGRAM round the end", kCgram, {{kCgAdd, 0xF8}}},
      {"CGRAM from a second byte", kCgram, {{kCgAdd, 0x10}, {kCgData, 0x22}}},
      {"VRAM words round the end", kWords, {{kVMain, 0x80}, {kVmAddL, 0xF0}, {kVmAddH, 0x7F}}},
      {"VRAM words, remapped", kWords, {{kVMain, 0x89}, {kVmAddL, 0x30}, {kVmAddH, 0x12}}},
      {"VRAM words, stepping after the low byte", kWords, {{kVMain, 0x00}}},
      {"VRAM from a high byte", {kVmDataH, kVmDataL, kVmDataH, kVmDataL}, {{kVMain, 0x80}}},
      {"VRAM low bytes only", {kVmDataL, kVmDataL, kVmDataL, kVmDataL}, {{kVMain, 0x00}}},
      {"VRAM high bytes in pairs", {kVmDataL, kVmDataL, kVmDataH, kVmDataH}, {{kVMain, 0x81}}},
      {"VRAM while the beam draws", kWords, {{kVMain, 0x80}, {kVmAddL, 0x40}}, 10},
  };
  ppu_rasterBeginPicture(ppu);
  RasterField& field = g_raster.fields[g_raster.current];
  const Ppu start = *ppu;
  // Runs one case from the same starting state and returns all that the two ways of writing must
  // agree on. `recorded` pretends that the field already holds that many events.
  const auto run = [&](const Case& c, std::span<const uint8_t> bytes, int32_t recorded,
                       bool block) {
    *ppu = start;
    // The setup runs in vertical blank whatever line the case uses, and its events are dropped
    // when the count is set below.
    snes.vpos = 225;
    for (const auto& [reg, value] : c.setup) Write(static_cast<uint8_t>(reg), {value});
    snes.vpos = c.line;
    field.count = recorded;
    field.overflow = 0;
    g_ppu_wlog_src = PpuAccessSource::kDma;
    if (block)
      ppu_writeBlock(ppu, c.ports, bytes);
    else
      for (size_t i = 0; i < bytes.size(); ++i) ppu_write(ppu, c.ports[i % 4], bytes[i]);
    g_ppu_wlog_src = PpuAccessSource::kCpu;
    std::vector<std::array<int, 3>> events;
    for (const RasterEvent& e : field.recorded().subspan(recorded))
      events.push_back({e.line, e.address, e.value});
    return std::tuple(ppu->memory, ppu_getLatches(ppu), ppu->vram_generation, ppu->oam_generation,
                      events, field.overflow);
  };
  std::vector<uint8_t> bytes(600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Case& c : cases) {
    // 1, 2, 3 and 7 stop partway through the four ports; 600 goes right round OAM (544 bytes) and
    // CGRAM (512).
    for (const size_t count : {1, 2, 3, 7, 170, 600}) {
      const auto some = std::span(bytes).first(count);
      EXPECT_TRUE(run(c, some, 0, true) == run(c, some, 0, false)) << c.name << ", " << count;
    }
    // A field that fills up keeps what it has room for and counts the rest.
    const auto full = run(c, std::span(bytes).first(7), kRasterMaxEvents - 3, true);
    // Seven bytes with room for three: three events are kept and four counted as overflow.
    EXPECT_EQ(std::get<4>(full).size(), 3u) << c.name;
    EXPECT_EQ(std::get<5>(full), 4) << c.name;
    EXPECT_TRUE(full == run(c, std::span(bytes).first(7), kRasterMaxEvents - 3, false)) << c.name;
  }
  // The field's count was altered by hand and the raster state is global, so nothing of it may
  // stay behind.
  ppu_rasterReset();
}

}  // namespace
