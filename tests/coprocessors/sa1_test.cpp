#include "coprocessors/sa1/sa1.h"

#include <memory>

#include "coprocessors/chip_job.h"

namespace {

// The S-CPU sends an IRQ, waits for the answer, then sends an NMI that is never acknowledged. The
// SA-1 meanwhile sums the squares of 1 to $3000, and copies the sum to BW-RAM by DMA.
TestCartridge Cartridge() {
  return TestCartridge(R"(
    reset: sei | clc | xce | rep #$10
      ldx #start | stx $2203 | ldx #on_nmi | stx $2205 | ldx #on_irq | stx $2207
      lda #$80 | sta $2201 | sta $2226 | stz $2200 | cli
    ready: lda $3000 | beq ready
      lda #$85 | sta $2200
    answer: lda $10 | beq answer
      lda #$10 | sta $2200
    result: lda $3003 | beq result
      lda $400100 | sta $12
    idle: bra idle
    irq: pha | lda $2300 | sta $11 | lda #$80 | sta $2202 | inc $10 | pla | rti

    start: clc | xce | rep #$10 | ldx #$07FF | txs
      lda #$FF | sta $222A | lda #$90 | sta $220A | cli | inc $00
      lda #$02 | sta $2250 | ldx #$3000
    square: stx $2251 | stx $2253 | dex | bne square
      ldx $2306 | stx $20 | ldx $2308 | stx $22 | lda $230A | sta $24
      lda #$86 | sta $2230 | ldx #$0020 | stx $2232 | ldx #$0005 | stx $2238
      ldx #$0100 | stx $2235 | stz $2237 | inc $03
    done: inc $04 | bra done
    on_irq: pha | inc $01 | lda $2301 | sta $05 | lda #$80 | sta $220B
      lda #$8A | sta $2209 | pla | rti
    on_nmi: inc $02 | rti
  )",
                       {.chipset = 0x35});
}

// The chip alone, with all of its memory open to writes.
struct Bench {
  explicit Bench(size_t bwram_size = 0x2000) : bwram(bwram_size) {
    Write(0x222A, 0xFF);
    Write(0x2227, 0x80);
  }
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
  void Start(uint32_t address) {
    sa1_cpu_write(chip.get(), 0, 0x2203, static_cast<uint8_t>(address));
    sa1_cpu_write(chip.get(), 0, 0x2204, static_cast<uint8_t>(address >> 8));
    sa1_cpu_write(chip.get(), 0, 0x2226, 0x80);
    sa1_cpu_write(chip.get(), 0, 0x2200, 0);
  }

  TestCartridge cart = Cartridge();
  ByteArray bwram;
  std::unique_ptr<Sa1> chip{sa1_create(cart.image, bwram)};
};

struct Sa1Test : testing::Test, Bench {};

TEST(Sa1Cartridge, FinishesItsJobAndTakesEachInterruptOnceAcrossALoad) {
  BootMachine(Cartridge());
  const Cart& cart = *g_snes->cart;
  ASSERT_NE(cart.sa1, nullptr);
  RunFrames(1);
  ASSERT_EQ(cart.sa1->iram[3], 0) << "the job should still be under way";
  RunFramesAgainFromSnapshot(4);

  EXPECT_EQ(cart.sa1->iram[1], 1);     // IRQs.
  EXPECT_EQ(cart.sa1->iram[2], 1);     // NMIs.
  EXPECT_EQ(cart.sa1->iram[5], 0x85);  // The S-CPU's message.
  EXPECT_EQ(WramWord(0x10), 0x8A01);   // The answer, once.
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
  for (const uint8_t block : {1, 2, 3}) cart.image[block << 20] = 0xA0 + block;
  BootMachine(cart);
  RunFrames(1);
  EXPECT_EQ(WramWord(0x10), 0xA3A1);
  EXPECT_EQ(WramWord(0x12), 0xA2A3);
}

TEST(Sa1Cartridge, SurvivesDamagedSnapshots) {
  BootMachine(Cartridge());
  RunFrames(1);
  const ByteArray sound = SaveState();
  std::mt19937 random(1);
  for (int round = 0; round < 60; ++round) {
    Sa1& chip = *g_snes->cart->sa1;
    Scramble(chip.regs, random);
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

  Write(0x2231, 0x81);
  Write(0x2230, 0xA0);
  Write(0x2235, 0x0300, 2);
  Write(0x2240, 0, 8);
  Write(0x2248, 0x0F00000008040201, 8);
  EXPECT_EQ(ByteArray(&chip->iram[0x300], &chip->iram[0x320]), expected);
}

TEST_F(Sa1Test, OneLongSyncEqualsManyShortOnes) {
  Bench pieces;
  Start(cart.label("start"));
  pieces.Start(cart.label("start"));
  std::mt19937 random(2);
  uint64_t clock = 0;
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

TEST(Sa1Noise, RandomProgramsAndWritesDoNoHarmWithOrWithoutBwram) {
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    Bench test(round % 2 * 0x2000);
    for (uint8_t& byte : test.cart.image) byte = static_cast<uint8_t>(random());
    test.Start(0x8000);
    for (uint64_t clock = 0; clock < 100'000; clock += 200) {
      test.Write(0x2209 + random() % 0x53, random());
      test.Read(0x2300 + random() % 16);
      sa1_cpu_read(test.chip.get(), 0x40, static_cast<uint16_t>(random()), 0);
      sa1_sync(test.chip.get(), clock);
    }
    EXPECT_GT(test.chip->instructions, 0u);
  }
}

}  // namespace
