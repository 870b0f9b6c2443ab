/*
 * Drives the MSU-1 through its registers at $2000 to $2007 and listens through RtlRenderAudio. The
 * fixture points the chip at a temporary folder, where each test writes its data file or tracks
 * before selecting them. Since a track's samples count upwards, the numbers heard tell which frame
 * is playing, and so whether a pause, loop, reset or restored state kept its place.
 */
#include "apu/msu1.h"

#include <gmock/gmock.h>

#include <cmath>
#include <optional>

#include "apu/audio_output.h"
#include "machine/console/runtime.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "util/bytes.h"

namespace {

using testing::Each;
using testing::ElementsAre;

// A track whose frame n is (n + 1, -n - 1), so that what is heard tells the position.
std::string Ramp(int frames, std::optional<uint32_t> loop_point) {
  // A header is 8 bytes, the signature and a little-endian loop point, and each frame is 4 more.
  // Without a loop point the header is left out, and such a file must still play from its first
  // frame.
  ByteArray bytes;
  if (loop_point) {
    Append(bytes, AsBytes("MSU1"));
    AppendLe(bytes, *loop_point);
  }
  for (int n = 1; n <= frames; ++n) {
    AppendLe<int16_t>(bytes, n);
    AppendLe<int16_t>(bytes, -n);
  }
  return std::string(AsText(bytes));
}

class Msu1 : public testing::Test {
 protected:
  Msu1() {
    // At the tracks' own rate one output frame is one track frame, so that tests can name exact
    // samples.
    RtlSetAudioOutputRate(44100);
    TurnOn(folder / "game");
  }
  ~Msu1() override { TurnOn("off"); }  // Closes the files before the folder goes.

  static void TurnOn(const std::string& setting) {
    platform::SetEnv("KORVANE_MSU1", setting.c_str());
    msu1_init();
  }

  static void Play(uint16_t track, uint8_t control) {
    // The track number goes in before the control byte, which acts on the track just selected.
    msu1_write(0x2004, track & 0xFF);
    msu1_write(0x2005, track >> 8);
    msu1_write(0x2007, control);
  }

  // The left side of the next frames.
  static std::vector<int> Hear(int frames) {
    std::vector<int16_t> samples(2 * frames);
    RtlRenderAudio(samples.data(), frames, 2);
    std::vector<int> left;
    for (int i = 0; i < frames; ++i) left.push_back(samples[2 * i]);
    return left;
  }

  static Msu1SnapshotRecord Save() {
    Msu1SnapshotRecord record;
    msu1_save_state(&record);
    return record;
  }
  static bool Load(const Msu1SnapshotRecord& record) {
    return msu1_load_state(AsBytes(&record, sizeof record));
  }

  TempFolder folder;
};

TEST_F(Msu1, RegistersIdentifyTheChipAndReadTheDataFile) {
  folder.Write("game.msu", "abcdef");
  std::string identity;
  for (int address = 0x2002; address <= 0x2007; ++address) identity += msu1_read(address);
  EXPECT_EQ(identity, "S-MSU1");
  EXPECT_EQ(msu1_read(0x2000), 0x01);

  const auto seek = [](uint32_t offset) {
    for (int i = 0; i < 4; ++i) msu1_write(0x2000 + i, offset >> 8 * i);
  };
  seek(4);
  seek(0x80000000);  // Negative, and ignored.
  // The refused seek leaves the position at 4. The state is saved at 5, so after reading 'f' and
  // then 0 past the end, loading it must yield 'f' again.
  EXPECT_EQ(msu1_read(0x2001), 'e');
  const Msu1SnapshotRecord state = Save();
  EXPECT_EQ(msu1_read(0x2001), 'f');
  EXPECT_EQ(msu1_read(0x2001), 0);
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(msu1_read(0x2001), 'f');

  Play(7, kMsu1Play);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | kMsu1TrackMissing);
}

// Pictures and tables that stream from the data file come through DMA from its port.
TEST_F(Msu1, DmaReadsTheDataPortAsTheProgramDoes) {
  folder.Write("game.msu", "0123456789abcdef");
  // Mode $08 keeps the source fixed, so all eight DMA reads hit $2001 and each must move the
  // position on. The last `lda` proves it: after "456789ab" the program itself gets 'c'.
  BootMachine(TestCartridge(R"(
    reset: sei | clc | xce | rep #$10
      lda #$04 | sta $2000 | stz $2001 | stz $2002 | stz $2003
      ldx #$0400 | stx $2181 | stz $2183
      lda #$08 | sta $4300 | lda #$80 | sta $4301 | ldx #$2001 | stx $4302 | stz $4304
      ldx #$0008 | stx $4305 | lda #$01 | sta $420B
      lda $2001 | sta $0410
    idle: bra idle
  )"));
  RunFrames(1);
  const ByteArray wram = WramCopy();
  EXPECT_EQ(AsText(ByteSpan(wram).subspan(0x400, 8)), "456789ab");
  EXPECT_EQ(wram[0x410], 'c');
}

TEST_F(Msu1, ATrackPlaysPausesLoopsAndEnds) {
  folder.Write("game-258.pcm", Ramp(6, 3));
  Play(258, kMsu1Play | kMsu1Repeat);
  EXPECT_THAT(Hear(2), ElementsAre(1, 2));
  msu1_write(0x2007, 0);
  EXPECT_THAT(Hear(2), Each(0));
  msu1_write(0x2007, kMsu1Play | kMsu1Repeat);
  // Playing goes on from the pause, at 3. Loop point 3 counts frames from 0, so 6 is followed by
  // 4.
  EXPECT_THAT(Hear(11), ElementsAre(3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4));
  EXPECT_EQ(msu1_read(0x2000), 0x01 | kMsu1Playing | kMsu1Repeating);

  folder.Write("game-2.pcm", Ramp(6, std::nullopt));
  Play(2, kMsu1Play);
  msu1_set_volume(0);
  EXPECT_THAT(Hear(3), Each(0));
  msu1_set_volume(128);
  // Three frames passed unheard at volume 0. Frames 4, 5 and 6 then come at about half, rounded
  // down to 2, 2 and 3.
  EXPECT_THAT(Hear(5), ElementsAre(2, 2, 3, 0, 0));
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1, AConsoleResetStopsTheTrack) {
  folder.Write("game-1.pcm", Ramp(100, 0));
  BootMachine(TestCartridge());
  Play(1, kMsu1Play | kMsu1Repeat);
  EXPECT_THAT(Hear(2), ElementsAre(1, 2));
  RtlReset(kResetKeepBatteryRam);
  EXPECT_FALSE(msu1_read(0x2000) & kMsu1Playing);
  EXPECT_THAT(Hear(2), Each(0));
}

TEST_F(Msu1, DamagedTracksDoNoHarm) {
  folder.Write("game-1.pcm", Ramp(4, 0).substr(0, 8 + 3 * 4 + 2));  // Cut inside a frame.
  Play(1, kMsu1Play | kMsu1Repeat);
  // The two spare bytes are no whole frame, so the loop turns after 3.
  EXPECT_THAT(Hear(7), ElementsAre(1, 2, 3, 1, 2, 3, 1));
  Play(1, kMsu1Play);
  EXPECT_THAT(Hear(5), ElementsAre(1, 2, 3, 0, 0));

  folder.Write("game-2.pcm", Ramp(3, 0xFFFFFFFF));
  // A loop point beyond the end makes the track stop there, even with repeat on.
  Play(2, kMsu1Play | kMsu1Repeat);
  EXPECT_THAT(Hear(5), ElementsAre(1, 2, 3, 0, 0));
  EXPECT_TRUE(Load(Save()));
  EXPECT_FALSE(msu1_read(0x2000) & kMsu1Playing);

  folder.Write("game-3.pcm", Ramp(1, 0).substr(0, 11));
  Play(3, kMsu1Play);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | kMsu1TrackMissing);
}

TEST_F(Msu1, AStateResumesExactlyAtEveryDeviceRate) {
  folder.Write("game-1.pcm", Ramp(4000, 1000));
  for (int rate : {8000, 11025, 32040, 44100, 48000, 192000}) {
    RtlSetAudioOutputRate(rate);
    Play(1, kMsu1Play | kMsu1Repeat);
    int heard = 0;
    for (; heard * 44100. / rate < 10500; heard += 97) Hear(97);
    const Msu1SnapshotRecord state = Save();
    const std::vector<int> expected = Hear(3000);
    // The loop is 3000 frames long, from 1000 to 4000. At 10500 frames played, 6500 lie past the
    // first end, which leaves 500 into the loop: frame 1500, heard as 1501.
    EXPECT_NEAR(expected[0], 1 + 1000 + std::fmod(heard * 44100. / rate - 4000, 3000), 1) << rate;

    msu1_state_absent();
    EXPECT_THAT(Hear(5), Each(0));
    ASSERT_TRUE(Load(state)) << rate;
    EXPECT_EQ(Hear(3000), expected) << rate;
  }
}

TEST_F(Msu1, InvalidRecordsAreRefused) {
  const std::pair<size_t, uint8_t> damage[] = {
      {0, 'x'}, {4, 2},     {5, 1},     {6, 2},     {12, 1},    {32, 'x'},
      {37, 2},  {37, 0x0B}, {37, 0x10}, {42, 0x01}, {63, 0x40},  // The last is a phase of 2.
  };
  const Msu1SnapshotRecord good = Save();
  EXPECT_FALSE(msu1_state_valid(AsBytes(&good, 63)));
  for (const auto& [offset, value] : damage) {
    // Each copy starts from the good record, so a refusal can be put down to one byte.
    Msu1SnapshotRecord record = good;
    reinterpret_cast<uint8_t*>(&record)[offset] = value;
    EXPECT_FALSE(Load(record)) << offset;
  }
}

TEST_F(Msu1, TheSwitchFindsThePack) {
  folder.Write("pack/b-1.pcm", Ramp(1, 0));
  folder.Write("pack/z-1.PCM", Ramp(9, 0));
  folder.Write("pack/z-2.pcm", Ramp(9, 0));
  folder.Write("pack/b-x.pcm", Ramp(1, 0));
  folder.Write("my.game-1.pcm", Ramp(9, 0));
  folder.Write("my.game.MSU", "d");
  msu1_set_rom_path(folder / "my.game.sfc");  // Before the last initialisation, as at start-up.
  for (const std::string& setting :
       {folder / "pack/", std::string("Auto"), folder / "my.game.MSU"}) {
    // In the folder, "z" must win with two tracks against one for "b", whose "x" is no track
    // number. Its one-frame track would give 1, 0, 0 here.
    TurnOn(setting);
    Play(1, kMsu1Play);
    EXPECT_THAT(Hear(3), ElementsAre(1, 2, 3)) << setting;
  }
  EXPECT_EQ(msu1_read(0x2001), 'd');

  TurnOn("NO");
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(msu1_read(0x2002), 0);
}

}  // namespace
