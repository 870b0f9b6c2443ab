/*
 * Checks what the CPU meets on the bus: the cost of an access, where words wrap, how the
 * multiplier and divider fill in their results, how master clocks convert to sound-unit cycles,
 * and what the write log records. Tests that need the machine boot a cartridge first, because its
 * state lives in globals such as g_cpu and g_ram. They then either call the cpu_ functions
 * directly or run an assembled program and read its results back from work RAM.
 */
#include "machine/bus/bus.h"

#include <gmock/gmock.h>

#include <random>

#include "apu/apu.h"
#include "machine/beam/beam.h"
#include "machine/bus/apu_ports.h"
#include "machine/bus/write_log.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

TEST(Bus, RegionsCostWhatTheirSpeedIs) {
  const struct {
    uint32_t address;
    int slow, fast;
  } cases[] = {{0x001FFF, 8, 8}, {0x802000, 6, 6}, {0x004000, 12, 12}, {0x0041FF, 12, 12},
               {0x004200, 6, 6}, {0x806000, 8, 8}, {0x3FFFFF, 8, 8},   {0x402000, 8, 8},
               {0x7F0000, 8, 8}, {0x808000, 8, 6}, {0xC00000, 8, 6}};
  BootMachine(TestCartridge());
  for (const bool fast : {false, true}) {
    // Bit 0 of $420D speeds up only the last two cases, from 8 clocks to 6. The write comes before
    // the clock is sampled, so its own cost is not measured.
    cpu_write8(&g_cpu, 0, 0x420D, fast);
    for (const auto& c : cases) {
      const uint64_t before = g_cpu.master;
      cpu_read8_paced(&g_cpu, bank_of(c.address), offset_of(c.address));
      EXPECT_EQ(g_cpu.master - before, fast ? c.fast : c.slow) << std::hex << c.address;
    }
  }
}

TEST(Bus, InlinePathsAgreeWithTheCompleteOnes) {
  for (const bool hirom : {false, true}) {
    std::mt19937 random(1);
    TestCartridge cart("reset: sei", {.hirom = hirom, .rom_size = 0x40000});
    std::generate(cart.image.begin() + 0x10000, cart.image.end(), random);
    BootMachine(cart);
    std::generate_n(g_ram, kWramSize, random);
    bus_set_memsel(true);
    for (uint32_t page = 0; page < 1 << 24; page += 0x2000) {
      // In each 8 KiB page these give a word at the start, one that just fits at the end, and one
      // whose second byte falls in the next page.
      for (const uint32_t address : {page, page + 0x1FFE, page + 0x1FFF}) {
        const uint8_t bank = bank_of(address);
        const uint16_t addr = offset_of(address);
        if (bus_is_io(bank, addr) || bus_is_io(bank, addr + 1)) continue;
        // Both paths start from copies of one CPU state, so their clocks and open bus can be
        // compared. Memory is shared, so the fast path's write must be peeked before the slow one
        // repeats it.
        CpuState fast = g_cpu, slow = g_cpu;
        ASSERT_EQ(cpu_read16_paced(&fast, bank, addr), cpu_read16_paced_slow(&slow, bank, addr))
            << address;
        const auto value = static_cast<uint16_t>(random());
        cpu_write16_paced(&fast, bank, addr, value);
        const uint16_t written = cpu_peek16(bank, addr);
        cpu_write16_paced_slow(&slow, bank, addr, value);
        ASSERT_EQ(written, cpu_peek16(bank, addr)) << address;
        ASSERT_EQ(fast.master, slow.master) << address;
        ASSERT_EQ(fast.open_bus, slow.open_bus) << address;
      }
    }
  }
}

TEST(Bus, WordsWrapWithinTheBankAndAtTheEndOfTheImage) {
  TestCartridge cart;
  cart.image.back() = 0x99;
  BootMachine(cart);
  cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0], 0xBB);
  EXPECT_EQ(g_ram[0x10000], 0);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0xBBAA);
  // A word read from ROM does not wrap within the bank: after the image's last byte, $99, comes
  // its first byte, not $01:0000, where work RAM now holds $BB.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x01, 0xFFFF), cart.image[0] << 8 | 0x99);
}

TEST(Bus, WorkRamPortWrapsAtSeventeenBits) {
  BootMachine(TestCartridge());
  // Only bit 0 of $2183 counts, so the address becomes $1FFFF. Each write to $2180 then steps it
  // by one, and the second lands at 0.
  for (const uint16_t reg : {0x2181, 0x2182, 0x2183}) cpu_write8(&g_cpu, 0, reg, 0xFF);
  cpu_write8(&g_cpu, 0, 0x2180, 1);
  cpu_write8(&g_cpu, 0, 0x2180, 2);
  EXPECT_EQ(g_ram[0x1FFFF], 1);
  EXPECT_EQ(g_ram[0], 2);
}

TEST(Alu, ResultAppearsABitAtATime) {
  BootMachine(TestCartridge(R"(
    reset: clc | xce | lda #$FF | sta $4202 | sta $4203
           lda $4216 | sta $10                       ; too soon
           nop | nop | nop | nop | rep #$20 | lda $4216 | sta $12
           lda #$C350 | sta $4204 | ldx #$07 | stx $4206 | jsr wait
           lda $4214 | sta $14 | lda $4216 | sta $16
           ldx #$00 | stx $4206 | jsr wait
           lda $4214 | sta $18 | lda $4216 | sta $1A | stp
    wait:  nop | nop | nop | rts
  )"));
  RunFrames(1);
  // Each step adds the product of one more multiplier bit. Four low bits of $FF make 15, and 255 *
  // 15 = $0EF1, of which the 8-bit store keeps $F1.
  EXPECT_EQ(g_ram[0x10], 0xFF * 0b1111 & 0xFF) << "30 clocks on, a read sees four steps";
  EXPECT_EQ(WramWord(0x12), 0xFF * 0xFF);
  EXPECT_EQ(WramWord(0x14), 50000 / 7);
  EXPECT_EQ(WramWord(0x16), 50000 % 7);
  // Only the divisor is rewritten, so 50000 is still the dividend. Dividing by zero gives all ones
  // and leaves the dividend as the remainder.
  EXPECT_EQ(WramWord(0x18), 0xFFFF);
  EXPECT_EQ(WramWord(0x1A), 50000);
}

TEST(ApuPorts, ClockConversionHoldsForYears) {
  for (const uint64_t seconds : {1ull, 60 * 3600ull, 1'000'000'000ull}) {
    // A billion seconds is over 31 years; multiplying its clocks by the cycle rate in one go would
    // overflow 64 bits.
    EXPECT_EQ(rtl_apu_write_cycle_of(seconds * kMasterClockHz), seconds * 1'025'280);
    EXPECT_EQ(rtl_apu_read_cycle_of(seconds * kMasterClockHz), seconds * 1'025'280 - 2);
  }
  EXPECT_EQ(rtl_apu_read_cycle_of(0), 0u);
}

TEST(ApuPorts, FirstClockReadInACycleIsTheConversionTurnedRound) {
  constexpr uint64_t kSecond = 1'025'280, kHour = 3600 * kSecond;
  for (const uint64_t cycle : {uint64_t{1}, uint64_t{2}, uint64_t{21}, kSecond - 2, kSecond - 1,
                               kSecond, 60 * kHour + 5, 1'000'000'000 * kSecond + 11}) {
    const uint64_t first = rtl_apu_first_clock_read_in(cycle);
    EXPECT_GE(rtl_apu_read_cycle_of(first), cycle) << cycle;
    EXPECT_LT(rtl_apu_read_cycle_of(first - 1), cycle) << cycle;
  }
  // Clock 41 therefore still reads in cycle 0. Cycle 0 is kept out of the loop above, where first
  // - 1 would wrap.
  EXPECT_EQ(rtl_apu_first_clock_read_in(1), 42u);
  EXPECT_EQ(rtl_apu_first_clock_read_in(0), 0u);
}

class ApuModel : public testing::TestWithParam<const char*> {};

TEST_P(ApuModel, GuestUploadsToTheBootLoader) {
  platform::SetEnv("KORVANE_APU_MASTER_CLOCK", GetParam());
  // Each byte goes to $2141 before its index goes to $2140, since the index tells the loader that
  // the data is ready. The echo must return before the next byte. BPL ends the loop when X reaches
  // $80, after 128 bytes.
  BootMachine(TestCartridge(R"(
    reset: clc | xce | rep #$30 | stz $2142
    ready: lda $2140 | cmp #$BBAA | bne ready
           lda #$0300 | sta $2142 | lda #$01CC | sta $2140 | sep #$30
    start: cmp $2140 | bne start
           ldx #$00
    send:  txa | eor #$5A | sta $2141 | stx $2140
    echo:  cpx $2140 | bne echo
           inx | bpl send
           inc $10 | stp
  )"));
  RunFrames(10);
  ASSERT_EQ(g_ram[0x10], 1);
  for (int i = 0; i < 0x7F; ++i) ASSERT_EQ(g_snes->apu->ram[0x300 + i], i ^ 0x5A);
  EXPECT_NEAR(apu_now(g_snes->apu), 10 * kApuCyclesPerFrame, kApuCyclesPerFrame / 5);
}
INSTANTIATE_TEST_SUITE_P(Clock, ApuModel, testing::Values("1", "0"));

TEST(WriteLog, ListsScopesAndWatchedWritesWithoutSideEffects) {
  const TempFolder folder;
  platform::SetEnv("KORVANE_WLOG", (folder / "scope.txt").c_str());
  platform::SetEnv("KORVANE_WLOG_ADDR", ("0100:01FF:" + folder / "watch.txt").c_str());
  platform::SetEnv("KORVANE_WLOG_STATE", "1");
  BootMachine(TestCartridge());
  g_cpu.D = 0x4210 - 0x34;  // The watch's first variable is RDNMI.
  g_snes->nmi_flag = 1;

  // A scope without writes leaves no trace and uses up no number, so "busy" is logged as call 0.
  wlog_scope_enter("quiet");
  wlog_scope_exit();
  wlog_scope_enter("busy");
  cpu_write16(&g_cpu, 0x7E, 0x0150, 0x1234);
  cpu_write8(&g_cpu, 0x00, 0x0200, 0x56);
  wlog_scope_exit();

  EXPECT_EQ(
      ReadWholeFile(folder / "scope.txt"),
      "# CALL 0 busy A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n7E:0150=1234 w2\n00:0200=56 w1\n"
      "# EXIT 0 A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00\n");
  const std::string watch = ReadWholeFile(folder / "watch.txt").value();
  EXPECT_THAT(watch, testing::StartsWith("f0      7E:0150=1234 w2 "));
  EXPECT_THAT(watch, testing::EndsWith(" p54=0000 p56=00 p57=00\n"));
  EXPECT_EQ(std::ranges::count(watch, '\n'), 1);
  EXPECT_TRUE(g_snes->nmi_flag);
}

TEST(WriteLogDeathTest, HaltsAtTheFirstLargeEnoughByte) {
  const auto write_twice = [] {
    const TempFolder folder;
    platform::SetEnv("KORVANE_WLOG_ADDR", ("0100:01FF:" + folder / "watch.txt").c_str());
    platform::SetEnv("KORVANE_WLOG_ADDR_HALT", "150:80");
    BootMachine(TestCartridge());
    cpu_write8(&g_cpu, 0x7E, 0x0150, 0x7F);
    // The word starts one byte below the watched address, but its high byte, $81, lands on $0150
    // and reaches the limit of $80. The $7F before it did not.
    cpu_write16(&g_cpu, 0x7E, 0x014F, 0x8100);
  };
  EXPECT_EXIT(write_twice(), testing::ExitedWithCode(42), "HALT: write of 81 to g_ram");
}

}  // namespace
