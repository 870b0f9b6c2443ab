#include "apu/audio_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "apu/dsp.h"
#include "apu/msu1.h"
#include "execution/program/mod_audio.h"
#include "machine/console/host_services.h"

namespace {

constexpr double kAverageWeight = 0.05;
constexpr double kServoGain = 0.05;
constexpr double kMaxBend = 0.005;  // Of the pitch: too little to hear.
constexpr int kFadeFrames = 64;
constexpr int kRecoveryHostFrames = 30;
constexpr int kCrossfadeFrames = 128;
constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;

// The device's buffer: interleaved stereo frames.
struct Block {
  StereoFrame Get(int index) const { return {samples[2 * index], samples[2 * index + 1]}; }
  void Set(int index, StereoFrame frame) const {
    samples[2 * index] = frame.left;
    samples[2 * index + 1] = frame.right;
  }
  int16_t* samples;
  int frames;
};

// Waits for the ring to fill (priming), fades in, runs, and after an underrun fades out and waits.
struct Resampler {
  bool primed = false;
  double average_fill = -1;
  double phase = 0;    // Between the ring's first two unread frames.
  int fade_in = 0;     // Frames of it done.
  int fade_out = 0;    // Frames of it to go.
  StereoFrame hold{};  // The last frame made: what a fade-out fades.
};

// The way back from fast-forward, which leaves the ring full of stale sound.
struct Recovery {
  int host_frames = 0;  // For which the ring is still watched.
  int crossfade = 0;    // Frames of it to go.
  StereoFrame anchor{};
  StereoFrame last_output{};
};

// Guarded by the audio lock.
Dsp* s_source;
Resampler s_resampler;
Recovery s_recovery;
double s_render_pace_scale = 1;

// Also read without the lock.
std::atomic<double> s_render_output_rate = kDspSampleRate;
std::atomic<bool> g_audio_fast_forward;
std::atomic<bool> g_rtl_speculative_frame;
std::atomic<void (*)()> g_audio_producer_wait;

uint32_t Fill() { return s_source ? dsp_available(s_source) : 0; }

StereoFrame Blend(StereoFrame a, int weight_a, StereoFrame b, int weight_b, int whole) {
  return {static_cast<int16_t>((a.left * weight_a + b.left * weight_b) / whole),
          static_cast<int16_t>((a.right * weight_a + b.right * weight_b) / whole)};
}

StereoFrame Fade(StereoFrame frame, int level) { return Blend(frame, level, {}, 0, kFadeFrames); }

void FadeOut(Block out, int first) {
  Resampler& r = s_resampler;
  for (int i = first; i < out.frames; ++i) {
    if (r.fade_out > 0) --r.fade_out;
    if (r.fade_out == 0) r.hold = {};
    out.Set(i, Fade(r.hold, r.fade_out));
  }
}

void BeginPriming() { s_resampler = {.fade_out = kFadeFrames, .hold = s_resampler.hold}; }

// Ring frames per device frame: a little more when the ring has been too full, less when too empty.
double ServoStep(uint32_t fill) {
  double& average = s_resampler.average_fill;
  average = average < 0 ? fill : average + (fill - average) * kAverageWeight;
  const double ratio = 1 + (average - kAudioTargetFill) / kAudioTargetFill * kServoGain;
  return kDspSampleRate / s_render_output_rate * std::clamp(ratio, 1 - kMaxBend, 1 + kMaxBend) *
         s_render_pace_scale;
}

// Each device frame lies between two ring frames, and needs both.
int FramesPossible(int wanted, uint32_t fill, double step) {
  const double phase = s_resampler.phase;
  if (fill >= std::floor((wanted - 1) * step + phase) + 2) return wanted;
  const double room = static_cast<double>(fill) - 2 - phase;
  return room > 0 ? std::min(wanted, static_cast<int>(room / step) + 1) : 0;
}

void Resample(Block out, int count, double step) {
  Resampler& r = s_resampler;
  const Dsp* source = s_source;
  for (int i = 0; i < count; ++i) {
    const double position = i * step + r.phase;
    const int whole = static_cast<int>(position);
    const double fraction = position - whole;
    const StereoFrame a = dsp_peek(source, whole), b = dsp_peek(source, whole + 1);
    out.Set(i, {static_cast<int16_t>((b.left - a.left) * fraction + a.left),
                static_cast<int16_t>((b.right - a.right) * fraction + a.right)});
  }
  for (int i = 0; i < count && r.fade_in < kFadeFrames; ++i) {
    out.Set(i, Fade(out.Get(i), r.fade_in++));
  }
  r.hold = out.Get(count - 1);

  const double end = count * step + r.phase;
  dsp_advance(s_source, static_cast<uint32_t>(end));
  r.phase = end - std::floor(end);
}

void RenderRing(Block out) {
  const uint32_t fill = Fill();
  if (!s_resampler.primed && (s_resampler.fade_out > 0 || fill < kAudioTargetFill)) {
    FadeOut(out, 0);
    audio_trace_on_output_priming(fill);
    return;
  }
  s_resampler.primed = true;

  const double step = ServoStep(fill);
  const int count = FramesPossible(out.frames, fill, step);
  if (count > 0) Resample(out, count, step);
  if (count < out.frames) {
    audio_trace_on_output_underflow(Fill(), out.frames - count);
    BeginPriming();
    FadeOut(out, count);
  }
}

void BeginRecovery() {
  s_recovery.host_frames = kRecoveryHostFrames;
  s_recovery.crossfade = kCrossfadeFrames;
  s_recovery.anchor = s_recovery.last_output;
}

void Crossfade(Block out) {
  for (int i = 0; i < out.frames && s_recovery.crossfade > 0; ++i) {
    const int weight = --s_recovery.crossfade;
    out.Set(i, Blend(s_recovery.anchor, weight, out.Get(i), kCrossfadeFrames - weight,
                     kCrossfadeFrames));
  }
}

void DropBacklog() {
  if (Fill() <= kAudioTargetFill) {
    --s_recovery.host_frames;
    return;
  }
  const uint32_t dropped = dsp_trimSamples(s_source, kAudioTargetFill);
  audio_trace_on_fast_forward_discard(dropped, Fill());
  BeginRecovery();
}

}  // namespace

void RtlAudioAttachSource(Dsp* dsp) {
  ApuLockGuard lock;
  s_source = dsp;
}

void RtlAudioDetachSource(const Dsp* dsp) {
  ApuLockGuard lock;
  if (s_source == dsp) s_source = nullptr;
}

void RtlRenderAudio(int16_t* out, int32_t frames, int32_t channels) {
  if (frames <= 0) return;
  ApuLockGuard lock;
  const Block block{out, frames};
  RenderRing(block);
  msu1_mix(out, frames);
  snes_mod_audio_mix(out, frames, static_cast<uint32_t>(std::lround(RtlAudioOutputRate())),
                     channels);
  Crossfade(block);
  s_recovery.last_output = block.Get(frames - 1);
}

void RtlSetAudioOutputRate(uint32_t rate) {
  if (rate >= kLowestRate && rate <= kHighestRate) s_render_output_rate = rate;
}

double RtlAudioOutputRate() { return s_render_output_rate; }

void RtlAudioSetPaceScale(double scale) {
  ApuLockGuard lock;
  s_render_pace_scale = std::isnan(scale) ? 1 : std::clamp(scale, 0.25, 4.0);
}

uint32_t RtlAudioQueuedFrames() {
  ApuLockGuard lock;
  return Fill();
}

uint32_t RtlAudioConsumerCursor() {
  ApuLockGuard lock;
  return s_source ? s_source->ring.read : 0;
}

void RtlAudioResetOutput() {
  ApuLockGuard lock;
  BeginPriming();
  s_recovery = {};
  g_audio_fast_forward = false;
}

uint32_t RtlAudioProducerCursor() {
  ApuLockGuard lock;
  return dsp_output_ring_write(s_source);
}

void RtlAudioRewindProducer(uint32_t cursor) {
  ApuLockGuard lock;
  dsp_output_ring_set_write(s_source, cursor);
}

void RtlSetSpeculativeFrame(bool on) {
  ApuLockGuard lock;
  g_rtl_speculative_frame = on;
  dsp_set_output_suppressed(s_source, on);
}

bool RtlSpeculativeFrame() { return g_rtl_speculative_frame; }

void RtlAudioSetFastForward(bool on) {
  // Only this thread opens or closes the recovery window.
  if (!on && !g_audio_fast_forward && s_recovery.host_frames == 0) return;
  ApuLockGuard lock;
  if (on) {
    s_recovery.host_frames = s_recovery.crossfade = 0;
  } else {
    if (g_audio_fast_forward) BeginRecovery();
    if (s_recovery.host_frames > 0) DropBacklog();
  }
  g_audio_fast_forward = on;
}

void RtlAudioSetProducerWait(void (*wait)()) { g_audio_producer_wait = wait; }

void RtlAudioWaitForConsumer() {
  // The wait takes the audio lock, and releasing that leads back here.
  thread_local bool waiting = false;
  void (*wait)() = g_audio_producer_wait;
  if (!wait || g_audio_fast_forward || g_rtl_speculative_frame || waiting) return;
  waiting = true;
  wait();
  waiting = false;
}
