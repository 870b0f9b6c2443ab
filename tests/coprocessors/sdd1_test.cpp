/*
 * Checks the S-DD1's decompression directly, through the chip's read hook and through DMA in a
 * booted machine. Sdd1Compress makes the streams, so expected output is simply the plain data it
 * was given. Decoding happens on reads through an enabled DMA channel, and the position within a
 * block is chip state that a snapshot load has to reset. The remaining tests cover ROM windows,
 * battery RAM and damaged state.
 */
#include "coprocessors/sdd1/sdd1.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "coprocessors/chip_job.h"
#include "ppu/ppu.h"
#include "support/chip_cartridges.h"

namespace {

// Calls the decoder with no machine and no compressor involved, so a failure here points at the
// decoding itself.
TEST(Sdd1, DecodesAStreamWorkedOutByHand) {
  const ByteArray rom = {0xCA, 0x80, 0, 0};
  uint32_t address = 0xC00000;
  EXPECT_EQ(sdd1_decompress(Sdd1{rom}, address, 1), ByteArray{0x01});
}

TEST(Sdd1, DmaDeliversThePlainTextOfEveryKindOfStreamAcrossALoad) {
  std::mt19937 random(1);
  ByteArray plain(0x800);  // Ever sparser, so that runs of every order occur.
  // The chance of a nonzero byte falls with the square of the position: the first 128 bytes are
  // all drawn at random, while near the end about one in 256 is.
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
    // The decoded block lands at 0x2000 and the same stream, copied undecoded, right behind it at
    // 0x2800.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), &wram[0x2000]));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), &wram[0x2800]));
    EXPECT_EQ(wram[0x11], 0);
  }
}

TEST(Sdd1, ALoadDropsAHalfReadBlock) {
  BootMachine(Sdd1Cartridge(Sdd1Compress({0x12, 0x34}, 0, 0)));
  RunFrames(1);
  const ByteArray before = SaveState();
  // Repeated reads of one address step through the decoded block. After the load the first byte
  // must come again; a position kept from before would give 0x34.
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
  // Forgets the channel registers as a new process would, so the load itself has to fill the
  // shadows again.
  g_snes->cart->sdd1->shadows = {};
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(saved));
  const auto read = [] { return kSdd1Chip.read(g_snes->cart, 0xC0, 0x8000, 0); };
  EXPECT_EQ(read(), 0x12);
  EXPECT_EQ(read(), 0x34);
}

TEST(Sdd1, SwitchingAWindowChangesWhatTheProgramReads) {
  // $D00000 shows megabyte 1 at first; writing 3 to $4805 turns the same address to megabyte 3,
  // hence 0xA1 and then 0xA3.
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
    // Even rounds keep the window banks, so damage to the stream state is also tried while ROM is
    // still mapped properly.
    if (round % 2) Scramble(chip.window_banks, random);
    Sdd1::Stream& stream = chip.streams[0];
    Scramble(stream.armed, random);
    Scramble(stream.input, random);
    Scramble(stream.remaining, random);
    Scramble(stream.ready, random);
    ReloadAndRun(sound);
  }
}

// Channel 3 decodes two blocks into VRAM, word by word, in one frame; channel 1, started with it
// but not enabled for decoding, copies ROM as it stands, and so does the program afterwards.
TEST(Sdd1, DecodesIntoVramOnTheEnabledChannelOnly) {
  ByteArray tiles(0x40), more(0x40);
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i % 5 ? 0 : i);
  for (size_t i = 0; i < more.size(); ++i) more[i] = i % 3 ? 0xF0 : 0x0F;
  // A channel decodes only with its bit set in both $4800 and $4801; channel 1 has only the first.
  // The bit in $4801 clears itself after a transfer, so the program sets it again for the second
  // block, while $4800 keeps 0x0A. The bytes at $10 to $13 record this, the last being plain ROM
  // read by the program.
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10
      lda #$80 | sta $2100 | sta $2115 | ldx #$0000 | stx $2116
      lda #$0A | sta $4800 | lda #$08 | sta $4801
      lda #$01 | sta $4330 | lda #$18 | sta $4331 | ldx #$8000 | stx $4332 | lda #$C0 | sta $4334
      ldx #$0040 | stx $4335
      ldx #$0400 | stx $2181 | stz $2183
      stz $4310 | lda #$80 | sta $4311 | ldx #$9000 | stx $4312 | lda #$C0 | sta $4314
      ldx #$0010 | stx $4315
      lda #$0A | sta $420B | lda $4801 | sta $10
      lda #$08 | sta $4801 | ldx #$0100 | stx $2116 | ldx #$A000 | stx $4332 | ldx #$0040 | stx $4335
      lda #$08 | sta $420B | lda $4801 | sta $11 | lda $4800 | sta $12
      lda $C09000 | sta $13
    idle: bra idle
  )",
                     {.chipset = 0x45});
  cart.at(0xFFD5) = 0x22;
  std::ranges::copy(Sdd1Compress(tiles, 2, 1), cart.image.begin() + 0x8000);
  for (int i = 0; i < 16; ++i) cart.image[0x9000 + i] = static_cast<uint8_t>(0x30 + i);
  std::ranges::copy(Sdd1Compress(more, 1, 3), cart.image.begin() + 0xA000);
  BootMachine(cart);
  RunFrames(1);
  const ByteArray wram = WramCopy();
  EXPECT_THAT(ByteSpan(wram).subspan(0x10, 4), testing::ElementsAre(0, 0, 0x0A, 0x30));
  EXPECT_TRUE(std::equal(&cart.image[0x9000], &cart.image[0x9010], &wram[0x400]));
  const auto& vram = g_ppu->memory.vram;
  for (int i = 0; i < 0x20; ++i) {
    EXPECT_EQ(vram[i], tiles[2 * i] | tiles[2 * i + 1] << 8) << i;
    EXPECT_EQ(vram[0x100 + i], more[2 * i] | more[2 * i + 1] << 8) << i;
  }
}

}  // namespace
