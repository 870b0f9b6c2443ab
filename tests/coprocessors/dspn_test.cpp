/*
 * Drives the DSP coprocessor through its data and status ports while stepping it along a growing
 * master clock. The Dsp fixture speaks the command protocol: a command byte, parameter words, then
 * result words, with a wait before each byte. Other tests assemble small programs with Op, Jump
 * and Load and start a chip on them through Running, to check flags, cycle counts and trace
 * output. The cartridge tests boot a whole machine and judge it by work RAM. Chip state carries
 * over between commands within a test, so the order of exchanges matters.
 */
#include "coprocessors/dspn/dspn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "coprocessors/chip_job.h"
#include "machine/snapshot/guest_scope.h"
#include "machine/snapshot/machine_stream.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/chip_cartridges.h"
#include "support/test_files.h"

namespace {

using Words = std::vector<int>;

class Dsp : public testing::Test {
 protected:
  bool Ready() { return dsp1_read(dsp.get(), 1) & 0x80; }
  // The first step is unconditional, so at least 8 clocks pass before each byte even when the chip
  // already shows ready. After 2000 steps, 16,000 clocks, it gives up silently; a stopped chip
  // then shows in the values read, not as a hang.
  void Wait() {
    for (int i = 0; i < 2000 && (i == 0 || !Ready()); ++i) dsp1_sync(dsp.get(), clock += 8);
  }
  void Put(int byte) {
    Wait();
    dsp1_write(dsp.get(), 0, static_cast<uint8_t>(byte));
  }
  int Get() {
    Wait();
    return dsp1_read(dsp.get(), 0);
  }
  // Words travel low byte first. Put cuts each to a byte, so -0x4000 goes out as 0x00, 0xC0, and
  // the cast to int16_t restores the sign on the way in. Either side may be empty, to send without
  // reading or to read on without sending.
  Words Exchange(const Words& in, size_t results) {
    for (const int word : in) {
      Put(word);
      Put(word >> 8);
    }
    Words out(results);
    for (int& word : out) {
      word = Get();
      word = static_cast<int16_t>(word | Get() << 8);
    }
    return out;
  }
  Words Command(int command, const Words& in, size_t results) {
    Put(command);
    return Exchange(in, results);
  }

  std::unique_ptr<DspN> dsp{dsp1_create()};
  uint64_t clock = 0;
};

TEST_F(Dsp, SimpleCommandsGiveTheirResults) {
  // As a factor 0x4000 is one half, so command 0x00 gives 0x4000 * 0x4000 >> 15 = 0x2000. Command
  // 0x08 returns 2 * (300² + 400²) = 500000 as low and high word: 7 * 65536 + 41248, the low word
  // reading as 41248 - 65536 = -24288. Command 0x10 returns mantissa and exponent: -0x4000 with 2
  // is -0.5 * 4 = -2, the inverse of -0.5.
  const struct {
    int command;
    Words in, out;
  } cases[] = {
      {0x00, {0x4000, 0x4000}, {0x2000}},
      {0x20, {0x4000, 0x4000}, {0x2001}},
      {0x04, {0xC000, 0x4000}, {-0x4000, 0}},
      {0x08, {300, 400, 0}, {500000 - 0x80000, 7}},
      {0x0C, {0x8000, 100, -200}, {-100, 200}},
      {0x10, {0, 5}, {0x7FFF, 0x2F}},
      {0x10, {0x4000, 0}, {0x7FFF, 1}},
      {0x10, {0xC000, 0}, {-0x4000, 2}},
      {0x18, {0x1000, 0x1000, 0, 0x1000}, {0x200}},
      {0x28, {0, 0, 0}, {0}},
      {0x80, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Command(c.command, c.in, c.out.size()), c.out) << c.command;
  EXPECT_NEAR(Command(0x28, {300, 400, 1200}, 1)[0], 1300, 30);
  EXPECT_NEAR(Command(0x10, {0x6000, 0}, 2)[0], 32768 * 2 / 3, 2);
  for (int angle = -32768; angle < 32768; angle += 97) {
    const double radians = angle * std::numbers::pi / 32768;
    ASSERT_NEAR(dsp1_sin(static_cast<int16_t>(angle)), 32768 * std::sin(radians), 13);
    ASSERT_NEAR(dsp1_cos(static_cast<int16_t>(angle)), 32768 * std::cos(radians), 13);
  }
}

// The point lies 100 and -200 from the base point, and the distances 512 and 256 halve that to 50
// and -100, with a scale of 0.5 * 256 = 128. The raster command gives the inverse factor, 2 * 256
// = 512.
TEST_F(Dsp, ACameraLookingStraightDownProjectsBySimilarTriangles) {
  Command(0x02, {1000, 2000, 0, 512, 256, 0, 0}, 4);
  EXPECT_EQ(dsp->hle.busy, 3u);
  const Words seen = Command(0x06, {1100, 1800, 0}, 3);
  EXPECT_NEAR(seen[0], 50, 1);
  EXPECT_NEAR(seen[1], -100, 1);
  EXPECT_NEAR(seen[2], 128, 1);  // 8.8 fixed point, as the matrix is.

  const Words line = Command(0x0A, {10}, 4);
  EXPECT_NEAR(line[0], 512, 3);
  EXPECT_EQ(line[1], 0);
  EXPECT_EQ(dsp->hle.busy, 121u);
  // Reading on without a new command yields the next line. Looking straight down, the scale does
  // not vary from line to line, so the words repeat.
  EXPECT_EQ(Exchange({}, 4), line);
  Exchange({0, 0, 0, 0}, 0);  // Ends the run of lines.
  EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0x2000});
}

TEST_F(Dsp, ARefusalStopsTheProtocolUntilReset) {
  const std::pair<int, Words> refused[] = {{0x3F, {}},
                                           {0x06, {1, 2, 3}},
                                           {0x02, {0, 0, 0, 0, 0, 0, 0x3801}},
                                           {0x28, {0x8000, 0x8000, 0x8000}}};
  // After a refusal the chip never becomes ready, so the waits of the multiplication run out and
  // the data port reads 0 until dsp1_reset. The 0x06 case meets a chip that has been given no 0x02
  // yet. Three squares of 0x8000 add up to 3 * 2^30, beyond a signed 32-bit number.
  for (const auto& [command, in] : refused) {
    Command(command, in, 0);
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0}) << command;
    EXPECT_FALSE(Ready());
    dsp1_reset(dsp.get());
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0x2000});
  }
}

TEST_F(Dsp, ADamagedSnapshotKeepsItBusyForASecondAtMost) {
  constexpr uint64_t kSecond = 21'477'272;
  Put(0x00);
  dsp->hle.busy = UINT32_MAX;
  // The first pass has no buffer and serves to learn the size from the cursor. Loading must
  // shorten the wait without dropping it, hence the check that the chip is still busy afterwards.
  auto measure = MemorySaveLoadStream::Saving({});
  dsp1_saveload(dsp.get(), &measure);
  ByteArray snapshot(measure.cursor);
  auto saving = MemorySaveLoadStream::Saving(snapshot);
  dsp1_saveload(dsp.get(), &saving);
  auto loading = MemorySaveLoadStream::Loading(snapshot);
  dsp1_saveload(dsp.get(), &loading);
  ASSERT_FALSE(Ready());
  // Ten steps of 2,147,727 clocks end 2 short of a second, as the division rounds down; the
  // eleventh passes it.
  for (int i = 0; i < 11; ++i) dsp1_sync(dsp.get(), clock += kSecond / 10);
  EXPECT_TRUE(Ready());
}

TEST(DspCartridge, SumsProductsAcrossASnapshot) {
  BootMachine(Dsp1Cartridge());
  RunFrames(1);
  RunFramesAgainFromSnapshot(20);
  EXPECT_EQ(WramWord(0x12), 1);
  EXPECT_EQ(WramWord(0x10), (0x180 * 0x180) & 0xFFFF);
}

// The testers run a stretch of frames, put the machine back and run it again; the second run
// must find the chip where the first one found it, its clock included.
TEST(DspCartridge, RunsAlikeAfterTheTestersPutTheMachineBack) {
  BootMachine(Dsp1Cartridge());
  RunFrames(1);
  const std::unique_ptr<RtlOracleSnapshot, decltype(&RtlOracleFree)> start(RtlOracleSave(),
                                                                           RtlOracleFree);
  RunFrames(3);
  const uint16_t sum = WramWord(0x10);
  RtlOracleLoad(start.get());
  RunFrames(3);
  EXPECT_EQ(WramWord(0x10), sum);
}

TEST_F(Dsp, FirmwareRunsInEitherByteOrderAndOnlyAtTheRightSize) {
  const TempFolder folder;
  const std::string path = folder / "image.rom";
  EXPECT_FALSE(dsp1_load_variant_firmware(dsp.get(), 2));
  for (const size_t size : {100u, 8193u}) {
    ASSERT_TRUE(platform::WriteWholeFile(path, ByteArray(size)));
    EXPECT_FALSE(dsp1_load_firmware_file(dsp.get(), path));
  }
  // The same program in both byte orders must behave alike. It takes a word without any command
  // byte and answers with half of it less one: 0x1234 gives 0x0919.
  for (const bool reversed : {false, true}) {
    ASSERT_TRUE(platform::WriteWholeFile(path, DspFirmware(reversed)));
    ASSERT_TRUE(dsp1_load_firmware_file(dsp.get(), path));
    EXPECT_EQ(Exchange({0x1234}, 1), Words{0x1234 / 2 - 1});
    EXPECT_EQ(Exchange({-1000}, 1), Words{-501});
  }
}

// The four instruction formats, field by field.
constexpr uint32_t Op(int p_select, int alu, int source, int destination, bool on_b = false) {
  // Bits 20-21 choose the ALU's second operand, 16-19 the operation and 15 the accumulator; the
  // low byte names source and destination of the move made by the same instruction. The top two
  // bits tell the formats apart: 00 here, 10 for a jump, 11 for a load.
  return uint32_t(p_select) << 20 | alu << 16 | on_b << 15 | source << 4 | destination;
}
constexpr uint32_t Jump(int condition, int target) {
  return 0x800000 | condition << 13 | target << 2;
}
// The value must lie in 0 to 0xFFFF, or it spills into the format bits. Load(0x0400, kToSr) is
// 0xC10007.
constexpr uint32_t Load(int value, int destination) { return 0xC00000 | value << 6 | destination; }
constexpr int kToA = 1, kToTr = 3, kToDr = 6, kToSr = 7, kToK = 10, kToL = 13;
// DR has two source codes: reading it as 8 also raises the request bit that the status port shows,
// while 9 takes the value without asking for more.
constexpr int kFromA = 1, kFromTr = 3, kAskDr = 8, kFromDr = 9, kWhileRqm = 0x0BE, kAlways = 0x100;

// A DSP-2 running the given program from address 0.
DspN* Running(std::initializer_list<uint32_t> program) {
  // The caller owns the chip. The two flags select running instructions over answering whole
  // commands, and the program is in place before the reset starts it.
  DspN* dsp = dsp1_create();
  dsp->command_level = false;
  dsp->has_firmware = true;
  std::ranges::copy(program, dsp->program_rom.begin());
  dsp1_reset(dsp);
  return dsp;
}

TEST(DspFirmware, AluGivesTheFlagsOfThePublishedInstructionSet) {
  const struct {
    const char* name;
    int alu;  // The operation's code.
    uint16_t q, p;
    uint8_t carry_in, old_ov1, old_s1;  // Carry of B; OV1 and S1 of A.
    uint16_t r;
    DspFlags flags;  // OV0, OV1, Z, C, S0, S1.
  } cases[] = {
      {"or", 1, 0x0F00, 0x00F0, 0, 0, 0, 0x0FF0, {0, 0, 0, 0, 0, 0}},
      {"and", 2, 0x0FF0, 0x00FF, 0, 0, 0, 0x00F0, {0, 0, 0, 0, 0, 0}},
      {"xor", 3, 0xFFFF, 0xFFFF, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"sub borrows", 4, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"add overflows", 5, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"add carries", 5, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      // A second overflow back into range: OV1 clears, and S1 keeps the first sign.
      {"add returns", 5, 0x8000, 0x8000, 0, 1, 1, 0x0000, {1, 0, 1, 1, 0, 1}},
      {"sbb", 6, 0x0005, 0x0002, 1, 0, 0, 0x0002, {0, 0, 0, 0, 0, 0}},
      {"adc", 7, 0x0001, 0x0001, 1, 0, 0, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"dec overflows", 8, 0x8000, 0x1234, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"inc", 9, 0x00FF, 0x1234, 0, 0, 0, 0x0100, {0, 0, 0, 0, 0, 0}},
      {"not", 10, 0x00FF, 0, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"shr1", 11, 0x8001, 0, 0, 0, 0, 0xC000, {0, 0, 0, 1, 1, 1}},
      {"shl1", 12, 0x8001, 0, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"shl2", 13, 0x0001, 0, 0, 0, 0, 0x0007, {0, 0, 0, 0, 0, 0}},
      {"shl4", 14, 0x0001, 0, 0, 0, 0, 0x001F, {0, 0, 0, 0, 0, 0}},
      {"xchg", 15, 0x1234, 0, 0, 0, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Two loads put P into TR and Q into A; the third instruction combines them. The flags are
    // planted between the second and third step because the carry comes from the other
    // accumulator: with B's carry set, sbb gives 5 - 2 - 1 = 2 and adc gives 1 + 1 + 1 = 3.
    const std::unique_ptr<DspN> dsp{
        Running({Load(c.p, kToTr), Load(c.q, kToA), Op(1, c.alu, kFromTr, 0)})};
    dsp1_step(dsp.get());
    dsp1_step(dsp.get());
    dsp->flags[0] = {.ov0 = 1, .ov1 = c.old_ov1, .c = 1, .s1 = c.old_s1};  // OV0 and C go stale.
    dsp->flags[1].c = c.carry_in;
    dsp1_step(dsp.get());
    const DspFlags& f = dsp->flags[0];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dsp->regs.a, c.r);
    EXPECT_EQ((std::array{f.ov0, f.ov1, f.z, f.c, f.s0, f.s1}),
              (std::array{c.flags.ov0, c.flags.ov1, c.flags.z, c.flags.c, c.flags.s0, c.flags.s1}));
  }
}

// Takes a command byte, then two words, and answers with the product.
TEST(DspFirmware, TimingTraceTellsEachStageAndTheComputation) {
  ASSERT_TRUE(platform::SetEnv("KORVANE_DSP1_TIMING_TRACE", "1"));
  const std::unique_ptr<DspN> dsp{Running({
      Load(0x0400, kToSr),
      Op(0, 0, kAskDr, 0),
      Jump(kWhileRqm, 2),  // The command, a byte.
      Load(0, kToSr),
      Op(0, 0, kAskDr, 0),
      Jump(kWhileRqm, 5),  // Two words.
      Op(0, 0, kFromDr, kToK),
      Op(0, 0, kAskDr, 0),
      Jump(kWhileRqm, 8),
      Op(0, 0, kFromDr, kToL),
      Op(2, 1, 0, 0),
      Op(0, 0, kFromA, kToDr),  // A |= M, and out.
      Jump(kWhileRqm, 12),
      Jump(kAlways, 0),
  })};
  uint64_t clock = 0;
  const auto put = [&](uint8_t byte) {
    for (int i = 0; i < 100 && !(dsp1_read(dsp.get(), 1) & 0x80); ++i)
      dsp1_sync(dsp.get(), clock += 30);
    dsp1_write(dsp.get(), 0, byte);
  };
  testing::internal::CaptureStderr();
  for (const uint8_t byte : {0x00, 0x00, 0x40, 0x00, 0x40}) put(byte);
  dsp1_sync(dsp.get(), clock += 300);
  const std::string trace = testing::internal::GetCapturedStderr();
  // One instruction takes one cycle. After the command byte come the jump falling through, the
  // load of SR and the read that asks again: 3. After the last word come the jump, the move to L,
  // the OR and the write to DR: 4.
  EXPECT_THAT(trace, testing::HasSubstr("[dsp1-timing] command=00 stage=1 dsp_cycles=3\n"));
  EXPECT_THAT(trace,
              testing::HasSubstr("[dsp1-timing] command=00 stage=3 dsp_cycles=4\n"
                                 "[dsp1-compute] command=00 input=4000,4000 dsp_cycles=4\n"));
  EXPECT_EQ(dsp->regs.dr, 0x2000);
}

TEST(DspFirmware, AResetOwesNothingForTheTimeBeforeIt) {
  constexpr uint64_t kSecond = 21'477'272;
  DspN* dsp = Running({});
  Cart cart{.type = CartType::kDsp1, .dspn = dsp};
  uint64_t now = 10 * kSecond;
  cart.master_clock_source = &now;
  // The reset has to take the current time as its start. Counted from clock 0, the sync would run
  // 10.01 seconds, about 76,076,000 cycles instead of 76,000.
  kDspNChip.reset(&cart);
  kDspNChip.sync(&cart, now + kSecond / 100);
  EXPECT_NEAR(static_cast<double>(dsp->executed_cycles), 76'000, 1);  // 7.6 MHz for 10 ms.
  kDspNChip.destroy(&cart);
}

TEST_F(Dsp, ProjectionTakesTheTimeOfItsValues) {
  constexpr int kHalfTurn = -0x8000, kSlight = 0x00C0;
  // Returns the busy time straight after the last parameter byte, before another wait moves the
  // clock. Four result words are then still due, and the callers read them before the next
  // command.
  const auto parameters = [&](int base_x, int azimuth) {
    Put(0x02);
    Exchange({base_x, 0, 0, 0x100, 0x100, azimuth, 0}, 0);
    return dsp->hle.busy;
  };
  const std::pair<std::pair<int, int>, uint32_t> cameras[] = {
      {{0x0EE0, kHalfTurn}, 505}, {{0x0EE0, kSlight}, 517},   {{0x0EE0, 0}, 521},
      {{0x0880, kSlight}, 529},   {{0x0800, kHalfTurn}, 483}, {{0x0123, 0}, 503},
  };
  for (const auto& [camera, busy] : cameras) {
    EXPECT_EQ(parameters(camera.first, camera.second), busy) << std::hex << camera.first;
    Exchange({}, 4);
  }

  const struct {
    int base_x, azimuth, x, y;
    uint32_t busy;
  } points[] = {
      {0x0EE0, kSlight, 0x0430, 0, 327},
      {0x0EE0, kHalfTurn, 0x0100, 0, 339},
      {0x0EE0, 0, 0x0000, 0, 334},
      {0x0EE0, kHalfTurn, 0x0EE0, 0, 321},
      {0x0EE0, kSlight, 0x0EE0, 0x0A50, 342},
      {0x0EE0, kSlight, 0x0EE0, 0x0BD0, 346},
      {0x0EE0, kSlight, 0x0EE0, 0, 344},
      {0x0EE0, 0, 0x0EE0, 0x0BD0, 298},
      {0x0EE0, 0, 0x0EE0, 0, 338},
      {0x0EE0, kSlight, 0x0E60, 0x80, 351},
      {0x0EE0, kSlight, 0x0E60, 0, 353},
      {0x0EE0, kHalfTurn, 0x0E60, 0, 353},
      {0x0EE0, 0, 0x0E60, 0, 356},
      {0x0EE0, 0, 0x0431, 0, 338},
      {0x0800, 0, 0x0EE0, 0x0B0F, 336},
      {0x0800, 0, 0x0EE0, 0x0B10, 334},
      {0x0123, kSlight, 0x0100, 0, 338},
  };
  for (const auto& c : points) {
    parameters(c.base_x, c.azimuth);
    Exchange({}, 4);
    Put(0x06);
    Exchange({c.x, c.y, 0}, 0);
    EXPECT_EQ(dsp->hle.busy, c.busy) << std::hex << c.base_x << ' ' << c.x << ' ' << c.y;
    Exchange({}, 3);
  }
}

// The player keeps the firmware with the game; the chip finds it only when it knows where that is.
TEST(DspCartridge, RunsTheFirmwareBesideItsImage) {
  const TempFolder folder;
  ASSERT_TRUE(platform::WriteWholeFile(folder / "dsp2.rom", DspFirmware(false)));
  // Sends 0x1234 low byte first, polling bit 7 of $30C000 before each transfer, and keeps the two
  // answer bytes at $10 and $11.
  const TestCartridge cart(R"(
    reset: sei | clc | xce
      jsr wait | lda #$34 | sta $308000 | jsr wait | lda #$12 | sta $308000
      jsr wait | lda $308000 | sta $10 | jsr wait | lda $308000 | sta $11
    idle: bra idle
    wait: lda $30C000 | bpl wait | rts
  )",
                           {.chipset = 0x05});
  for (const bool beside : {false, true}) {
    // The image file itself is never written; its path is enough to tell the chip which folder to
    // search.
    BootMachine(cart, beside ? folder / "game.sfc" : "");
    ASSERT_NE(g_snes->cart->dspn, nullptr);
    RunFrames(1);
    EXPECT_EQ(WramWord(0x10), beside ? 0x1234 / 2 - 1 : 0) << beside;
  }
}

}  // namespace
