#include "coprocessors/superfx/superfx.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "coprocessors/chip_job.h"
#include "support/chip_cartridges.h"

namespace {

TEST(SuperFx, InstructionsGiveTheirResultsAndFlags) {
  for (const GsuCase& c : GsuInstructionCases()) {
    ByteArray rom(0x10000), ram(0x20000);
    std::ranges::copy(c.code, rom.begin());
    rom[0x100] = 0x9D;
    SuperFx gsu{rom, ram};
    const auto set = [&](uint16_t n, uint16_t value) {
      superfx_cpu_write_io(&gsu, 0x3000 + 2 * n, value & 0xFF);
      superfx_cpu_write_io(&gsu, 0x3001 + 2 * n, value >> 8);
    };
    superfx_cpu_write_io(&gsu, 0x3030, static_cast<uint8_t>(c.flags_before));
    set(0, c.a);
    for (const uint16_t n : {1, 6, 7, 8}) set(n, c.b);
    set(15, 0x8000);
    superfx_sync(&gsu, 2000);
    EXPECT_EQ(gsu.regs.r[0].value, c.result) << c.name;
    EXPECT_EQ(superfx_cpu_read_io(&gsu, 0x3030), c.flags) << c.name;
  }
}

TEST(SuperFx, BranchesFollowTheFlagsAfterTheirDelaySlot) {
  for (int flags = 0; flags <= (kGsuZero | kGsuCarry | kGsuSign | kGsuOverflow); flags += 2) {
    const bool z = flags & kGsuZero, c = flags & kGsuCarry, s = flags & kGsuSign,
               v = flags & kGsuOverflow;
    const bool taken[] = {true, s == v, s != v, !z, z, !s, s, !c, c, !v, v};
    for (uint8_t opcode = 0x05; opcode <= 0x0F; ++opcode) {
      ByteArray rom = {opcode, 2, 0xD0, 0xD0, 0, 0, 0, 0}, ram(2);  // Over the second INC R0.
      SuperFx gsu{rom, ram};
      superfx_cpu_write_io(&gsu, 0x3030, static_cast<uint8_t>(flags));
      superfx_cpu_write_io(&gsu, 0x301F, 0x80);
      superfx_sync(&gsu, 2000);
      EXPECT_EQ(gsu.regs.r[0].value, taken[opcode - 5] ? 1 : 2) << +opcode << ' ' << flags;
    }
  }
}

// A GSU by itself, with a program at $00:8000 and the test as its S-CPU.
struct LoneGsu {
  explicit LoneGsu(const ByteArray& code, uint8_t fill = 0) : rom(0x10000, fill), ram(0x10000) {
    std::ranges::copy(code, rom.begin());
  }
  void Set(unsigned n, uint16_t value) {
    superfx_cpu_write_io(&gsu, 0x3000 + 2 * n, value & 0xFF);
    superfx_cpu_write_io(&gsu, 0x3001 + 2 * n, value >> 8);
  }

  ByteArray rom, ram;
  SuperFx gsu{rom, ram};
};

TEST(SuperFx, PlotsInEveryScreenLayoutAndDithers) {
  const struct {
    const char* name;
    uint8_t scmr, por, colr, x, y;
    std::map<size_t, uint8_t> bytes;  // Worked out from the layouts, below.
  } cases[] = {
      // Two pixels of colour $3C: $C at (0, 0), where x ^ y is even, and 3 at (1, 0).
      {"dither", 0x01, 0x02, 0x3C, 0, 0, {{0, 0x40}, {1, 0x40}, {16, 0x80}, {17, 0x80}}},
      // Character 21 (x / 8 * 20 + y / 8) of 32 bytes, its row 2; then x = 10.
      {"160 lines", 0x05, 0, 0x01, 9, 10, {{21 * 32 + 4, 0x60}}},
      {"192 lines", 0x21, 0, 0x01, 9, 10, {{25 * 32 + 4, 0x60}}},
      // The lower right square: character $300 + row 1 * 16 + column 0, its row 4.
      {"obj", 0x25, 0, 0x01, 128, 140, {{0x310 * 32 + 8, 0xC0}}},
      {"obj by por", 0x01, 0x10, 0x01, 128, 140, {{0x310 * 32 + 8, 0xC0}}},
      {"8 bits", 0x03, 0, 0x10, 0, 0, {{32, 0xC0}}},
  };
  for (const auto& c : cases) {
    // POR, COLR, two PLOTs, RPIX to write the cache out, STOP.
    LoneGsu test({0xA0, c.por, 0x3D, 0x4E, 0xA0, c.colr, 0x4E, 0x4C, 0x4C, 0x3D, 0x4C, 0x00, 0x01});
    superfx_cpu_write_io(&test.gsu, 0x303A, c.scmr);
    test.Set(1, c.x);
    test.Set(2, c.y);
    test.Set(15, 0x8000);
    superfx_sync(&test.gsu, 100'000);
    std::map<size_t, uint8_t> written;
    for (size_t i = 0; i < test.ram.size(); ++i)
      if (test.ram[i]) written[i] = test.ram[i];
    EXPECT_EQ(written, c.bytes) << c.name;
  }
}

// Both caches hold a pixel at the STOP: (0, 0) moved on to the secondary when (8, 0) came.
TEST(SuperFx, StopWritesBackWhatThePixelCachesHold) {
  LoneGsu test({0xA0, 0x03, 0x4E, 0x4C, 0xA1, 0x08, 0x4C, 0x00, 0x01});  // Colour 3 at 2 bits.
  test.Set(15, 0x8000);
  superfx_sync(&test.gsu, 10'000);
  ASSERT_FALSE(test.gsu.regs.sfr & kGsuGo);
  std::map<size_t, uint8_t> written;
  for (size_t i = 0; i < test.ram.size(); ++i)
    if (test.ram[i]) written[i] = test.ram[i];
  // Characters 0 and 16 (the next column of 16), both planes of their row 0.
  EXPECT_EQ(written, (std::map<size_t, uint8_t>{{0, 0x80}, {1, 0x80}, {256, 0x80}, {257, 0x80}}));
}

TEST(SuperFx, StartLogKeepsEachStartAndTheStopOfTheNewest) {
  LoneGsu first({0x00}, 0x01), second({}, 0x01);  // Both STOP at once: a NOP, then 12 clocks.
  second.rom[0x1000] = 0x00;
  first.Set(15, 0x8000);
  superfx_sync(&second.gsu, 500);
  second.Set(15, 0x9000);
  superfx_sync(&first.gsu, 1000);  // Not the newest start: its stop goes unrecorded.
  superfx_sync(&second.gsu, 1000);
  const std::vector<GsuJobLogEntry> log = superfx_job_log();
  ASSERT_GE(log.size(), 2u);
  const auto entry = [](const GsuJobLogEntry& e) { return std::tuple{e.start, e.stop, e.pc24}; };
  EXPECT_EQ(entry(log.end()[-2]), std::tuple(0u, 0u, 0x008000u));
  // Idle, it had spent whole units of 6 clocks: 498, and the 12 after.
  EXPECT_EQ(entry(log.end()[-1]), std::tuple(500u, 510u, 0x009000u));
}

TEST(SuperFx, FetchesTakeTheClocksOfTheirMemory) {
  const struct {
    const char* name;
    uint8_t clsr;
    uint16_t start;
    int instructions;
  } cases[] = {
      {"rom", 0, 0x8000, 100},        // 600 clocks, 6 a fetch.
      {"fast rom", 1, 0x8000, 119},   // 5 a fetch, while 6 are left.
      {"cache", 0, 0x0000, 65},       // Five lines of 16 × 6, and 60 hits of 2.
      {"fast cache", 1, 0x0000, 97},  // Six lines of 16 × 5 and 90 hits of 1; a seventh begun.
  };
  for (const auto& c : cases) {
    LoneGsu test({}, 0x01);  // NOPs.
    superfx_cpu_write_io(&test.gsu, 0x3039, c.clsr);
    test.Set(15, c.start);
    superfx_sync(&test.gsu, 600);
    EXPECT_EQ(test.gsu.regs.r[15].value, c.start + c.instructions) << c.name;
  }
}

TEST(SuperFx, ASyncStopsAfterTwoMillionStepsAndTheNextGoesOn) {
  constexpr uint64_t kEnd = 20'000'000;
  const auto run = [](uint64_t step) {
    LoneGsu test({0x05, 0xFE, 0x01});  // BRA to itself.
    test.Set(15, 0x8000);
    const uint64_t before = superfx_interpreted_instructions();
    for (uint64_t clock = step; clock <= kEnd; clock += step) superfx_sync(&test.gsu, clock);
    const uint64_t first = superfx_interpreted_instructions() - before;
    superfx_sync(&test.gsu, kEnd);
    return std::pair{first, superfx_interpreted_instructions() - before};
  };
  const auto [bounded, then] = run(kEnd);
  EXPECT_EQ(bounded, 2'000'000u);
  EXPECT_EQ(then, run(100'000).second);
  EXPECT_GT(then, bounded);
}

TEST(SuperFx, DrawsExactBitPlanesAndInterruptsAcrossALoad) {
  for (const auto& [mode, depth] : {std::pair{0, 2}, {1, 4}, {3, 8}}) {
    SCOPED_TRACE(depth);
    BootMachine(SuperFxCartridge(mode));
    const Cart& cart = *g_snes->cart;
    ASSERT_NE(cart.superfx, nullptr);
    std::fill_n(cart.ram, cart.ram_size, 0);
    RunFrames(1);
    ASSERT_TRUE(cart.superfx->regs.sfr & kGsuGo);
    RunFramesAgainFromSnapshot(5);

    ByteArray expected(cart.ram_size);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x)
        for (int plane = 0; plane < depth; ++plane)
          expected[(x / 8 * 16 + y / 8) * depth * 8 + y % 8 * 2 + plane / 2 * 16 + plane % 2] |=
              ((x + y) >> plane & 1) << (7 - x % 8);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cart.ram));
    EXPECT_EQ(WramWord(0x10), 0x8001);
  }
}

// While the GSU holds the ROM, the S-CPU reads the NMI vector as $0108: its handler in ROM is not
// the one that runs.
TEST(SuperFx, AnNmiDuringARunGoesToWorkRam) {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$30 | ldx #$0000
    copy: lda run,x | sta $0200,x | lda stub,x | sta $0108,x | inx | inx | cpx #$0010 | bne copy
      sep #$20 | lda #$18 | sta $303A | lda #$01 | sta $3034 | lda #$80 | sta $4200
      ldx #$8000 | jsr $0200
      stz $4200 | inc $10
    idle: bra idle
    nmi: inc $32 | rti
    run: stx $301E
    wait: lda $3030 | and #$20 | bne wait | rts
    stub: inc $30 | rti
  )",
                     {.chipset = 0x15, .ram_size = 6});
  // Over two frames from the cache: IBT R11, #8; CACHE; IWT R12, #$FFFF; IWT R13, #$8009;
  // LOOP; NOP; DEC R11; BNE $8003; NOP; STOP; NOP.
  const ByteArray code = {0xAB, 0x08, 0x02, 0xFC, 0xFF, 0xFF, 0xFD, 0x09, 0x80,
                          0x3C, 0x01, 0xEB, 0x08, 0xF5, 0x01, 0x00, 0x01};
  std::ranges::copy(code, &cart.at(0x018000));
  BootMachine(cart);
  RunFrames(20);
  ASSERT_EQ(WramWord(0x10) & 0xFF, 1);
  EXPECT_GT(WramWord(0x30) & 0xFF, 0);
  EXPECT_EQ(WramWord(0x32) & 0xFF, 0);
}

TEST(SuperFx, SurvivesRandomProgramsAndDamagedSnapshots) {
  std::mt19937 random(1);
  TestCartridge cart = SuperFxCartridge(1);
  for (size_t i = 0x8000; i < cart.image.size(); ++i) cart.image[i] = 1 + random() % 255;
  BootMachine(cart);
  ASSERT_NE(g_snes->cart->superfx, nullptr);
  RunFrames(1);
  const ByteArray sound = SaveState();
  for (int round = 0; round < 60; ++round) {
    GsuRegisters& regs = g_snes->cart->superfx->regs;
    Scramble(regs, random);
    regs.sfr |= kGsuGo;
    if (round % 2) regs.pbr = 1;
    ReloadAndRun(sound);
  }
}

}  // namespace
