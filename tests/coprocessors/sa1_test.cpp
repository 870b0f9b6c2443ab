/*
 * Checks the SA-1 from both sides of its memory: Bench's Write and Read go over the SA-1's own
 * bus, while sa1_cpu_write and sa1_cpu_read act as the S-CPU. A Bench holds a chip without a
 * machine, and its time passes through sa1_sync, so a test can stop at an exact clock. Register
 * tests need no running program; those that execute code call Start first. The cartridge tests
 * boot a full machine to cover interrupts, ROM mapping and snapshots.
 */
#include "coprocessors/sa1/sa1.h"

#include <memory>

#include "coprocessors/chip_job.h"
#include "support/chip_cartridges.h"

namespace {

// The chip alone, with all of its memory open to writes.
struct Bench {
  explicit Bench(size_t bwram_size = 0x2000) : bwram(bwram_size) {
    Write(0x222A, 0xFF);
    Write(0x2227, 0x80);
  }
  // Bytes go out in ascending order, low byte first. Register tests depend on this, since several
  // registers act when their last byte arrives. Negative operands work too: -2 in two bytes is
  // 0xFE, 0xFF.
  void Write(uint32_t address, uint64_t value, int bytes = 1) {
    for (int i = 0; i < bytes; ++i)
      sa1_bus_write_raw(chip.get(), address + i, static_cast<uint8_t>(value >> 8 * i));
  }
  uint64_t Read(uint32_t address, int bytes = 1) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= uint64_t{sa1_bus_read_raw(chip.get(), address + i)} << 8 * i;
    return value;
  }
  // Works from the S-CPU's side: first the start address, then leave for the S-CPU to write
  // BW-RAM. The write to $2200 lets the SA-1 go and so has to come last.
  void Start(uint32_t address) {
    sa1_cpu_write(chip.get(), 0, 0x2203, static_cast<uint8_t>(address));
    sa1_cpu_write(chip.get(), 0, 0x2204, static_cast<uint8_t>(address >> 8));
    sa1_cpu_write(chip.get(), 0, 0x2226, 0x80);
    sa1_cpu_write(chip.get(), 0, 0x2200, 0);
  }

  // The chip is built on the two buffers above it and writes straight into bwram, so it must be
  // declared after them; it is then also destroyed before them.
  TestCartridge cart = Sa1Cartridge();
  ByteArray bwram;
  std::unique_ptr<Sa1> chip{sa1_create(cart.image, bwram)};
};

struct Sa1Test : testing::Test, Bench {};

TEST(Sa1Cartridge, FinishesItsJobAndTakesEachInterruptOnceAcrossALoad) {
  BootMachine(Sa1Cartridge());
  const Cart& cart = *g_snes->cart;
  ASSERT_NE(cart.sa1, nullptr);
  RunFrames(1);
  ASSERT_EQ(cart.sa1->iram[3], 0) << "the job should still be under way";
  RunFramesAgainFromSnapshot(4);

  EXPECT_EQ(cart.sa1->iram[1], 1);     // IRQs.
  EXPECT_EQ(cart.sa1->iram[2], 1);     // NMIs.
  EXPECT_EQ(cart.sa1->iram[5], 0x85);  // The S-CPU's message.
  EXPECT_EQ(WramWord(0x10), 0x8A01);   // The answer, once.
  // The sum of the squares from 1 to n is n(n + 1)(2n + 1) / 6, here with n = 0x3000. It comes to
  // 618,550,790,144, which needs 40 bits, hence five bytes.
  constexpr uint64_t kSum = 0x3000ull * 0x3001 * 0x6001 / 6;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cart.ram[0x100 + i], kSum >> 8 * i & 0xFF) << i;
}

TEST(Sa1Cartridge, MappingABlockChangesWhatTheProgramReads) {
  TestCartridge cart(R"(
    reset: lda $208000 | sta $10 | lda #$83 | sta $2221
      lda $208000 | sta $11 | lda $D00000 | sta $12 | lda $808000 | sta $13
    idle: bra idle
  )",
                     {.chipset = 0x35, .rom_size = 0x400000});
  // Marks the first byte of megabytes 1 to 3 and leaves 0, which holds the program. Writing $83 to
  // $2221 moves both $208000 and $D00000 from block 1 to block 3, while $808000 still shows block
  // 2.
  for (const uint8_t block : {1, 2, 3}) cart.image[block << 20] = 0xA0 + block;
  BootMachine(cart);
  RunFrames(1);
  EXPECT_EQ(WramWord(0x10), 0xA3A1);
  EXPECT_EQ(WramWord(0x12), 0xA2A3);
}

TEST(Sa1Cartridge, GivesTheCpuTheVectorsThatItSwitchesIn) {
  // The S-CPU waits for $3000, which the SA-1 sees as $00, before it lets interrupts in. The SA-1
  // therefore raises it last, after both vectors and the switches are set; earlier, an NMI could
  // still go through ROM's vector. Each IRQ handler acknowledges at $2202, so the single request
  // is counted once.
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10
      ldx #start | stx $2203 | lda #$80 | sta $2201 | stz $2200
    ready: lda $3000 | beq ready
      lda #$80 | sta $4200 | cli
    idle: bra idle
    nmi: inc $11 | rti
    irq: inc $13 | lda #$80 | sta $2202 | rti
    own_nmi: inc $10 | rti
    own_irq: inc $12 | lda #$80 | sta $2202 | rti

    start: clc | xce | rep #$10 | lda #$FF | sta $222A
      ldx #own_nmi | stx $220C | ldx #own_irq | stx $220E
      lda #$D0 | sta $2209 | inc $00   ; both switches, and an IRQ
    done: bra done
  )",
                     {.chipset = 0x35});
  BootMachine(cart);
  RunFrames(4);
  // Each low byte counts the entries through the SA-1's vector, each high byte those through ROM's.
  const uint16_t nmis = WramWord(0x10), irqs = WramWord(0x12);
  EXPECT_GT(nmis & 0xFF, 0) << "an NMI in every field since";
  EXPECT_EQ(nmis >> 8, 0);
  EXPECT_EQ(irqs, 0x0001);
}

TEST(Sa1Cartridge, SurvivesDamagedSnapshots) {
  BootMachine(Sa1Cartridge());
  RunFrames(1);
  const ByteArray sound = SaveState();
  std::mt19937 random(1);
  for (int round = 0; round < 60; ++round) {
    Sa1& chip = *g_snes->cart->sa1;
    Scramble(chip.regs, random);
    // A waiting or held chip would execute nothing and never touch the scrambled registers. The
    // two remainders mix the damage: round 2 spares resume and clock, round 3 scrambles both.
    chip.regs.wait = chip.regs.held_in_reset = 0;
    if (round % 2) Scramble(chip.resume, random);
    if (round % 3 == 0) Scramble(chip.clock, random);
    Scramble(chip.h_counter, random);
    Scramble(chip.cc2_line, random);
    Scramble(chip.cc1_active, random);
    ReloadAndRun(sound);
  }
}

TEST_F(Sa1Test, MultipliesDividesAndSums) {
  const struct {
    int mode, a, b;
    uint64_t result, overflow;
  } cases[] = {
      {0, 300, 200, 60000, 0},        {0, -2, 3, 0xFFFFFFFA, 0}, {1, -7, 2, 0x1FFFC, 0},
      {1, 100, 0xFFFF, 100 << 16, 0}, {1, 5, 0, 0, 0},           {2, 32767, 32767, 0x3FFF0001, 0},
      {2, -1, 1, 0xFFFFFFFFFF, 0x80},
  };
  // Writing the mode first also clears the sum, so the last case starts from 0 and ends at -1 in
  // 40 bits, with the overflow flag set. A division puts the remainder above the quotient and
  // rounds down: -7 / 2 is -4 with 1 left over, 0x1FFFC. The divisor is unsigned, so 100 / 0xFFFF
  // is 0 with 100 left over, and dividing by 0 gives 0.
  for (const auto& c : cases) {
    Write(0x2250, c.mode);
    Write(0x2251, c.a, 2);
    Write(0x2253, c.b, 2);
    EXPECT_EQ(Read(0x2306, 5), c.result) << c.mode << ' ' << c.a;
    EXPECT_EQ(Read(0x230B), c.overflow) << c.mode << ' ' << c.a;
  }
}

TEST_F(Sa1Test, DmaCopiesRomToIramAndRaisesItsFlag) {
  Write(0x2230, 0x80);
  Write(0x2232, 0x008000, 3);
  Write(0x2238, 3, 2);
  // The destination is written last because that starts the copy, which is complete without any
  // sync. Four bytes are read back to show that the one after the third stays 0.
  Write(0x2235, 0x0100, 2);
  EXPECT_EQ(Read(0x3100, 4), 0xFB1878u);  // SEI, CLC, XCE, and no more.
  EXPECT_EQ(Read(0x2301), 0x20u);
}

TEST_F(Sa1Test, ConvertsPixelsToCharactersBothWays) {
  // The second character of a 4-bit bitmap that is two wide; its second line is 1 2 4 8 0 0 0 F.
  Write(0x400000 + 8 + 4, 0xF0008421, 4);
  Write(0x2230, 0xB0);
  Write(0x2231, 0x05);
  Write(0x2232, 0x400000, 3);
  Write(0x2235, 0x0200, 2);
  ByteArray expected(32), character;
  expected[2] = 0x81, expected[3] = 0x41, expected[18] = 0x21, expected[19] = 0x11;
  for (uint16_t i = 32; i < 64; ++i) character.push_back(sa1_cpu_read(chip.get(), 0x40, i, 0));
  EXPECT_EQ(character, expected);

  // Ends the first conversion before the other way begins. There the SA-1 hands over pixels one
  // per byte, eight to a line; only two lines are sent, and the rest of the character is expected
  // to be 0.
  Write(0x2231, 0x81);
  Write(0x2230, 0xA0);
  Write(0x2235, 0x0300, 2);
  Write(0x2240, 0, 8);
  Write(0x2248, 0x0F00000008040201, 8);
  EXPECT_EQ(ByteArray(&chip->iram[0x300], &chip->iram[0x320]), expected);
}

TEST(Sa1Timer, RaisesItsInterruptAtTheComparePoint) {
  constexpr uint64_t kLine = 1364, kLongLine = 2048;
  const struct {
    const char* name;
    uint8_t mode;
    uint16_t h, v;
    uint64_t first;  // The clock at which the counters reach the compare point.
  } cases[] = {
      {"h", 0x01, 100, 7, 400},  // Every line at H = 4 × 100; V does not count.
      {"v", 0x02, 100, 2, 2 * kLine},
      {"h and v", 0x03, 100, 2, 2 * kLine + 400},
      {"linear", 0x83, 100, 1, kLongLine + 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    bench.Write(0x220A, 0x40);
    bench.Write(0x2212, c.h, 2);
    bench.Write(0x2214, c.v, 2);
    bench.Write(0x2210, c.mode);
    const auto pending = [&](uint64_t clock) {
      sa1_sync(bench.chip.get(), clock);
      return (bench.Read(0x2301) & 0x40) != 0;
    };
    // Two clocks early the flag must still be clear. After the acknowledgement, one line later, it
    // may return only in the mode that ignores V.
    EXPECT_FALSE(pending(c.first - 2));
    EXPECT_TRUE(pending(c.first));
    EXPECT_EQ(bench.Read(0x2302, 2), c.mode & 1 ? c.h : 0u);  // Latched H / 4.
    bench.Write(0x220B, 0x40);
    EXPECT_EQ(pending(c.first + kLine), c.mode == 0x01);
  }
  Bench bench;  // Ten fields in one sync.
  bench.Write(0x2214, 2, 2);
  bench.Write(0x2210, 0x02);
  bench.Write(0x220B, 0x40);
  sa1_sync(bench.chip.get(), 10 * 262 * kLine + kLine);
  EXPECT_EQ(bench.Read(0x2301) & 0x40, 0x40);
  EXPECT_EQ(bench.Read(0x2302, 4), 1u << 16);  // Line 1 of the next field.
}

TEST_F(Sa1Test, BitReaderGathersFieldsFromEveryMemory) {
  Bench bench(0x4000);
  bench.Write(0x400000, 0xC35AB4, 3);
  bench.Write(0x402010, 0x22);
  bench.Write(0x003005, 0x33);
  // The bit reader sees the $6000 window through the S-CPU's block register: with block 1, $6010
  // is byte 0x2010 of BW-RAM.
  sa1_cpu_write(bench.chip.get(), 0, 0x2224, 1);
  const std::pair<uint32_t, uint64_t> sources[] = {
      {0x400000, 0xB4}, {0x006010, 0x22}, {0x003005, 0x33},
      {0x500000, 0xFF}, {0x008000, 0x78},  // SEI, the first byte of the program.
  };
  for (const auto& [address, first] : sources) {
    bench.Write(0x2259, address, 3);
    EXPECT_EQ(bench.Read(0x230C), first) << std::hex << address;
  }

  bench.Write(0x2259, 0x400000, 3);
  bench.Write(0x2258, 0x84);  // Four bits on after each read of $230D.
  EXPECT_EQ(bench.Read(0x230C, 2), 0x5AB4u);
  EXPECT_EQ(bench.Read(0x230C, 2), 0x35ABu);
  EXPECT_EQ(bench.Read(0x230C, 2), 0xC35Au);
  bench.Write(0x2259, 0x400000, 3);
  bench.Write(0x2258, 0x03);  // Without auto-increment the write itself moves three bits on.
  EXPECT_EQ(bench.Read(0x230C), 0x56u);  // $C35AB4 >> 3.
  bench.Write(0x2259, 0x400000, 3);
  bench.Write(0x2258, 0x00);  // A length of 0 is 16.
  EXPECT_EQ(bench.Read(0x230C), 0xC3u);
}

TEST_F(Sa1Test, BitmapViewsReachSomeBitsOfAByte) {
  const struct {
    const char* name;
    uint8_t format;
    uint32_t address;
    uint8_t value;
    size_t byte;
    uint8_t before, after;
  } cases[] = {
      {"4 bits, odd", 0x00, 0x600005, 0xFA, 2, 0x0C, 0xAC},
      {"4 bits, even", 0x00, 0x600004, 0x03, 2, 0xC0, 0xC3},
      {"2 bits", 0x80, 0x600006, 0xFF, 1, 0x8C, 0xBC},
      {"window", 0x00, 0x006003, 0x05, 0x1001, 0x0C, 0x5C},  // Block 1 of 8 KiB pixels.
  };
  // A pixel address is divided by the pixels in a byte: at 4 bits, pixel 5 is the high half of
  // byte 2; at 2 bits, pixel 6 is bits 4-5 of byte 1. The neighbours must keep their bits, so 0x8C
  // becomes 0xBC, and reading gives the pixel alone.
  for (const auto& c : cases) {
    Bench bench(0x4000);
    bench.Write(0x2225, 0x81);
    bench.Write(0x223F, c.format);
    bench.Write(0x400000 + c.byte, c.before);
    bench.Write(c.address, c.value);
    EXPECT_EQ(bench.bwram[c.byte], c.after) << c.name;
    EXPECT_EQ(bench.Read(c.address), c.value & (c.format ? 3 : 15)) << c.name;
  }
}

TEST_F(Sa1Test, WritesLandOnlyWhereTheyAreAllowed) {
  // The value depends on address and writer, so what the other side left at the same address does
  // not pass for a write that landed.
  const auto lands = [&](bool by_cpu, uint32_t address) {
    const uint8_t value = static_cast<uint8_t>(address * 7 + 1 + by_cpu);  // Either's own.
    if (by_cpu)
      sa1_cpu_write(chip.get(), address >> 16, address & 0xFFFF, value);
    else
      Write(address, value);
    return (by_cpu ? sa1_cpu_read(chip.get(), address >> 16, address & 0xFFFF, 0)
                   : Read(address)) == value;
  };
  Write(0x2227, 0);  // Both BW-RAM enables clear, the whole of it protected.
  EXPECT_FALSE(lands(true, 0x400000));
  EXPECT_FALSE(lands(true, 0x401FFF));
  EXPECT_FALSE(lands(false, 0x400100));
  sa1_cpu_write(chip.get(), 0, 0x2228, 0);  // All but the first 256 bytes.
  EXPECT_FALSE(lands(true, 0x4000FF));
  EXPECT_TRUE(lands(true, 0x400100));
  EXPECT_FALSE(lands(false, 0x6001FE));  // Pixels 510 and 511 lie in byte 255.
  EXPECT_TRUE(lands(false, 0x600200));
  sa1_cpu_write(chip.get(), 0, 0x2226, 0x80);
  EXPECT_TRUE(lands(true, 0x400000));

  sa1_cpu_write(chip.get(), 0, 0x2229, 0x02);  // I-RAM: page 1 alone for the S-CPU.
  Write(0x222A, 0x04);                         // And page 2 alone for the SA-1.
  EXPECT_FALSE(lands(true, 0x003000));
  EXPECT_TRUE(lands(true, 0x003100));
  EXPECT_FALSE(lands(false, 0x003100));
  EXPECT_TRUE(lands(false, 0x000200));
}

TEST_F(Sa1Test, OneLongSyncEqualsManyShortOnes) {
  Bench pieces;
  Start(cart.label("start"));
  pieces.Start(cart.label("start"));
  std::mt19937 random(2);
  uint64_t clock = 0;
  // The short steps may overshoot the end by up to 8 clocks, so the long sync goes to the clock
  // they reached. The first stop compares the chips early on; the second comes after the job has
  // finished, as iram[3] shows.
  for (const uint64_t end : {50'001, 1'000'000}) {
    while (clock < end) sa1_sync(pieces.chip.get(), clock += 1 + random() % 9);
    sa1_sync(chip.get(), clock);
    EXPECT_EQ(pieces.chip->instructions, chip->instructions);
    EXPECT_EQ(pieces.chip->clock, chip->clock);
    EXPECT_EQ(pieces.Read(0x2306, 5), Read(0x2306, 5));
    EXPECT_EQ(pieces.chip->iram, chip->iram);
  }
  EXPECT_EQ(chip->iram[3], 1);
}

TEST_F(Sa1Test, AClockFarAheadOfTheCpuComesBack) {
  Start(cart.label("start"));
  chip->clock = uint64_t{1} << 60;  // As a damaged snapshot may leave it.
  sa1_sync(chip.get(), 1'000);
  sa1_sync(chip.get(), 100'000);
  EXPECT_GT(chip->instructions, 0u);
  EXPECT_NEAR(static_cast<double>(chip->clock), 100'000, 100);  // Within an instruction.
}

TEST(Sa1Noise, RandomProgramsAndWritesDoNoHarmWithOrWithoutBwram) {
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    Bench test(round % 2 * 0x2000);
    for (uint8_t& byte : test.cart.image) byte = static_cast<uint8_t>(random());
    test.Start(0x8000);
    for (uint64_t clock = 0; clock < 100'000; clock += 200) {
      // Writes reach $2209 to $225B and so leave out $2200, through which the chip could be put
      // back into reset. Even rounds have no BW-RAM at all.
      test.Write(0x2209 + random() % 0x53, random());
      test.Read(0x2300 + random() % 16);
      sa1_cpu_read(test.chip.get(), 0x40, static_cast<uint16_t>(random()), 0);
      sa1_sync(test.chip.get(), clock);
    }
    EXPECT_GT(test.chip->instructions, 0u);
  }
}

}  // namespace
