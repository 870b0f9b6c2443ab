#include "machine/dma/dma.h"

#include <gmock/gmock.h>

#include <numeric>

#include "execution/bridge/refresh.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "ppu/ppu.h"
#include "ppu/raster_field.h"
#include "support/test_machine.h"

namespace {

using testing::ElementsAre;

constexpr uint8_t kToWramPort = 0x80;
constexpr uint32_t kLanding = 0x10000;  // Where the work-RAM port is pointed.

class Transfer : public testing::Test {
 protected:
  void SetUp() override {
    BootMachine(TestCartridge());
    std::iota(g_ram, g_ram + 0x100, 0);
    Write(Reg::kWmAddH, {1});
  }

  static void Write(uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t byte : bytes) cpu_write8(&g_cpu, 0, addr++, byte);
  }
  static void RunToLine(uint32_t line) {
    g_cpu.master = g_snes->beam_clock + snes_master_clocks_until_line(g_snes, line);
    snes_sync_master_clock_parked(g_snes, g_cpu.master);
  }
  static ByteArray Landed() { return {g_ram + kLanding, g_ram + g_snes->wram_port_addr}; }
};

TEST_F(Transfer, ChannelsRunInOrderAndCostEightClocksAByte) {
  RunToLine(10);
  Write(0x4310,
        {0x10, kToWramPort, 0x01, 0x00, 0x7E, 3, 0});  // Downwards, across the bank's start.
  Write(0x4300, {0x08, kToWramPort, 0x42, 0x00, 0x00, 2, 0});  // Fixed.
  g_ram[0xFFFF] = 0xEE;
  const uint64_t start = g_cpu.master;
  Write(Reg::kMdmaEn, {0b11});
  EXPECT_THAT(Landed(), ElementsAre(0x42, 0x42, 1, 0, 0xEE));
  EXPECT_EQ(g_dma->channel[1].a_addr, 0xFFFE);
  // The write ends 6 past the eight-clock grid: 10 to align, 7 slots, and 6 back to the CPU's
  // cycle.
  EXPECT_EQ(g_cpu.master - start, 10 + 7 * 8 + 6u);
  EXPECT_EQ(g_snes->beam_clock, g_cpu.master);
}

TEST_F(Transfer, SizeZeroFillsAllOfVram) {
  Write(0x2100, {0x80});
  Write(0x2115, {0x80, 0, 0});
  Write(0x4300, {0x01, 0x18, 0x00, 0x00, 0x7E, 0, 0});
  g_ram[0xFFFF] = 0xAB;
  Write(Reg::kMdmaEn, {1});
  EXPECT_EQ(g_ppu->memory.vram[1], 0x0302);
  EXPECT_EQ(g_ppu->memory.vram.back(), 0xAB00);
}

// Work RAM is moved a line's worth at a time, or in vertical blank several lines' worth; battery
// RAM, which has no page, byte by byte. Odd fields have a short line in vertical blank.
TEST_F(Transfer, BlocksEqualSingleBytesAsThePictureStartsAndEnds) {
  struct Case {
    uint8_t control, port;
    uint32_t line;
  };
  const auto run = [](const Case& c, uint8_t bank, uint32_t delay, uint32_t fields) {
    BootMachine(TestCartridge());
    for (uint16_t i = 0; i < 0x2000; ++i) cpu_write8(&g_cpu, bank, i, (i * 7 + i / 256) | 1);
    snes_set_ppu_beam_enabled(g_snes, true);
    ppu_rasterBeginPicture(g_ppu);
    std::fill_n(g_ram + 0x4000, 0x200, 1);
    Write(0x4310, {0x00, 0x22, 0x00, 0x40, 0x7E});  // HDMA to the palette on every line.
    Write(Reg::kHdmaEn, {2});
    Write(0x2100, {0x0F});
    Write(0x2115, {0x80, 0, 0});
    Write(0x4300, {c.control, c.port, 0x01, 0x00, bank, 0xFD, 0x07});
    for (uint32_t field = 0; field < fields; ++field) {
      if (field) RunToLine(0);
      RunToLine(c.line);
    }
    g_cpu.master += delay;
    snes_refresh_exempt();
    const uint64_t start = g_cpu.master;
    Write(Reg::kMdmaEn, {1});

    std::vector<std::tuple<int, int, int>> recorded;
    for (const RasterField& field : g_raster.fields)
      for (const RasterEvent& e : field.recorded())
        recorded.emplace_back(e.line, e.address, e.value);
    const PpuMemory& memory = g_ppu->memory;
    return std::tuple(g_cpu.master - start, g_dma->channel[0].a_addr, recorded, memory.vram,
                      memory.oam, memory.cgram);
  };
  for (const Case& c : {Case{1, 0x18, 255}, Case{1, 0x18, 218}, Case{9, 0x18, 218},
                        Case{3, 0x18, 255}, Case{0, 0x04, 100}, Case{0, 0x22, 255},
                        Case{0, 0x04, 226}, Case{8, 0x04, 236}, Case{2, 0x22, 224}})
    for (const uint32_t delay : {0, 510})
      for (const uint32_t fields : {1, 2})
        EXPECT_TRUE(run(c, 0x7F, delay, fields) == run(c, 0x70, delay, fields))
            << +c.port << " at " << c.line << " in field " << fields;
}

// Through the work-RAM port, ROM is moved a line's worth at a time; battery RAM byte by byte. The
// port's address wraps at the end of work RAM either way.
TEST_F(Transfer, BlocksToTheWorkRamPortEqualSingleBytes) {
  const auto run = [](uint8_t control, uint8_t bank, uint16_t address, uint32_t line,
                      uint32_t port) {
    BootMachine(TestCartridge());
    for (uint16_t i = 0; i < 0x800; ++i)
      cpu_write8(&g_cpu, 0x70, i, cpu_read8(&g_cpu, 0x80, static_cast<uint16_t>(0x8000 + i)));
    std::fill_n(g_ram + 0x4000, 0x200, 1);
    Write(0x4310, {0x00, 0x22, 0x00, 0x40, 0x7E});  // HDMA to the palette on every line.
    Write(Reg::kHdmaEn, {2});
    Write(Reg::kWmAddL, {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8),
                         static_cast<uint8_t>(port >> 16)});
    Write(0x4300, {control, kToWramPort, static_cast<uint8_t>(address),
                   static_cast<uint8_t>(address >> 8), bank, 0x00, 0x07});
    RunToLine(line);
    const uint64_t start = g_cpu.master;
    Write(Reg::kMdmaEn, {1});
    return std::tuple(g_cpu.master - start, g_dma->channel[0].a_addr - address,
                      g_snes->wram_port_addr, ByteArray(g_ram, g_ram + kWramSize));
  };
  for (const uint32_t port : {kLanding, kWramSize - 0x80})
    for (const uint8_t control : {0x00, 0x08})
      for (const uint32_t line : {100, 255}) {
        const auto blocks = run(control, 0x80, 0x8000, line, port);
        const auto bytes = run(control, 0x70, 0x0000, line, port);
        EXPECT_EQ(std::get<2>(blocks), (port + 0x700) % kWramSize);
        EXPECT_EQ(std::get<0>(blocks), std::get<0>(bytes)) << +control << " at " << line;
        EXPECT_EQ(std::get<1>(blocks), std::get<1>(bytes));
        EXPECT_EQ(std::get<2>(blocks), std::get<2>(bytes));
        EXPECT_TRUE(std::get<3>(blocks) == std::get<3>(bytes));
      }
}

TEST_F(Transfer, CannotKeepItselfGoing) {
  std::fill_n(g_ram, kWramSize, 1);
  for (const uint16_t target : {0x420B, 0x4306}) {
    Write(0x4300, {0x88, kToWramPort, static_cast<uint8_t>(target),
                   static_cast<uint8_t>(target >> 8), 0x00, 4, 0});
    Write(Reg::kMdmaEn, {1});
    EXPECT_FALSE(g_dma->dma_busy);
  }
}

TEST_F(Transfer, HdmaFollowsItsTable) {
  const uint8_t table[] = {2,    0xA0, 0x82,
                           0xB0, 0xB1, 0};  // Once for two lines, then on each of two.
  std::ranges::copy(table, g_ram + 0x200);
  Write(0x4300, {0x80, kToWramPort, 0x00, 0x02, 0x7E});  // The direction bit makes no difference.
  RunToLine(kVblankLine);
  Write(Reg::kHdmaEn, {1});
  RunToLine(2);
  EXPECT_THAT(Landed(), ElementsAre(0xA0));
  RunToLine(kVblankLine);
  EXPECT_THAT(Landed(), ElementsAre(0xA0, 0xB0, 0xB1));
}

// A general DMA on a channel that HDMA runs ends at HDMA's next turn on it; the other channels of
// the transfer go on.
TEST_F(Transfer, HdmaEndsAGeneralDmaOnItsOwnChannel) {
  g_ram[0x300] = 0xFF;  // Repeat for 127 lines: one byte a line, $C0 on.
  std::iota(g_ram + 0x301, g_ram + 0x380, 0xC0);
  Write(0x4300, {0x00, kToWramPort, 0x00, 0x03, 0x7E});
  RunToLine(kVblankLine);
  Write(Reg::kHdmaEn, {1});
  RunToLine(5);
  Write(0x4302, {0x00, 0x00, 0x7E, 0x00, 0x00});               // 65,536 bytes from $7E:0000
  Write(0x4310, {0x08, kToWramPort, 0xEE, 0x00, 0x7E, 2, 0});  // and then two of $EE.
  g_ram[0xEE] = 0xEE;
  RunToLine(10);
  ASSERT_EQ(g_snes->hpos, 0);
  Write(Reg::kMdmaEn, {0b11});

  const ByteArray landed = Landed();
  ASSERT_GT(landed.size(), 13u);
  const size_t moved = landed.size() - 13;  // After lines 0-9, before line 10 and channel 1.
  // Line 10's HDMA comes at clock 1104: eight clocks a byte until then, less the write's own
  // cycles, the alignment and the refresh.
  EXPECT_GE(moved, (1104u - 200) / 8);
  EXPECT_LT(moved, 1104u / 8);
  for (size_t i = 0; i < landed.size(); ++i) {
    const size_t line = i < 10 ? i : 10;
    const uint8_t expected = i < 10 || i == 10 + moved ? 0xC0 + line
                             : i < 10 + moved          ? i - 10
                                                       : 0xEE;
    ASSERT_EQ(landed[i], expected) << i;
  }
  EXPECT_EQ(g_dma->channel[0].size, static_cast<uint16_t>(0x10000 - moved));
  EXPECT_FALSE(g_dma->dma_busy);
  EXPECT_EQ(g_snes->vpos, 10);  // HDMA's turn, channel 1's three slots and the way back.
  EXPECT_GT(g_snes->hpos, 1104);
  EXPECT_LT(g_snes->hpos, 1104 + kHdmaOverheadClocks + 8 + 3 * 8 + 16);

  RunToLine(12);  // HDMA carries on as before.
  EXPECT_EQ(Landed().back(), 0xC0 + 11);
}

TEST_F(Transfer, IndirectHdmaEnabledMidFieldStartsALineLaterAndStallsTheCpu) {
  const uint8_t table[] = {0x82, 0x40, 0x00, 0, 0x77, 0x88};
  std::ranges::copy(table, g_ram + 0x200);
  Write(0x4320, {0x42, kToWramPort, 0x00, 0x02, 0x7E, 0, 0, 0x7E});
  RunToLine(50);
  Write(Reg::kHdmaEn, {1 << 2});
  RunToLine(51);
  EXPECT_THAT(Landed(), ElementsAre());

  const uint64_t line_end = g_cpu.master += kLineClocks;
  snes_sync_master_clock(g_snes, line_end);
  EXPECT_EQ(g_cpu.master - line_end, kHdmaOverheadClocks + 3 * 8);
  RunToLine(kVblankLine);
  EXPECT_THAT(Landed(), ElementsAre(0x40, 0x41, 0x42, 0x43));
  EXPECT_EQ(g_dma->channel[2].size, 0x7700) << "the last channel reads one byte past its table";
}

}  // namespace
