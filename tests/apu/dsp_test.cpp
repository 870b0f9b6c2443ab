/*
 * Tests the S-DSP emulation at the level of registers and samples. EitherDsp runs the same checks
 * on the sample model and on the per-clock one, and later tests pin the sample model's own timing,
 * the output ring and the hand-over between the models. The shadow mixer comes last, first inside
 * a playing unit and then through its verifier alone. The usual path is to set up a voice, write
 * registers, listen for some samples, and compare the frames or the registers with values worked
 * out from the chip's arithmetic.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "platform/process.h"
#include "sound_unit.h"

namespace {

using testing::Each;
using testing::HasSubstr;

constexpr StereoFrame kSilence{};
// The header means shift 12, filter 0, end and loop. Each nibble of 4 decodes to 4 * 2048 = 8192,
// half of full scale, so the voice is a constant level that shows its envelope and volume
// directly.
constexpr BrrBlock kSteadyBlock = {0xC3, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};

// Behaviour that both models must show. The parameter is whether the per-clock one runs.
class EitherDsp : public testing::TestWithParam<bool>, public SoundUnit {
 protected:
  EitherDsp() {
    Start({0xFF});
    if (GetParam()) HandOverToPerClock();
    Listen(4);
  }

  // Samples until voice 0's ENVX passes `test`.
  template <typename Test>
  int SamplesUntilEnvelope(Test test) {
    // The test comes before each sample, so a level already reached costs 0. The limit of 40000
    // ends a wait for a level that does not come, and the caller's comparison then fails.
    int samples = 0;
    for (; samples < 40000 && !test(dsp_read(dsp, kEnvx)); ++samples) Listen(1);
    return samples;
  }
};

INSTANTIATE_TEST_SUITE_P(, EitherDsp, testing::Bool(),
                         [](auto info) { return info.param ? "PerClock" : "Sample"; });

TEST_P(EitherDsp, IsSilentUntilFlgIsWrittenAndThenPlaysAtPitch) {
  EXPECT_EQ(dsp_read(dsp, kEndx), 0xFF);
  EXPECT_THAT(Listen(20), Each(kSilence));
  EXPECT_EQ(dsp_usesClock(dsp), GetParam());

  SetUpVoice(3, kSquareBlock, 0xFFFB);  // The block wraps around the end of RAM.
  Write({{kKon, 1 << 3}});
  // One block of 16 samples is one wave, which gives 2002.5 Hz at pitch 0x1000. Pitch 0x0555 is
  // 1365 / 4096 of that, about 667 Hz.
  for (int pitch : {0x1000, 0x0555, 0x2345}) {
    Write({{0x30 + kPitchL, pitch & 0xFF}, {0x30 + kPitchH, pitch >> 8}});
    Listen(20);
    EXPECT_NEAR(Frequency(Listen(4000)), 2002.5 * pitch / 0x1000, 2);
  }
}

TEST_P(EitherDsp, EnvelopesTakeTheirTime) {
  SetUpVoice(0, kSteadyBlock);
  // Attack 10: steps of 32, 20 samples apart. Decay 4 (every 10 samples) to a half.
  Write({{kAdsr1, 0x80 | 4 << 4 | 10}, {kAdsr2, 3 << 5}, {kKon, 1}});
  SamplesUntilEnvelope([](int envx) { return envx > 0; });
  // ENVX is the envelope divided by 16. The wait above ended on the first step, at 32; 126 needs
  // 2016, which is 62 more steps of 32.
  EXPECT_NEAR(SamplesUntilEnvelope([](int envx) { return envx >= 126; }), 62 * 20, 1);
  // Down by 8, 7, 6 and 5 through the four bands of 256 above 1024.
  EXPECT_NEAR(SamplesUntilEnvelope([](int envx) { return envx <= 64; }),
              10 * 256 * (1 / 8. + 1 / 7. + 1 / 6. + 1 / 5.), 70);
  Listen(3000);
  EXPECT_NEAR(dsp_read(dsp, kEnvx), 64, 1) << "a sustain rate of 0 holds";

  // From a direct level, by each kind of GAIN at rate 28 (every 4 samples), to a goal.
  // The chip bends by the value that it is about to reach, and so a step early.
  const int bent = GetParam() ? 47 + 64 : 48 + 60;
  // `steps` counts envelope moves. Kind 1 falls by 4 from 1024 and reaches 780, which reads as 48,
  // after 61 moves. Kind 3 climbs by 32 and then by 8: 48 moves to 1536 and 60 to 2016, or on the
  // per-clock model 47 to 1504 and then 64.
  const struct {
    int from, kind, to, steps;
  } gains[] = {{0x7F, 0, 0, 64}, {0x40, 1, 48, 61}, {0, 2, 126, 63}, {0, 3, 126, bent}};
  for (const auto& gain : gains) {
    Write({{kAdsr1, 0}, {kGain, gain.from}});
    Listen(4);
    EXPECT_EQ(dsp_read(dsp, kEnvx), gain.from);
    Write({{kGain, 0x80 | gain.kind << 5 | 28}});
    EXPECT_NEAR(SamplesUntilEnvelope([&](int envx) { return envx == gain.to; }), gain.steps * 4, 6)
        << gain.kind;
  }

  Write({{kGain, 0x7F}});
  Listen(4);
  Write({{kKoff, 1}});
  // Release drops 8 a sample, so 2032 lasts 254 samples.
  EXPECT_NEAR(SamplesUntilEnvelope([](int envx) { return envx == 0; }), 2032 / 8, 3);
}

TEST_P(EitherDsp, NoiseIsAFifteenBitShiftRegister) {
  SetUpVoice(0, kSteadyBlock);
  Write({{kNon, 1}, {kKon, 1}});
  Listen(20);
  Write({{kFlg, kFlgEchoOff | 28}});
  const std::vector<StereoFrame> frames = Listen(4000);

  // Its sign is the newest bit: from a lone 1, b[n] = b[n - 15] ^ b[n - 14], each for 4 samples.
  std::vector<bool> bits(15);
  bits.back() = true;
  // The lone 1 starts in the sign bit, as -16384, and the first shift moves it down to +8192. The
  // first positive frame therefore marks step 0, and 4 * step + 2 lands inside each step, away
  // from its edges.
  const auto first_step = std::ranges::find_if(frames, [](auto frame) { return frame.left > 0; });
  ASSERT_LT(first_step - frames.begin(), 8);
  for (int step = 0; step < 990; ++step) {
    bits.push_back(bits[step] ^ bits[step + 1]);
    int value = 0;
    for (int bit = 0; bit < 15; ++bit)
      value += bits[step + 1 + bit] * (bit < 14 ? 1 << bit : -16384);
    ASSERT_NEAR(first_step[4 * step + 2].left, value * (2032 / 2048.) * (127 / 128.), 3) << step;
  }
}

TEST_P(EitherDsp, ThePreviousVoiceModulatesPitch) {
  SetUpVoice(0, kSteadyBlock);
  SetUpVoice(1, kSquareBlock, kSampleAddress + 16);
  // Voice 0 is muted on the left but still modulates voice 1. At gain 0x40 its output is a quarter
  // of full scale, which raises the pitch by a quarter, to about 2503 Hz.
  Write({{kVolL, 0}, {kPmon, 3}, {kKon, 3}});
  for (int gain : {0x7F, 0x40, 0}) {
    Write({{kGain, gain}});
    Listen(40);
    // The modulator stands at half of full scale, times its envelope.
    EXPECT_NEAR(Frequency(Listen(4000)), 2002.5 * (1 + 0.5 * gain / 128), 5) << gain;
  }
}

TEST_P(EitherDsp, BrrFiltersFollowTheirCoefficients) {
  const double coefficients[4][2] = {
      {0, 0}, {15 / 16., 0}, {61 / 32., -15 / 16.}, {115 / 64., -13 / 16.}};
  BrrBlock block = {0, 0x70, 0x9F, 0x1C, 0x02, 0xE0, 0x3D, 0x01, 0xF0};
  for (int filter = 0; filter < 4; ++filter) {
    // A silent block first, so that the filter starts from rest.
    block[0] = 10 << 4 | filter << 2;
    ByteArray blocks(9);
    Append(blocks, block);
    Append(blocks, ByteArray{kBrrEnd | kBrrLoop, 0, 0, 0, 0, 0, 0, 0, 0});
    SetUpVoice(0, blocks);
    Write({{kKon, 1}});
    Listen(12);
    const std::vector<StereoFrame> frames = Listen(40);
    // The first nibble, 7, decodes to 3584. The interpolator gives it weight 374 of 2048 at first,
    // so the sound begins at about 644, and heard[0] lines up with i = 0.
    const auto heard = std::ranges::find_if(frames, [](auto frame) { return frame.left != 0; });
    ASSERT_LT(heard - frames.begin(), 24);

    std::vector<double> s = {0, 0};
    for (int i = 0; i < 16; ++i) {
      // The high nibble plays first. The XOR and subtraction extend its sign: 9 becomes 1 - 8 =
      // -7. With a shift of 10, one unit is worth 512.
      const int nibble = ((block[1 + i / 2] >> (i % 2 ? 0 : 4) & 15) ^ 8) - 8;
      s.push_back(nibble * 512 + coefficients[filter][0] * s[i + 1] +
                  coefficients[filter][1] * s[i]);
      // On a whole sample the interpolator weighs three neighbours.
      const double smoothed = (370 * s[i] + 1305 * s[i + 1] + 374 * s[i + 2]) / 2048;
      EXPECT_NEAR(heard[i].left, smoothed * (2032 / 2048.) * (127 / 128.), filter < 2 ? 12 : 50)
          << "filter " << filter << " sample " << i;
    }
  }
}

TEST_P(EitherDsp, EchoRepeatsAfterItsDelayThroughFilterAndFeedback) {
  ByteArray blip(kSteadyBlock.begin(), kSteadyBlock.end());
  // Without the end and loop flags the voice runs on into the silent block, so the level is heard
  // once and not held.
  blip[0] = 0xC0;
  Append(blip, ByteArray(9));
  Append(blip, ByteArray{kBrrEnd, 0, 0, 0, 0, 0, 0, 0, 0});
  SetUpVoice(0, blip);
  // The buffer wraps around the end of RAM. Tap 5 is two samples older than the newest.
  Write({{kEsa, 0xF9}, {kEdl, 1}, {kEvolL, 64}, {kEvolR, -64}, {kEfb, 64}, {0x50 + kFir, 64}});
  Listen(4);
  Write({{kFlg, 0}, {kEon, 1}, {kKon, 1}});
  const std::vector<StereoFrame> frames = Listen(1200);
  constexpr int kDelay = 512 + 2;
  ASSERT_GT(frames[16].left, 7000);
  for (int i = 0; i < 100; ++i) {
    // The echo branches off before the main volume, so 127 / 128 is taken out again. Echo volume
    // and tap are both 64 / 128, which makes the first repeat a quarter; feedback and a second
    // pass through the tap make the next a sixteenth.
    const double dry = frames[i].left * 128 / 127.;
    ASSERT_NEAR(frames[i + kDelay].left, dry / 4, 2) << i;
    ASSERT_NEAR(frames[i + kDelay].right, -dry / 4, 2) << i;
    ASSERT_NEAR(frames[i + 2 * kDelay].left, dry / 16, 2) << i;
  }
  EXPECT_EQ(dsp_read(dsp, kEndx) & 1, 1);
  EXPECT_EQ(dsp_read(dsp, kEnvx), 0) << "END without LOOP stops the voice";
  // Writing clears all the bits, whatever the value written.
  Write({{kEndx, 0xFF}});
  EXPECT_EQ(dsp_read(dsp, kEndx), 0);
}

TEST(DspSampleModel, KeyOnWaitsFiveSamplesAndEndxFourMore) {
  SoundUnit unit;
  unit.SetUpVoice(0, kSteadyBlock);
  unit.Write({{kKon, 1}, {kKoff, 1}});
  EXPECT_THAT(unit.Listen(20), Each(kSilence)) << "key-off wins";

  // KON is not written again: the earlier request must still be waiting when key-off is released.
  unit.Write({{kKoff, 0}});
  EXPECT_THAT(unit.Listen(2 + 5), Each(kSilence));  // Keys are taken on the second of two.
  EXPECT_GT(unit.Listen(3).back().left, 7000);
  EXPECT_EQ(dsp_read(unit.dsp, kEndx), 0xFE);
  // The eleventh sample, 2 + 5 + 4, sets the voice's ENDX bit. It was clear one sample earlier,
  // while the other seven were still set.
  unit.Listen(1);
  EXPECT_EQ(dsp_read(unit.dsp, kEndx), 0xFF);
}

TEST(DspSampleModel, ABlockRewrittenWhilePlayingIsHeardAndReported) {
  SoundUnit unit;
  unit.SetUpVoice(0, kSteadyBlock);
  unit.Write({{kKon, 1}});
  unit.Listen(7 + 2);
  // Two samples into the block the chip has read three groups of four.
  unit.Poke(kSampleAddress + 1, ByteArray(8, 0xCC));
  testing::internal::CaptureStderr();
  // Twelve samples were read and two played, so ten old ones remain. Frame 9 is still at the old
  // level, while the interpolator may blend old and new just after it; by frame 12 the nibbles of
  // 0xC, which is -4, have turned the sign.
  const std::vector<StereoFrame> frames = unit.Listen(13);
  dsp_reportServices(stderr, 0);
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_GT(frames[9].left, 7000);
  EXPECT_LT(frames[12].left, -7000);
  const std::string record =
      R"({"sample_index":10,"frame":0,"voice":0,"block":1024,"groups_read":3,"mode":0,)"
      R"("envelope":2032,"flags_before":3,"flags_after":3,"old_bytes":"c34444444444444444",)"
      R"("new_bytes":"c3cccccccccccccccc"})";
  EXPECT_THAT(log, HasSubstr("[dsp] live BRR refresh " + record));
  EXPECT_THAT(log, HasSubstr(R"("live_brr_refreshes":1,"live_brr_records":[)" + record + "]"));
}

TEST(DspOutputRing, DropsNewFramesWhenFullAndTakesNoneWhileSuppressed) {
  SoundUnit unit;
  dsp_set_output_suppressed(unit.dsp, true);
  dsp_cycle(unit.dsp);
  dsp_set_output_suppressed(unit.dsp, false);
  EXPECT_EQ(dsp_available(unit.dsp), 0u);

  dsp_cycle(unit.dsp);
  unit.SetUpVoice(0, kSteadyBlock);
  unit.Write({{kKon, 1}});
  // With the silent frame above, 8301 frames are offered to a ring of 8192. Had old frames been
  // dropped, the front would now be well into the loud voice.
  for (int i = 0; i < 8300; ++i) dsp_cycle(unit.dsp);
  EXPECT_EQ(dsp_peek(unit.dsp, 0), kSilence);
  EXPECT_EQ(dsp_advance(unit.dsp, 9000), 8192u);
}

// Eight voices on filtered, looping samples of several blocks, with echo.
void StartChord(SoundUnit& unit) {
  unit.Start({0xFF});
  // The fixed seed gives each unit the same samples, without which two chords could not be
  // compared.
  std::mt19937 random(3);
  for (int voice = 0; voice < kDspVoices; ++voice) {
    ByteArray blocks;
    for (int block = 0; block < 3; ++block) {
      blocks.push_back(8 << 4 | (voice + block) % 4 << 2 | (block == 2 ? kBrrEnd | kBrrLoop : 0));
      for (int i = 0; i < 8; ++i) blocks.push_back(random());
    }
    unit.SetUpVoice(voice, blocks, kSampleAddress + 32 * voice);
    // Voice 7 reaches 0x3BA5, still within the 14 bits of the pitch register.
    const int pitch = 0x0400 + 0x7F3 * voice;
    unit.Write({{voice << 4 | kPitchL, pitch & 0xFF}, {voice << 4 | kPitchH, pitch >> 8}});
    unit.Write({{voice << 4 | kFir, 40 - 9 * voice}});
  }
  unit.Write({{kEsa, 0x80}, {kEdl, 1}, {kEvolL, 50}, {kEvolR, -30}, {kEfb, 40}, {kEon, 0x5A}});
  unit.Write({{kFlg, 0}, {kKon, 0xFF}});
}

// The two models share little more than their arithmetic, so each is the other's second opinion.
TEST(DspPerClockModel, CarriesOnWhereverTheSampleModelStops) {
  for (int moment = 600; moment < 640; ++moment) {
    SoundUnit straight, switched;
    StartChord(straight);
    straight.Listen(moment);
    // The state must be taken before `straight` plays on, so that both units render the same 1200
    // samples.
    switched.Load(straight.Save());
    switched.HandOverToPerClock();
    const std::vector<StereoFrame> expected = straight.Listen(1200);
    const std::vector<StereoFrame> frames = switched.Listen(1200);
    ASSERT_TRUE(dsp_usesClock(switched.dsp));
    EXPECT_TRUE(frames == expected) << moment;
  }
}

TEST(DspPerClockModel, StartsAVoiceThatWasStillWaitingAndCountsOneFallback) {
  testing::internal::CaptureStderr();
  for (int moment = 0; moment < 8; ++moment) {
    SoundUnit unit;
    unit.SetUpVoice(0, kSquareBlock);
    unit.Write({{kKon, 1}});
    unit.Listen(moment);
    unit.HandOverToPerClock();
    const std::vector<StereoFrame> frames = unit.Listen(400);
    // Whatever the moment of the switch, this is the same sample counted from key-on: index 12 at
    // moment 0, and 5 at moment 7.
    EXPECT_GT(frames[12 - moment].left, 7000) << moment;
    EXPECT_NEAR(Frequency(frames), 2002.5, 1) << moment;
  }
  dsp_reportServices(stderr, 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(R"("transitions":8,)"));
}

constexpr int kSamplesPerWindow = 65536;

TEST(ShadowMixer, ReplacesTheMixOnceItHasAgreedForAWindow) {
  SoundUnit plain;
  // Set between the two constructions, so that only the second unit gets a shadow.
  platform::SetEnv("KORVANE_AUDIO_SHADOW", "1");
  SoundUnit shadowed;
  for (SoundUnit* unit : {&plain, &shadowed}) {
    unit->Start({0xFF});
    unit->SetUpVoice(0, kSquareBlock);
    unit->Write({{kAdsr1, 0x8F}, {kAdsr2, 0xE3}, {kKon, 1}});
  }
  // The cubic gives half the level, which takes three windows to calibrate.
  constexpr int kUntrusted = 4 * kSamplesPerWindow - 1;
  EXPECT_TRUE(shadowed.Listen(kUntrusted) == plain.Listen(kUntrusted));
  const std::vector<StereoFrame> frames = shadowed.Listen(1000);
  EXPECT_TRUE(shadowed.dsp->shadow->trusted);
  const std::vector<StereoFrame> hardware = plain.Listen(1000);
  EXPECT_FALSE(frames == hardware);
  const auto peak = [](auto& sound) {
    return std::ranges::max(sound, {}, &StereoFrame::left).left;
  };
  EXPECT_NEAR(peak(frames), peak(hardware), peak(hardware) * 0.15);
  EXPECT_NEAR(Frequency(frames), 2002.5, 2);
}

// One window of a swelling signal against a shadow that is scaled, or swells at another rate.
ShadowVerdict Judge(DspShadow& shadow, float level, float scale, float shadow_rate = 1) {
  ShadowVerdict verdict{};
  for (int i = 0; i < kSamplesPerWindow; ++i) {
    const float hardware = level * (1.2f + std::sin(i / 2000.0f));
    // The gain is applied here as a mixer would apply it, so calibration feeds back: a scale of 2
    // with a gain of 0.5 matches the hardware again. The last sample closes the window and brings
    // its verdict.
    const float other = level * (1.2f + std::sin(shadow_rate * i / 2000.0f)) * scale * shadow.gain;
    verdict = shadow_verifier_judge(&shadow, {hardware, hardware}, {other, other});
  }
  return verdict;
}

TEST(ShadowMixer, CalibratesOnceAndEarnsTrustMoreSlowlyAfterLosingIt) {
  DspShadow shadow;
  EXPECT_EQ(Judge(shadow, 0.2f, 2), ShadowVerdict::kBad);
  EXPECT_EQ(Judge(shadow, 0.2f, 2), ShadowVerdict::kBad);
  EXPECT_EQ(Judge(shadow, 0.2f, 2), ShadowVerdict::kNone);
  EXPECT_NEAR(shadow.gain, 0.5, 0.01);
  EXPECT_EQ(Judge(shadow, 0.2f, 2), ShadowVerdict::kGood);

  // Trust survives the first two bad windows and falls on the third. The silent windows between
  // them neither cost trust nor reset the count.
  for (int window = 0; window < 3; ++window) {
    EXPECT_EQ(Judge(shadow, 0.001f, 9), ShadowVerdict::kNone) << "silence says nothing";
    EXPECT_TRUE(shadow.trusted);
    EXPECT_EQ(Judge(shadow, 0.2f, 2, 3), ShadowVerdict::kBad);
  }
  EXPECT_TRUE(shadow.suspect);
  EXPECT_THAT(shadow.message, HasSubstr("shadow/canon correlation"));
  // The first time a single good window was enough; after a loss it takes two.
  for (int window = 0; window < 2; ++window) {
    EXPECT_FALSE(shadow.trusted);
    Judge(shadow, 0.2f, 2);
  }
  EXPECT_TRUE(shadow.trusted);
}

}  // namespace
