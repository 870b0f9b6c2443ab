#include "coprocessors/dspn/dspn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "coprocessors/chip_job.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

using Words = std::vector<int>;

class Dsp : public testing::Test {
 protected:
  bool Ready() { return dsp1_read(dsp.get(), 1) & 0x80; }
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
  EXPECT_EQ(Exchange({}, 4), line);
  Exchange({0, 0, 0, 0}, 0);  // Ends the run of lines.
  EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0x2000});
}

TEST_F(Dsp, ARefusalStopsTheProtocolUntilReset) {
  const std::pair<int, Words> refused[] = {{0x3F, {}},
                                           {0x06, {1, 2, 3}},
                                           {0x02, {0, 0, 0, 0, 0, 0, 0x3801}},
                                           {0x28, {0x8000, 0x8000, 0x8000}}};
  for (const auto& [command, in] : refused) {
    Command(command, in, 0);
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0}) << command;
    EXPECT_FALSE(Ready());
    dsp1_reset(dsp.get());
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), Words{0x2000});
  }
}

TEST(DspCartridge, SumsProductsAcrossASnapshot) {
  // Adds up x * 1/2 for x from $300 down to 1.
  BootMachine(TestCartridge(R"(
    reset: sei | clc | xce | rep #$30 | stz $10 | ldx #$0300
    next: jsr wait | sep #$20 | lda #$00 | sta $308000 | rep #$20
      jsr wait | txa | sta $308000
      jsr wait | lda #$4000 | sta $308000
      jsr wait | lda $308000 | clc | adc $10 | sta $10
      dex | bne next
      lda #$0001 | sta $12
    idle: bra idle
    wait: lda $30C000 | bpl wait | rts
  )",
                            {.chipset = 0x03}));
  RunFrames(1);
  RunFramesAgainFromSnapshot(20);
  EXPECT_EQ(WramWord(0x12), 1);
  EXPECT_EQ(WramWord(0x10), (0x180 * 0x180) & 0xFFFF);
}

// Answers each word x with x * data[0] as a fraction, less one.
ByteArray Firmware(bool reversed) {
  const auto wait_at = [](uint32_t address) { return 0x97C000 | address << 2; };
  const uint32_t program[] = {
      wait_at(0), 0x000080,  // Ask for a word.
      wait_at(2), 0xA80020,  // Call 8.
      0x080000,              // Decrement A.
      0x000016,              // DR = A.
      0xA00000,   0,         // Jump to 0.
      0x00009B,              // K = DR, L = data[RP].
      0xC00001,              // A = 0.
      0x610000,              // A |= M, and return.
  };
  ByteArray image(8192);
  for (size_t i = 0; i < 3 * std::size(program); ++i)
    image[i] = static_cast<uint8_t>(program[i / 3] >> 8 * (reversed ? 2 - i % 3 : i % 3));
  image[reversed ? 6144 : 6145] = 0x40;
  return image;
}

TEST_F(Dsp, FirmwareRunsInEitherByteOrderAndOnlyAtTheRightSize) {
  const TempFolder folder;
  const std::string path = folder / "image.rom";
  EXPECT_FALSE(dsp1_load_variant_firmware(dsp.get(), 2));
  for (const size_t size : {100u, 8193u}) {
    ASSERT_TRUE(platform::WriteWholeFile(path, ByteArray(size)));
    EXPECT_FALSE(dsp1_load_firmware_file(dsp.get(), path));
  }
  for (const bool reversed : {false, true}) {
    ASSERT_TRUE(platform::WriteWholeFile(path, Firmware(reversed)));
    ASSERT_TRUE(dsp1_load_firmware_file(dsp.get(), path));
    EXPECT_EQ(Exchange({0x1234}, 1), Words{0x1234 / 2 - 1});
    EXPECT_EQ(Exchange({-1000}, 1), Words{-501});
  }
}

// The player keeps the firmware with the game; the chip finds it only when it knows where that is.
TEST(DspCartridge, RunsTheFirmwareBesideItsImage) {
  const TempFolder folder;
  ASSERT_TRUE(platform::WriteWholeFile(folder / "dsp2.rom", Firmware(false)));
  const TestCartridge cart(R"(
    reset: sei | clc | xce
      jsr wait | lda #$34 | sta $308000 | jsr wait | lda #$12 | sta $308000
      jsr wait | lda $308000 | sta $10 | jsr wait | lda $308000 | sta $11
    idle: bra idle
    wait: lda $30C000 | bpl wait | rts
  )",
                           {.chipset = 0x05});
  for (const bool beside : {false, true}) {
    BootMachine(cart, beside ? folder / "game.sfc" : "");
    ASSERT_NE(g_snes->cart->dspn, nullptr);
    RunFrames(1);
    EXPECT_EQ(WramWord(0x10), beside ? 0x1234 / 2 - 1 : 0) << beside;
  }
}

}  // namespace
