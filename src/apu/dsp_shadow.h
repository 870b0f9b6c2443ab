// The shadow mixer (KORVANE_AUDIO_SHADOW): the eight voices mixed again in floating point, with
// cubic interpolation and no clamping on the way.
//
// A verifier compares its loudness curve with the hardware mix's, a window of two seconds at a
// time. The shadow replaces the dry mix only while the two agree. Echo is added afterwards as
// usual.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct Dsp;

struct DspShadow {
  static constexpr int kWindowEntries = 1024;
  using Pair = std::array<float, 2>;  // Left, right.
  using Window = std::array<Pair, kWindowEntries>;

  Pair hardware_envelope{};
  Pair shadow_envelope{};
  Window hardware_window{};
  Window shadow_window{};
  uint32_t window_fill = 0;
  uint32_t decimation = 0;

  uint32_t strikes = 0;
  float gain = 1.0f;
  bool calibrated = false;
  std::array<float, 3> calibration_ratios{};
  uint32_t calibration_count = 0;

  bool trusted = false;
  uint32_t required_good_windows = 1;
  uint32_t good_streak = 0;
  uint64_t degrade_count = 0;
  std::string message;  // Why trust was lost, until the mixer has printed it.

  float last_correlation = 0;
  float last_ratio = 0;
  bool suspect = false;  // The last window had a plausible level but a poor correlation.
  bool armed = false;
};

enum class ShadowVerdict { kNone, kGood, kBad };

// Null unless the switch asks for the shadow mixer.
[[nodiscard]] std::unique_ptr<DspShadow> dsp_shadow_create();
void shadow_verifier_init(DspShadow* shadow);
// One sample: `left` and `right` hold the hardware's dry mix, and are replaced while trusted.
void dsp_shadow_process(DspShadow* shadow, const Dsp* dsp, int32_t* left, int32_t* right);
// One sample of both mixes, full scale being 1. A verdict comes only at the end of a window.
ShadowVerdict shadow_verifier_judge(DspShadow* shadow, DspShadow::Pair hardware,
                                    DspShadow::Pair shadowed);
