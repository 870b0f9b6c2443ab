#include "coprocessors/cx4/cx4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "machine/console/snes.h"
#include "machine/snapshot/snapshot.h"
#include "support/chip_cartridges.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "util/hash.h"

namespace {

using testing::HasSubstr;
using Words = std::vector<uint16_t>;

constexpr uint16_t kStatus = 0x7F5F;

// A chip by itself, with the test as its S-CPU.
struct LoneCx4 {
  LoneCx4() { cx4_load_firmware(&chip); }
  void Write(uint16_t addr, uint32_t value, int bytes = 1) {
    for (int i = 0; i < bytes; ++i) cx4_write(&chip, addr + i, value >> 8 * i & 0xFF);
  }
  void Run() { cx4_sync(&chip, chip.last_clock + 100'000); }
  void Start(uint32_t base, uint16_t bank = 0, uint8_t pc = 0) {
    Write(0x7F49, base, 3);
    Write(0x7F4D, bank, 2);
    Write(0x7F4F, pc);
    Run();
  }

  TestCartridge cart{"reset: bra reset", kCx4Board};
  Cx4 chip{cart.image, {}};
};

// What a data-RAM write observer is told.
struct ObservedWrite {
  uint32_t instruction_address;
  uint16_t offset;
  uint8_t lane;
  uint32_t value;
  bool operator==(const ObservedWrite&) const = default;
};
using ObservedWrites = std::vector<ObservedWrite>;

void Observe(Cx4& chip, ObservedWrites& writes) {
  chip.observer_context = &writes;
  chip.observer = [](void* context, uint32_t instruction_address, uint16_t offset, uint8_t lane,
                     uint32_t value) {
    static_cast<ObservedWrites*>(context)->push_back({instruction_address, offset, lane, value});
  };
}

TEST(Cx4, DataRomHoldsItsTables) {
  const LoneCx4 lone;
  const std::map<int, uint32_t> expected = {{0, 0xFFFFFF},  {1, 0x800000},   {3, 0x2AAAAA},
                                            {256, 0},       {257, 0x100000}, {258, 0x16A09E},
                                            {512, 0},       {576, 0xB504F3}, {704, 0x2AAAAA},
                                            {832, 0x10000}, {896, 0xFFFFFF}, {960, 0xB504F3}};
  for (const auto& [index, value] : expected) EXPECT_EQ(lone.chip.data_rom[index], value) << index;
  // The whole table, as worked out to fifty digits: no platform's rounding may show.
  EXPECT_EQ(crc32_compute(AsBytes(lone.chip.data_rom.data(), 4096)), 0xC3818D40u);
}

TEST(Cx4, OnlyAWholeDumpReplacesTheDataRom) {
  const TempFolder folder;
  Cx4 chip;
  folder.Write("cx4.rom", std::string(3071, '\x12'));
  cx4_load_firmware(&chip, folder / "game.sfc");
  EXPECT_EQ(chip.data_rom[1], 0x800000u);
  folder.Write("cx4.rom", std::string(3072, '\x12'));
  cx4_load_firmware(&chip, folder / "game.sfc");
  EXPECT_EQ(chip.data_rom[1], 0x121212u);
}

TEST(Cx4, InstructionsGiveTheirResultsAndFlags) {
  enum { kV = 1, kC = 2, kZ = 4, kN = 8 };
  const struct {
    Words program;
    uint32_t a;
    int flags;
  } cases[] = {
      {{0x6405, 0x8501}, 11, 0},  // ADD, A doubled first.
      {{0x6051, 0x8401}, 0, kZ | kC},
      {{0x6057, 0x8401}, 0x800000, kN | kV},
      {{0x6400, 0x9401}, 0xFFFFFF, kN | kV},  // SUB, with the V of an addition.
      {{0x6402, 0x8C07}, 5, kC},
      {{0x6402, 0x5402}, 2, kZ | kC},    // CMP
      {{0x6056, 0xCC18}, 0xFFFFFF, kN},  // ASR
      {{0x6056, 0xCC19}, 0x800000, kN},
      {{0x6403, 0xD401}, 0x800001, kN},  // ROR
      {{0x6403, 0xD418}, 3, 0},
      {{0x6403, 0xDC17, 0xC404}, 0x080000, 0},              // SHL, SHR
      {{0x640F, 0xA43C}, 0xFFFFCC, kN},                     // XNOR
      {{0x640F, 0xAC3C, 0xB4F1, 0xBE02}, 0x3102, 0},        // XOR, AND, OR
      {{0x6480, 0x5900}, 0xFFFF80, kN},                     // Sign extension.
      {{0x6056, 0x9C06, 0x6001}, 0xFFFFFD, 0},              // MUL is signed.
      {{0x7501, 0x6008}, 0x100000, 0},                      // The data ROM.
      {{0x6400, 0x2600, 0x6401, 0x2601, 0x8402}, 2, 0},     // SKIP
      {{0x2803, 0x8401, kCx4Halt, 0x6404, 0x3C00}, 5, 0},   // JSR, RTS
      {{0x6258, 0x4000, 0x602E, 0x1C00, 0x6003}, 0xFE, 0},  // The operand of the S-CPU's BRA.
      // Written at $C00, read at $800.
      {{0x6477, 0xE00C, 0x640C, 0xDC08, 0xE800, 0x6408, 0xDC08, 0x6900, 0x600C}, 0x7777, 0},
  };
  for (const auto& c : cases) {
    LoneCx4 lone;
    Cx4Place(lone.cart, 0x018000, c.program);
    Cx4Place(lone.cart, 0x018000 + 2 * c.program.size(), {kCx4Halt});
    lone.Start(0x018000);
    const Cx4Registers& regs = lone.chip.regs;
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(regs.a, c.a);
    EXPECT_EQ(regs.n * kN | regs.z * kZ | regs.c * kC | regs.v * kV, c.flags);
    EXPECT_EQ(cx4_read(&lone.chip, kStatus), 0x02);
  }
}

TEST(Cx4, WriteObserverHearsWhoWroteWhichByte) {
  LoneCx4 lone;
  ObservedWrites writes;
  Observe(lone.chip, writes);
  lone.Write(0x6005, 0x12);
  // A = $77, RAM = A, A = $10, then RAM's bytes 0 and 1 to data RAM[A].
  Cx4Place(lone.cart, 0x018000, {0x6477, 0xE00C, 0x6410, 0xE800, 0xE900, kCx4Halt});
  lone.Start(0x018000);
  const ObservedWrites expected = {
      {0xFFFFFFFF, 0x005, 0, 0x12}, {0x018006, 0x010, 0, 0x77}, {0x018008, 0x010, 1, 0x77}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(lone.chip.data_ram[0x10], 0);  // Byte 1 of $77 came last.
}

TEST(Cx4, DmaFromRomToRomLocksUntilStopped) {
  LoneCx4 lone;
  Cx4Place(lone.cart, 0x018000, {0x6405, kCx4Halt});
  lone.Write(0x7F40, 0x008000, 3);
  lone.Write(0x7F43, 4, 2);
  lone.Write(0x7F45, 0x018000, 3);
  EXPECT_EQ(cx4_read(&lone.chip, kStatus), 0xC0);
  lone.Run();
  lone.Start(0x018000);
  EXPECT_EQ(lone.chip.regs.a, 0u);
  lone.Write(0x7F53, 0);
  lone.Start(0x018000);
  EXPECT_EQ(lone.chip.regs.a, 5u);
}

TEST(Cx4, TwoPageProgramInterruptsTheCpuAlsoAcrossASnapshot) {
  BootMachine(Cx4SummingCartridge());
  RunFrames(2);
  ASSERT_EQ(cx4_read(g_snes->cart->cx4, kStatus), 0x40);
  const ByteArray in_mid_job = SaveState();
  RunFrames(3);
  EXPECT_EQ(WramWord(0x10), 0x123);
  EXPECT_EQ(WramCopy()[0x12], 1);  // One interrupt.
  const ByteArray finished = SaveState();

  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(in_mid_job));
  EXPECT_EQ(WramWord(0x10), 0);
  RunFrames(3);
  EXPECT_TRUE(SaveState() == finished);
}

// A game that leaves the S-CPU's interrupts on answers the chip's at $7F5E, and the line drops.
TEST(Cx4, InterruptIsAnsweredAtTheStatusRegister) {
  TestCartridge cart(R"(
    reset: clc | xce | stz $10 | stz $11
           lda #$80 | sta $7F4A | lda #$01 | sta $7F4B | stz $7F4F | cli
    idle:  bra idle
    irq:   rep #$20 | inc $10 | sep #$20 | sta $7F5E | rti
  )",
                     kCx4Board);
  Cx4Place(cart, 0x018000, {0x6405, kCx4Halt});
  BootMachine(cart);
  RunFrames(3);
  EXPECT_EQ(WramWord(0x10), 1);
  EXPECT_EQ(cx4_read(g_snes->cart->cx4, kStatus), 0x00);
}

TEST(Cx4, CartridgeAnswersWithTheChipsVectorsDuringDma) {
  BootMachine(TestCartridge("reset: bra reset", kCx4Board));
  Cart* cart = g_snes->cart;
  cart_write(cart, 0, 0x7F6A, 0x5A);
  EXPECT_NE(cart_read(cart, 0, 0xFFEA), 0x5A);
  cart_write(cart, 0, 0x7F47, 0);
  EXPECT_EQ(cart_read(cart, 0, 0xFFEA), 0x5A);
}

// The program reads the NMI vector while a DMA is still owed time, and again once it is over.
TEST(Cx4, ProgramSeesTheChipsVectorsOnlyWhileItHoldsTheRom) {
  TestCartridge cart(R"(
    reset: clc | xce | lda #$5A | sta $7F6A
           lda #$80 | sta $7F41 | lda #$0C | sta $7F44 | lda #$60 | sta $7F46
           stz $7F47 | lda $7F5F | stz $7F47
           lda $FFEA | sta $10
    busy:  lda $7F5F | bmi busy
           lda $FFEA | sta $11
    idle:  bra idle
  )",
                     kCx4Board);
  ASSERT_NE(cart.image[0x7FEA], 0x5A);
  BootMachine(cart);
  RunFrames(1);
  EXPECT_EQ(WramCopy()[0x10], 0x5A);
  EXPECT_EQ(WramCopy()[0x11], cart.image[0x7FEA]);
}

TEST(Cx4, DamagedSnapshotIsConfined) {
  BootMachine(Cx4SummingCartridge());
  RunFrames(1);
  g_snes->cart->cx4->io.cache_page = 0xFE;
  g_snes->cart->cx4->owed_cycles = INT64_MAX;
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(SaveState()));
  RunFrames(2);
  EXPECT_EQ(WramWord(0x10), 0x123);
}

// The beam's clock and the S-CPU's both bring the chip up to time. Going back and forth between two
// that a damaged state holds far apart must not run the same stretch again at every turn.
TEST(Cx4, ASyncFromAnEarlierClockRunsNoTimeAgain) {
  constexpr uint64_t kApart = 100'000;
  LoneCx4 lone;
  Cx4Place(lone.cart, 0x018000, {0x0800});  // JMP to itself, for ever.
  lone.Start(0x018000);
  const uint64_t now = lone.chip.last_clock, before = cx4_interpreted_instructions();
  for (uint64_t turn = 1; turn <= 10; ++turn) {
    cx4_sync(&lone.chip, now - kApart);
    cx4_sync(&lone.chip, now + 10 * turn);
  }
  // A hundred master clocks are some ninety cycles of the chip's, two or more for each jump.
  EXPECT_LT(cx4_interpreted_instructions() - before, 50u);
}

// --- The native job

using Pixels = std::map<std::pair<int, int>, int>;

// Two pages that stand for the wireframe program. Interpreted, they set A to $77.
struct Cx4Wireframe : testing::Test, LoneCx4 {
  Cx4Wireframe() {
    Cx4Place(cart, 0x029000, {0, 0, 0x6477, kCx4Halt});
    Cx4Place(cart, 0x029400, {0x1234});
    cx4_set_wireframe_digests(Cx4ProgramDigests{Fnv1a64(AsBytes(&cart.at(0x029000), 502)),
                                                Fnv1a64(AsBytes(&cart.at(0x029400), 508))});
    uint16_t addr = 0x6000;
    const auto put = [&](std::initializer_list<int> bytes) {
      for (const int byte : bytes) Write(addr++, byte);
    };
    // At a scale of a sixteenth, the middles of these pixels.
    for (const auto& [x, y] : {std::pair{10, 5}, {20, 5}, {16, 9}}) {
      for (const int unit : {(x - 48) * 16 + 8, (y - 48) * 16 + 8, 0}) put({unit >> 8, unit});
    }
    addr = 0x6100;
    put({0x60, 0, 0x60, 6, 1, 0xFF, 0xFF, 0x60, 12, 2});
    Write(0x7F8F, 0x1000, 3);
  }

  void Draw(uint8_t pc, uint32_t angles = 0, uint32_t list = 0x6100) {
    Write(0x6295, 2);
    Write(0x7F80, list, 3);
    Write(0x7F86, angles, 3);
    Start(0x028000, 8, pc);
  }

  Pixels Drawn() const {
    Pixels pixels;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        const uint8_t* row = &chip.data_ram[0x300 + y / 8 * 192 + x / 8 * 16 + y % 8 * 2];
        const int bit = 7 - x % 8, colour = (row[0] >> bit & 1) | (row[1] >> bit & 1) << 1;
        if (colour) pixels[{x, y}] = colour;
      }
    }
    return pixels;
  }
};

TEST_F(Cx4Wireframe, DrawsExactPixels) {
  Pixels upright, turned;
  for (int x = 10; x <= 20; ++x) upright[{x, 5}] |= 1;
  for (int i = 0; i <= 4; ++i) upright[{20 - i, 5 + i}] |= 2;
  for (const auto& [at, colour] : upright) turned[{at.second, 95 - at.first}] = colour;

  const uint64_t interpreted = cx4_interpreted_instructions();
  Write(0x6800, 0xFF);
  Draw(1);
  EXPECT_EQ(Drawn(), upright);
  EXPECT_EQ(chip.last_job_pixels, 16u);
  EXPECT_EQ(chip.regs.mar, 0x610Au);
  EXPECT_EQ(cx4_read(&chip, kStatus), 0x02);

  Draw(0, 0x200000);  // A quarter turn, over what is there.
  turned.merge(upright);
  EXPECT_EQ(Drawn(), turned);
  EXPECT_EQ(cx4_interpreted_instructions(), interpreted);
}

TEST_F(Cx4Wireframe, ObserverHearsEachByteOfTheNativeJobAtItsInstruction) {
  ObservedWrites writes;
  Observe(chip, writes);
  const std::array<uint8_t, 3072> before = chip.data_ram;
  Draw(1);
  ASSERT_EQ(chip.last_job_pixels, 16u);

  std::array<uint8_t, 3072> replayed = before;
  std::map<uint32_t, int> by_instruction;
  for (const ObservedWrite& w : writes) {
    replayed[w.offset] = static_cast<uint8_t>(w.value >> 8 * w.lane);
    ++by_instruction[w.instruction_address << 2 | w.lane];
  }
  EXPECT_EQ(replayed, chip.data_ram);
  for (const uint32_t clearing : {0x29012, 0x29014, 0x29016, 0x29018})
    EXPECT_EQ(by_instruction[clearing << 2], 2304 / 4) << std::hex << clearing;
  EXPECT_EQ(by_instruction[0x294F2 << 2], 16);      // A pixel's plane-0 byte,
  EXPECT_EQ(by_instruction[0x294F4 << 2 | 1], 16);  // and its plane-1 byte.
  EXPECT_EQ(by_instruction[0x290B8 << 2], 2);       // The count of segments, down to 0.
}

TEST_F(Cx4Wireframe, StartThatWasSavedBeforeItRanIsStillOffered) {
  BootMachine(cart);
  RunFrames(1);
  Cx4& booted = *g_snes->cart->cx4;
  booted.data_ram = chip.data_ram;
  booted.regs = chip.regs;
  const std::pair<uint16_t, uint8_t> writes[] = {{0x6295, 2}, {0x7F81, 0x61}, {0x7F4A, 0x80},
                                                 {0x7F4B, 2}, {0x7F4D, 8},    {0x7F4F, 1}};
  for (const auto& [addr, value] : writes) cart_write(g_snes->cart, 0, addr, value);
  const ByteArray started = SaveState();
  Draw(1);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(started));
    EXPECT_NE(booted.data_ram, chip.data_ram);
    RunFrames(1);
    EXPECT_EQ(booted.data_ram, chip.data_ram);
  }
}

TEST_F(Cx4Wireframe, DeclinedJobLeavesNoTraceAndIsInterpreted) {
  const auto expect_interpreted = [&] {
    EXPECT_EQ(std::exchange(chip.regs.a, 0), 0x77u);
    EXPECT_EQ(Drawn().size(), 8u);
  };
  Write(0x6800, 0xFF);
  Draw(2);
  expect_interpreted();
  Draw(1, 0, 0x6BFE);  // The list runs into the registers.
  expect_interpreted();
  cart.at(0x029400) ^= 1;
  Draw(1);
  expect_interpreted();
  Write(0x7F4C, 1);
  Draw(1);
  expect_interpreted();

  testing::internal::CaptureStderr();
  cx4_report_services(stderr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr(R"("declined":{"program-entry":1,"program-content":1,"device-state":1,)"
                        R"("semantic-input-bound":1,"allocation":0})"));
}

}  // namespace
