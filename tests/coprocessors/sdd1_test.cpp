#include "coprocessors/sdd1/sdd1.h"

#include <algorithm>
#include <string>

#include "coprocessors/chip_job.h"

namespace {

// The decoder's opposite. A run's codeword stands where the run began, so it is filled in later.
ByteArray Compress(const ByteArray& plain, int plane_type, int context_type) {
  constexpr int kOrder[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                            4, 4, 5, 5, 6, 6, 7, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  constexpr int kAfterEarlyMiss[] = {1, 2, 4, 8, 12, 16, 18, 22};
  constexpr int kFarBits[] = {0x1C0, 0x180, 0xC0, 0x180};
  struct {
    int state = 0, likely = 0;
  } contexts[32];
  struct {
    size_t word = 0;
    int length = 0;
  } runs[8];
  unsigned history[8] = {};
  std::vector<std::string> words;
  for (size_t n = 0; n < plain.size() * 8; ++n) {
    const size_t planes[] = {n % 2, (n / 128 * 2 + n % 2) % 8, (n / 128 * 2 + n % 2) % 4, n % 8};
    const size_t plane = planes[plane_type];
    const int bit = plane_type == 3 ? plain[n / 8] >> n % 8 & 1
                                    : plain[n / 16 * 2 + n % 2] >> (7 - n % 16 / 2) & 1;
    const unsigned past = std::exchange(history[plane], history[plane] << 1 | bit);
    auto& [state, likely] = contexts[plane % 2 * 16 + ((past & kFarBits[context_type]) >> 5) +
                                     (past & (context_type == 3 ? 3 : 1))];
    const int order = kOrder[state];
    auto& run = runs[order];
    if (run.length == 0) {
      run.word = words.size();
      words.push_back("0");
    }
    if (bit != likely) {
      words[run.word] = "1";
      for (int i = 0; i < order; ++i) words[run.word] += run.length >> i & 1 ? '0' : '1';
      run.length = 0;
      likely ^= state < 2;
      state = state == 0 ? 25 : state >= 25 ? kAfterEarlyMiss[state - 25] : std::max(state - 1, 1);
    } else if (++run.length == 1 << order) {
      run.length = 0;
      state = state == 0 ? 25 : state == 24 || state == 32 ? 24 : state + 1;
    }
  }
  ByteArray stream = {static_cast<uint8_t>(plane_type << 6 | context_type << 4)};
  size_t position = 4;
  for (const std::string& word : words) {
    for (const char digit : word) {
      stream.resize(position / 8 + 1);
      stream.back() |= (digit - '0') << (7 - position++ % 8);
    }
  }
  return stream;
}

// Sends $800 bytes from $C0:8000 to $7E:2000 twice: with the decoder on, then with it off. It is
// switched on some frames before the first transfer.
TestCartridge Cartridge(const ByteArray& stream) {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10
      lda #$5A | sta $700010 | lda $700010 | sta $10
      ldx #$2000 | stx $2181 | stz $2183
      lda #$01 | sta $4800 | sta $4801 | jsr aim | ldx #$4000
    delay: dex | bne delay
      lda #$01 | sta $420B | lda $4801 | sta $11
      jsr aim | lda #$01 | sta $420B
    idle: bra idle
    aim: ldx #$8000 | stx $4300 | stx $4302 | lda #$C0 | sta $4304 | ldx #$0800 | stx $4305 | rts
  )",
                     {.chipset = 0x45});
  cart.at(0xFFD5) = 0x22;  // The map mode that goes with the chip.
  std::ranges::copy(stream, cart.image.begin() + 0x8000);
  return cart;
}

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
    const ByteArray stream = Compress(plain, kind / 4, kind % 4);
    BootMachine(Cartridge(stream));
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
  BootMachine(Cartridge(Compress({0x12, 0x34}, 0, 0)));
  RunFrames(1);
  const ByteArray before = SaveState();
  const auto read = [] { return kSdd1Chip.read(g_snes->cart, 0xC0, 0x8000, 0); };
  EXPECT_EQ(read(), 0x12);
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(before));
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
  BootMachine(Cartridge({}));
  RunFrames(1);
  ASSERT_NE(g_snes->cart->sdd1, nullptr);
  EXPECT_EQ(g_snes->cart->ram[0x10], 0x5A);
  EXPECT_EQ(WramCopy()[0x10], 0x5A);
}

TEST(Sdd1, SurvivesNoiseAndDamagedSnapshots) {
  std::mt19937 random(2);
  ByteArray noise(0x1000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  BootMachine(Cartridge(noise));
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
