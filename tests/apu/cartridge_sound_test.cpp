// The whole road of a sound: a cartridge, the boot loader, a driver, the S-DSP, the output ring.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.h"
#include "sound_unit.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t kUploadAddress = 0x0200;
constexpr uint16_t kTableAddress = 0x0240;
constexpr int kEchoDelay = 2;

// Sends $0209 bytes from $9000 to $0200, and starts them.
constexpr char kUploader[] = R"(
  reset:  clc | xce | rep #$30
  ready:  lda $2140 | cmp #$BBAA | bne ready
          lda #$0200 | sta $2142 | lda #$01CC | sta $2140 | sep #$20
  begun:  cmp $2140 | bne begun
          ldx #$0000
  send:   lda $9000,x | sta $2141 | txa | sta $2140
  echo:   cmp $2140 | bne echo
          inx | cpx #$0209 | bne send
          stz $2141 | inc | inc | sta $2140
  idle:   bra idle
)";

// Copies a table of register, value pairs to the S-DSP.
constexpr uint8_t kDriver[] = {
    0xCD, 0x00,        //        mov x, #0
    0xF5, 0x40, 0x02,  // next:  mov a, !table+x
    0x30, 0xFE,        // done:  bmi done
    0xC4, 0xF2,        //        mov $F2, a
    0xF5, 0x41, 0x02,  //        mov a, !table+1+x
    0xC4, 0xF3,        //        mov $F3, a
    0x3D, 0x3D,        //        inc x, twice
    0x2F, 0xF0,        //        bra next
};

// The left side is the voice alone, and the right its echo alone.
constexpr uint8_t kTable[][2] = {
    {kDir, kDirectory >> 8}, {kVolL, 64},   {kVolR, 64},  {kPitchH, 0x10},    {kGain, 0x7F},
    {kMvolL, 127},           {kEvolR, 127}, {kEsa, 0x80}, {0x70 + kFir, 127}, {kEon, 1},
    {kEdl, kEchoDelay},      {kFlg, 0},     {kKon, 1},    {0xFF, 0},
};

class CartridgeSound : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(, CartridgeSound, testing::Values("1", "0"));

TEST_P(CartridgeSound, AnUploadedDriverPlaysAToneAndItsEcho) {
  platform::SetEnv("KORVANE_APU_MASTER_CLOCK", GetParam());
  TestCartridge cart(kUploader);
  const auto place = [&](uint16_t address, ByteSpan bytes) {
    std::ranges::copy(bytes, &cart.at(0x9000 + address - kUploadAddress));
  };
  const uint16_t directory[] = {kSampleAddress, kSampleAddress};
  place(kUploadAddress, kDriver);
  place(kTableAddress, AsBytes(kTable, sizeof kTable));
  place(kDirectory, AsBytes(directory, sizeof directory));
  place(kSampleAddress, kSquareBlock);
  BootMachine(cart);

  std::vector<StereoFrame> frames;
  for (int frame = 0; frame < 60; ++frame) {
    RunFrames(1);
    const std::vector<int16_t> audio = TakeAudio();
    for (size_t i = 0; i < audio.size(); i += 2) frames.push_back({audio[i], audio[i + 1]});
  }
  EXPECT_NEAR(frames.size(), 60 * kDspSampleRate / 60.0988, 100);
  EXPECT_NEAR(Frequency(frames), 2002.5, 0.5);

  const auto tone = std::ranges::find_if(frames, [](auto frame) { return frame.left != 0; });
  const auto echo = std::ranges::find_if(frames, [](auto frame) { return frame.right != 0; });
  ASSERT_LT(echo - frames.begin(), 10000);
  ASSERT_EQ(echo - tone, kEchoDelay * 512);
  for (int i = 0; i < 5000; ++i) ASSERT_NEAR(echo[i].right, tone[i].left * 127 / 128, 3) << i;
}

}  // namespace
