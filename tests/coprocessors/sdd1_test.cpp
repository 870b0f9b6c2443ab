#include "coprocessors/sdd1/sdd1.h"

#include <algorithm>
#include <string>

#include "coprocessors/chip_job.h"
#include "support/chip_cartridges.h"

namespace {

TEST(Sdd1, DecodesAStreamWorkedOutByHand) {
  const ByteArray rom = {0xCA, 0x80, 0, 0};
  uint32_t address = 0xC00000;
  EXPECT_EQ(sdd1_decompress(Sdd1{rom}, address, 1), ByteArray{0x01});
}

TEST(Sdd1, DmaDeliversThePlainTextOfEveryKindOfStreamAcrossALoad) {
  std::mt19937 random(1);
  ByteArray plain(0x800);  // Ever sparser, so that runs of every order occur.
  for (size_t i = 0; i < plain.size(); ++i)
    if (random() % (1 + i * i / 0x4000) == 0) plain[i] = static_cast<uint8_t>(random());
  for (int kind = 0; kind < 16; ++kind) {
    SCOPED_TRACE(kind);
    const ByteArray stream = Sdd1Compress(plain, kind / 4, kind % 4);
    BootMachine(Sdd1Cartridge(stream));
    RunFrames(1);
    ASSERT_EQ(WramWord(0x2000), WramWord(0x2800)) << "nothing should have been sent yet";
    RunFramesAgainFromSnapshot(3);
    const ByteArray wram = WramCopy();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), &wram[0x2000]));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), &wram[0x2800]));
    EXPECT_EQ(wram[0x11], 0);
  }
}

TEST(Sdd1, ALoadDropsAHalfReadBlock) {
  BootMachine(Sdd1Cartridge(Sdd1Compress({0x12, 0x34}, 0, 0)));
  RunFrames(1);
  const ByteArray before = SaveState();
  const auto read = [] { return kSdd1Chip.read(g_snes->cart, 0xC0, 0x8000, 0); };
  EXPECT_EQ(read(), 0x12);
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(before));
  EXPECT_EQ(read(), 0x12);
  EXPECT_EQ(read(), 0x34);
}

// A process that has just started knows the channel registers only from the snapshot.
TEST(Sdd1, ALoadFindsTheBlockThatTheChannelRegistersPointAt) {
  BootMachine(Sdd1Cartridge(Sdd1Compress({0x12, 0x34}, 0, 0)));
  RunFrames(1);
  const ByteArray saved = SaveState();
  g_snes->cart->sdd1->shadows = {};
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(saved));
  const auto read = [] { return kSdd1Chip.read(g_snes->cart, 0xC0, 0x8000, 0); };
  EXPECT_EQ(read(), 0x12);
  EXPECT_EQ(read(), 0x34);
}

TEST(Sdd1, SwitchingAWindowChangesWhatTheProgramReads) {
  TestCartridge cart(R"(
    reset: lda $D00000 | sta $10 | lda #$03 | sta $4805 | lda $D00000 | sta $11
    idle: bra idle
  )",
                     {.chipset = 0x45, .rom_size = 0x400000});
  cart.at(0xFFD5) = 0x22;
  cart.image[0x100000] = 0xA1;
  cart.image[0x300000] = 0xA3;
  BootMachine(cart);
  RunFrames(1);
  EXPECT_EQ(WramWord(0x10), 0xA3A1);
}

TEST(Sdd1, KeepsBatteryRam) {
  BootMachine(Sdd1Cartridge({}));
  RunFrames(1);
  ASSERT_NE(g_snes->cart->sdd1, nullptr);
  EXPECT_EQ(g_snes->cart->ram[0x10], 0x5A);
  EXPECT_EQ(WramCopy()[0x10], 0x5A);
}

TEST(Sdd1, SurvivesNoiseAndDamagedSnapshots) {
  std::mt19937 random(2);
  ByteArray noise(0x1000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  BootMachine(Sdd1Cartridge(noise));
  RunFrames(1);
  const ByteArray sound = SaveState();
  for (int round = 0; round < 30; ++round) {
    Sdd1& chip = *g_snes->cart->sdd1;
    Scramble(chip.decompression_enable, random);
    if (round % 2) Scramble(chip.window_banks, random);
    Sdd1::Stream& stream = chip.streams[0];
    Scramble(stream.armed, random);
    Scramble(stream.input, random);
    Scramble(stream.remaining, random);
    Scramble(stream.ready, random);
    ReloadAndRun(sound);
  }
}

}  // namespace
