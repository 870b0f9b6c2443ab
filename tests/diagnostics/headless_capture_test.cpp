/*
 * Checks the two halves of an unattended run: the script that says which buttons are down at a
 * frame, and the capture that writes pictures and sound to disk. The script is parsed once and
 * then asked by port and frame. A capture goes through Configure, any number of Present and Audio
 * calls, and Finish; its settings and failure state live behind those free functions.
 */
#include "diagnostics/headless_capture.h"

#include <gtest/gtest.h>

#include "diagnostics/input_script.h"
#include "host/host_args.h"
#include "machine/pads/joypad.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "util/media_files.h"

namespace {

TEST(InputScript, ButtonsHoldUntilThePortsNextLine) {
  // Ports count from 1 in the text and from 0 in the query. The bad port, the nonsense line and
  // the junk word are skipped without failing the parse.
  std::string text = "60 2:a+B  # out of order\r\n0 START\n60 -\n60 5:X\nnonsense\n70 4:L junk R\n";
  // Forty lines for the same frame give a sort that is not stable a real chance to misplace the
  // last one.
  for (int i = 0; i < 40; ++i) text += "80 X\n";
  InputScript script = ParseInputScript(text + "80 Y").value();
  EXPECT_EQ(InputScriptButtons(script, 0, 59), kJoypadStart);
  EXPECT_EQ(InputScriptButtons(script, 1, 59), 0);
  EXPECT_EQ(InputScriptButtons(script, 0, 60), 0);
  EXPECT_EQ(InputScriptButtons(script, 1, 60), kJoypadA | kJoypadB);
  EXPECT_EQ(InputScriptButtons(script, 3, 70), kJoypadL | kJoypadR);
  EXPECT_EQ(InputScriptButtons(script, 0, 80), kJoypadY) << "the later line wins";
}

TEST(InputScript, APortsLineMustNameBothPorts) {
  EXPECT_EQ(ParseInputScript("ports pad\tnone")->plugged, (std::array{true, false}));
  EXPECT_FALSE(ParseInputScript("ports pad"));
  // Unlike button names, these words are case-sensitive.
  EXPECT_FALSE(ParseInputScript("ports pad None"));
}

class HeadlessCapture : public testing::Test {
 protected:
  // Must stay ahead of args_, whose paths are built from it.
  TempFolder folder_;
  HostArgs args_{.capture_out = folder_ / "frames",
                 .capture_wav = folder_ / "sound.wav",
                 .capture_width = 3,
                 .capture_height = 2};
};

TEST_F(HeadlessCapture, TakesEveryKthPictureButAllTheSoundOfItsRange) {
  args_.capture_from = 10;
  args_.capture_to = 20;
  args_.capture_every = 5;
  ASSERT_TRUE(HeadlessCapture_Configure(&args_));
  const uint32_t pixel = 0;
  for (uint32_t frame = 1; frame <= 30; ++frame) {
    HeadlessCapture_Present(&pixel, 4, 1, 1, {}, frame);
    HeadlessCapture_Audio(std::array<int16_t, 2>{}, frame);
  }
  HeadlessCapture_Finish();
  EXPECT_EQ(platform::ListFolder(args_.capture_out),
            (std::vector<std::string>{"frame_000010.png", "frame_000015.png", "frame_000020.png"}));
  // A 44-byte WAV header, then frames 10 to 20, both included: 11 stereo pairs of 4 bytes.
  EXPECT_EQ(platform::FileSize(args_.capture_wav), 44u + 11 * 4);
}

TEST_F(HeadlessCapture, PlacesABottomUpPictureAndClipsIt) {
  ASSERT_TRUE(HeadlessCapture_Configure(&args_));
  const uint32_t bottom_up[] = {3, 4, 1, 2};
  // The pointer is at the top row, {1, 2}, and the negative pitch steps back to {3, 4}. Stretched
  // to 4 wide from x = 1, the top row is 1 1 2 2, of which the 3-wide canvas keeps 1 1.
  HeadlessCapture_Present(&bottom_up[2], -8, 2, 2, {1, 0, 4, 2}, 1);
  HeadlessCapture_Finish();
  const uint32_t expected[] = {0, 1, 1, 0, 3, 3};
  EXPECT_EQ(ReadFileBytes(folder_ / "frames/frame_000001.png"), EncodePng({expected, 3, 2, 3}));
}

TEST_F(HeadlessCapture, WhatCannotBeWrittenFailsTheRun) {
  const uint32_t pixel = 0;
  void (*const kWrites[])(const uint32_t*) = {
      [](const uint32_t* p) { HeadlessCapture_Present(p, 4, 1, 1, {}, 1); },
      [](const uint32_t*) { HeadlessCapture_Audio(std::array<int16_t, 2>{}, 1); },
      [](const uint32_t*) { HeadlessCapture_Finish(); },
  };
  for (const auto write : kWrites) {
    // Configure also has to clear the failure left by the round before.
    ASSERT_TRUE(HeadlessCapture_Configure(&args_) && !HeadlessCapture_Failed());
    platform::g_file_step_hook = [](platform::FileStep) { return false; };
    write(&pixel);
    // Taken off before the next Configure, which must succeed.
    platform::g_file_step_hook = nullptr;
    EXPECT_TRUE(HeadlessCapture_Failed());
  }
}

}  // namespace
