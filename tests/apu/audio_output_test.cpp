/*
 * Checks what RtlRenderAudio and its companions make of the S-DSP's output ring: priming, fades,
 * pitch, fill control, fast-forward, rewinding and the producer's wait. The tests put frames or
 * counts into the ring directly instead of playing voices. The Rtl calls name no object, so they
 * must reach the same ring as the fixture's `dsp`.
 */
#include "apu/audio_output.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "diagnostics/audio_trace.h"
#include "sound_unit.h"

namespace {

using std::numbers::pi;
using testing::Each;

class AudioOutput : public testing::Test, public SoundUnit {
 protected:
  // The write count runs on freely and is reduced only for indexing. The right side is the negated
  // left, so that swapped or merged channels show up.
  void Produce(uint32_t count, int16_t level) {
    while (count--) {
      dsp->ring.frames[dsp->ring.write++ % kDspRingFrames] = {level, static_cast<int16_t>(-level)};
    }
  }

  static std::vector<StereoFrame> Render(int count) {
    std::vector<int16_t> samples(2 * count);
    RtlRenderAudio(samples.data(), count, 2);
    std::vector<StereoFrame> frames(count);
    std::memcpy(frames.data(), samples.data(), count * sizeof(StereoFrame));
    return frames;
  }
};

// Priming needs 2136 queued frames, so 2135 stay silent. Both fades take 64 steps: frame i gives
// 100 * i up to 6400, and from i = 2135 the level falls from 6300 to 0 at i = 2198.
TEST_F(AudioOutput, PrimesFadesInAndFadesOutWhenTheRingRunsDry) {
  Produce(2135, 6400);
  EXPECT_THAT(Render(100), Each(StereoFrame{}));
  Produce(1, 6400);
  const std::vector<StereoFrame> frames = Render(2300);
  for (int i = 0; i < 2300; ++i) {
    // At the S-DSP's own rate 2,136 frames give 2,135.
    const int level = i < 2135 ? std::min(i, 64) : std::max(63 - (i - 2135), 0);
    ASSERT_EQ(frames[i].left, 100 * level) << i;
    ASSERT_EQ(frames[i].right, -100 * level) << i;
  }
  Produce(1000, 6400);
  EXPECT_THAT(Render(100), Each(StereoFrame{})) << "it primes again";
}

TEST_F(AudioOutput, KeepsThePitchAndLeavesNoSeamsBetweenBlocks) {
  RtlSetAudioOutputRate(48000);
  // A rate of 7999 and a scale of NaN must both be refused: the checks below still count 48000
  // frames a second.
  RtlSetAudioOutputRate(7999);
  RtlAudioSetPaceScale(NAN);
  std::vector<StereoFrame> heard;
  for (int block = 0, n = 0; block < 60; ++block) {
    while (dsp_available(dsp) < kAudioTargetFill) {
      Produce(1, static_cast<int16_t>(10000 * std::sin(n++ * 2 * pi * 440 / kDspSampleRate)));
    }
    for (StereoFrame frame : Render(799)) heard.push_back(frame);
  }
  EXPECT_NEAR(Frequency(heard, 48000), 440, 0.05);
  for (size_t i = 64; i < heard.size(); ++i) {
    ASSERT_NEAR(heard[i].left, 10000 * std::sin(i * 2 * pi * 440 / 48000), 12) << i;
  }
}

struct Device {
  int rate;
  double clock_error;
};
class AudioServo : public AudioOutput, public testing::WithParamInterface<Device> {};
INSTANTIATE_TEST_SUITE_P(, AudioServo,
                         testing::Values(Device{44100, 0.002}, Device{44100, -0.002},
                                         Device{48000, 0.002}, Device{48000, -0.002}));

TEST_P(AudioServo, HoldsTheFillForTenMinutes) {
  const auto [rate, clock_error] = GetParam();
  RtlSetAudioOutputRate(rate);
  constexpr double kFrameSeconds = 1 / 60.0988;
  const int block = rate / 60;
  std::vector<int16_t> samples(2 * block);
  double next_frame = 0;
  uint32_t lowest = UINT32_MAX, highest = 0;
  // A positive error shortens the step: 735 frames at 44100 Hz and 0.002 are asked for every 16.63
  // ms instead of 16.67.
  for (double now = 0; now < 600; now += block / (rate * (1 + clock_error))) {
    for (; next_frame <= now; next_frame += kFrameSeconds) {
      dsp->ring.write = static_cast<uint32_t>((next_frame + kFrameSeconds) * kDspSampleRate);
    }
    if (now > 1) {
      lowest = std::min(lowest, dsp_available(dsp));
      highest = std::max(highest, dsp_available(dsp));
    }
    RtlRenderAudio(samples.data(), block, 2);
  }
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  EXPECT_EQ(stats.underflows, 0u);
  // Within the 534 frames that arrive at once, and the 85 that make the servo bend by 0.2 %.
  EXPECT_GT(lowest, kAudioTargetFill - 534 - 85);
  EXPECT_LT(highest, kAudioTargetFill + 534 + 85);
}

TEST_F(AudioOutput, LeavingFastForwardDropsTheBacklogUnderACrossfade) {
  Produce(2136, 1280);
  Render(200);
  RtlAudioSetFastForward(true);
  Produce(6000 - dsp_available(dsp), 0);
  RtlAudioSetFastForward(true);
  EXPECT_EQ(RtlAudioQueuedFrames(), 6000u);

  RtlAudioSetFastForward(false);
  EXPECT_EQ(RtlAudioQueuedFrames(), 2136u);
  std::vector<StereoFrame> frames = Render(100);
  for (StereoFrame frame : Render(100)) frames.push_back(frame);
  // 1280 is 10 * 128, so the fade into silence reads 1270, 1260 and so on, reaching 0 at i = 127,
  // across the seam between the two renders.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(frames[i].left, 10 * std::max(127 - i, 0)) << i;

  // After thirty calm frames the ring is left alone again.
  for (int frame = 0; frame < 30; ++frame) RtlAudioSetFastForward(false);
  Produce(3000, 0);
  RtlAudioSetFastForward(false);
  EXPECT_GT(RtlAudioQueuedFrames(), 4000u);
}

TEST_F(AudioOutput, RewindingDropsOnlyWhatIsStillUnheard) {
  Produce(100, 1);
  const uint32_t cursor = RtlAudioProducerCursor();
  Produce(100, 2);
  RtlAudioRewindProducer(cursor);
  EXPECT_EQ(RtlAudioQueuedFrames(), 100u);
  Produce(100, 2);
  dsp_advance(dsp, 150);
  // The reader is now 50 frames past the cursor, so the queue must end at 0 and not below it.
  RtlAudioRewindProducer(cursor);
  EXPECT_EQ(RtlAudioQueuedFrames(), 0u);
}

TEST_F(AudioOutput, TheProducerWaitsOnlyInRealTimeAndNeverReentrantly) {
  static int waits = 0;
  // The callback waits again from inside itself. Unless the inner call returned at once, this
  // would recurse without end; a count of 1 shows that it did.
  RtlAudioSetProducerWait([] {
    ++waits;
    RtlAudioWaitForConsumer();
  });
  for (auto set : {RtlSetSpeculativeFrame, RtlAudioSetFastForward}) {
    set(true);
    RtlAudioWaitForConsumer();
    set(false);
  }
  EXPECT_EQ(waits, 0);
  RtlAudioWaitForConsumer();
  EXPECT_EQ(waits, 1);
}

}  // namespace
