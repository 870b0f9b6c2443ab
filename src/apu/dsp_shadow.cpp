/*
 * Mixes the voices a second time for each sample and hands that mix out in place of the hardware's
 * while the loudness of both moves alike. dsp_shadow_process() passes both mixes to
 * shadow_verifier_judge(), which thins their smoothed loudness into a pair of windows. A full pair
 * goes to JudgeWindow(), whose level ratio and correlation may correct the gain once or move the
 * trust up or down. Judging goes on without trust too, since that is how trust is won back.
 */
#include "apu/dsp_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "apu/dsp.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

using Pair = DspShadow::Pair;
using Entries = std::span<const Pair>;

constexpr float kFullScale = 32768;
constexpr float kFollowerWeight = 0.0075f;
constexpr uint32_t kSamplesPerEntry = 64;
constexpr double kSilence = 0.002;
constexpr size_t kMaxLag = 56;
constexpr uint32_t kMaxCalibrationRatios = 6;
constexpr uint32_t kStrikesAllowed = 3;
constexpr uint32_t kMaxRequiredWindows = 16;

bool Within(double value, double lowest, double highest) {
  return value >= lowest && value <= highest;
}

// ---- The mix ----

// Catmull-Rom between the two middle taps. The sample after the last is not decoded yet, so the
// last stands in for it.
float Waveform(const Dsp& dsp, const DspVoice& voice) {
  if (voice.noise) return dsp.noise;
  // The counter's top four bits pick 0 to 15, so taps[3] reaches at most index 18, the last of the
  // 19 decoded samples. 0x5800 gives taps at decoded[5] and f = 0.5.
  const int16_t* taps = &voice.decoded[voice.counter >> 12];
  const float a = taps[1], b = taps[2], c = taps[3];
  const float f = static_cast<float>(voice.counter >> 4 & 0xFF) / 256;
  // The usual factor is a half. A quarter gives b / 2 at f = 0, which puts the result in the
  // fifteen-bit range of the noise; Mix() makes up for it by dividing the volumes by 64, not 128.
  return 0.25f *
         (2 * b + (c - a) * f + (2 * a - 5 * b + 3 * c) * f * f + (-a + 3 * b - 2 * c) * f * f * f);
}

Pair Mix(const Dsp& dsp, float gain) {
  float left = 0, right = 0;
  for (const DspVoice& voice : dsp.voices) {
    const float value = voice.envelope / 2048.0f * Waveform(dsp, voice);
    left += voice.volume_left / 64.0f * value;
    right += voice.volume_right / 64.0f * value;
  }
  // Not clamped, in units of a 16-bit sample. One voice at b = 16384, f = 0, envelope 1024, volume
  // 64 and master 64 gives 8192, 4096, 4096 and then 2048 at gain 1.
  return {left * dsp.master_left / 128 * gain, right * dsp.master_right / 128 * gain};
}

// ---- Statistics of a window ----

double Mean(Entries entries, int side) {
  double sum = 0;
  for (const Pair& entry : entries) sum += entry[side];
  return sum / static_cast<double>(entries.size());
}

double Level(Entries entries) { return (Mean(entries, 0) + Mean(entries, 1)) / 2; }

double Covariance(Entries a, Entries b, int side) {
  const double mean_a = Mean(a, side), mean_b = Mean(b, side);
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i][side] - mean_a) * (b[i][side] - mean_b);
  return sum / static_cast<double>(a.size());
}

// Pearson's coefficient, averaged over the sides on which both signals move.
std::optional<double> Correlation(Entries a, Entries b) {
  double sum = 0;
  int sides = 0;
  for (int side : {0, 1}) {
    const double variance_a = Covariance(a, a, side), variance_b = Covariance(b, b, side);
    // A side that hardly moves would leave almost nothing to divide by, so it doesn't count.
    if (variance_a <= 1e-12 || variance_b <= 1e-12) continue;
    sum += Covariance(a, b, side) / std::sqrt(variance_a * variance_b);
    ++sides;
  }
  return sides ? std::optional(sum / sides) : std::nullopt;
}

// The shadow may run a little ahead of the hardware mix, so several lags are tried.
double BestCorrelation(Entries hardware, Entries shadow) {
  // A steady hardware level has no shape to match. Returning 1 leaves the verdict to the level
  // ratio.
  if (Covariance(hardware, hardware, 0) + Covariance(hardware, hardware, 1) <= 1e-10) return 1;
  // Leaving out the first 56 entries gives every lag the same 968 to compare: lag 0 starts the
  // shadow at entry 56, lag 56 at entry 0.
  const Entries compared = hardware.subspan(kMaxLag);
  std::optional<double> best;
  for (size_t lag = 0; lag <= kMaxLag; lag += 2) {
    best = std::max(best, Correlation(compared, shadow.subspan(kMaxLag - lag, compared.size())));
  }
  return best.value_or(0);
}

// ---- Judging ----

// A shadow that follows the hardware but is steadily too loud or too soft gets its gain corrected,
// once. True when this window did that.
bool Calibrate(DspShadow& shadow, float correlation, float ratio) {
  if (shadow.calibrated || shadow.calibration_count >= kMaxCalibrationRatios) return false;
  if (correlation < 0.7 || !Within(ratio, 0.2, 5) || Within(ratio, 0.85, 1.15)) return false;

  auto& ratios = shadow.calibration_ratios;
  // The newest three ratios are kept, and they must lie within 10% of their mean. 1.9, 2.0 and 2.1
  // pass with a mean of 2.0, and a gain of 1 becomes 0.5.
  ratios[shadow.calibration_count++ % ratios.size()] = ratio;
  if (shadow.calibration_count < ratios.size()) return false;
  const float mean = (ratios[0] + ratios[1] + ratios[2]) / 3;
  const auto near_mean = [&](float value) { return Within(value, mean * 0.9, mean * 1.1); };
  if (!std::ranges::all_of(ratios, near_mean)) return false;

  shadow.gain = std::clamp(shadow.gain / mean, 0.25f, 4.0f);
  shadow.calibrated = true;
  // Strikes collected at the wrong gain say nothing about the new one.
  shadow.strikes = 0;
  return true;
}

void LoseTrust(DspShadow& shadow) {
  shadow.trusted = false;
  shadow.message = Format(
      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
      shadow.last_correlation, shadow.last_ratio);
  shadow.good_streak = shadow.strikes = 0;
  // Each loss makes trust dearer: 1 good window at first, then 2, 4, 8 and at most 16 in a row.
  shadow.required_good_windows = std::min(shadow.required_good_windows * 2, kMaxRequiredWindows);
  ++shadow.degrade_count;
}

void UpdateTrust(DspShadow& shadow, bool good) {
  if (!shadow.trusted) {
    shadow.good_streak = good ? shadow.good_streak + 1 : 0;
    shadow.trusted = shadow.good_streak >= shadow.required_good_windows;
    if (shadow.trusted) shadow.strikes = 0;
  } else if (good) {
    // A good window takes back one strike, not all: bad, bad, good, bad, bad counts 1, 2, 1, 2, 3
    // and loses trust.
    if (shadow.strikes > 0) --shadow.strikes;
  } else if (++shadow.strikes >= kStrikesAllowed) {
    LoseTrust(shadow);
  }
}

ShadowVerdict JudgeWindow(DspShadow& shadow) {
  const double level = Level(shadow.hardware_window);
  // Near silence the ratio would mean little or divide by zero, so trust, streak and strikes stay
  // as they are.
  if (level < kSilence) return ShadowVerdict::kNone;
  shadow.last_ratio = static_cast<float>(Level(shadow.shadow_window) / level);
  shadow.last_correlation =
      static_cast<float>(BestCorrelation(shadow.hardware_window, shadow.shadow_window));
  // This window was measured with the old gain, so it isn't judged.
  if (Calibrate(shadow, shadow.last_correlation, shadow.last_ratio)) return ShadowVerdict::kNone;

  const bool plausible = Within(shadow.last_ratio, 0.55, 1.6);
  const bool good = plausible && shadow.last_correlation >= 0.5;
  UpdateTrust(shadow, good);
  shadow.suspect = plausible && !good;
  return good ? ShadowVerdict::kGood : ShadowVerdict::kBad;
}

void Follow(Pair& envelope, Pair signal) {
  for (int side : {0, 1}) {
    envelope[side] += (std::fabs(signal[side]) - envelope[side]) * kFollowerWeight;
  }
}

int32_t ToSample(float value) {
  return static_cast<int32_t>(std::clamp(value, -kFullScale, kFullScale - 1));
}

}  // namespace

std::unique_ptr<DspShadow> dsp_shadow_create() {
  const char* value = SwitchValue("KORVANE_AUDIO_SHADOW");
  if (!value || std::string_view(value) == "0") return nullptr;
  auto shadow = std::make_unique<DspShadow>();
  // This clears `armed` too, so arming has to come after it.
  shadow_verifier_init(shadow.get());
  shadow->armed = true;
  std::fputs(
      "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
      "divergence)\n",
      stderr);
  return shadow;
}

void shadow_verifier_init(DspShadow* shadow) { *shadow = {}; }

void dsp_shadow_process(DspShadow* shadow, const Dsp* dsp, int32_t* left, int32_t* right) {
  if (!shadow || !shadow->armed) return;
  const Pair mix = Mix(*dsp, shadow->gain);
  // `left` and `right` still hold the hardware mix here; once they are replaced, the shadow would
  // be compared with itself.
  shadow_verifier_judge(shadow, {*left / kFullScale, *right / kFullScale},
                        {mix[0] / kFullScale, mix[1] / kFullScale});
  if (!shadow->message.empty()) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->message.c_str());
    shadow->message.clear();
  }
  if (!shadow->trusted) return;
  *left = ToSample(mix[0]);
  *right = ToSample(mix[1]);
}

ShadowVerdict shadow_verifier_judge(DspShadow* shadow, Pair hardware, Pair shadowed) {
  Follow(shadow->hardware_envelope, hardware);
  Follow(shadow->shadow_envelope, shadowed);
  // One entry for 64 samples, so a window spans 64 * 1024 = 65536 samples.
  if (++shadow->decimation < kSamplesPerEntry) return ShadowVerdict::kNone;
  shadow->decimation = 0;

  shadow->hardware_window[shadow->window_fill] = shadow->hardware_envelope;
  shadow->shadow_window[shadow->window_fill] = shadow->shadow_envelope;
  if (++shadow->window_fill < DspShadow::kWindowEntries) return ShadowVerdict::kNone;
  shadow->window_fill = 0;
  return JudgeWindow(*shadow);
}
