// The records of the S-DSP's sample model. Each is laid out as it is stored in a snapshot, which
// is why flags are bytes and padding is spelled out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kDspVoices = 8;
inline constexpr int kDspRegisters = 128;
inline constexpr int kFirTaps = 8;
inline constexpr uint32_t kDspRingFrames = 8192;

// A BRR block is a header byte and sixteen four-bit samples.
inline constexpr int kBrrBlockBytes = 9;
inline constexpr int kBrrBlockSamples = 16;
// Samples of the previous block that interpolation still needs.
inline constexpr int kBrrKeptSamples = 3;
using BrrBlock = std::array<uint8_t, kBrrBlockBytes>;

struct StereoFrame {
  int16_t left;
  int16_t right;
  bool operator==(const StereoFrame&) const = default;
};

enum class EnvelopeMode : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 4 };
enum class GainKind : uint8_t { kLinearDown, kExponentialDown, kLinearUp, kBentUp };

struct DspVoice {
  uint16_t pitch;
  uint16_t counter;  // Bits 12-15: sample within the block. Bits 4-11: interpolation position.
  uint16_t step;     // The pitch after modulation.
  uint8_t pitch_modulation;
  uint8_t zero_a;
  std::array<int16_t, kBrrKeptSamples + kBrrBlockSamples> decoded;
  uint8_t source;  // SRCN.
  uint8_t zero_b;
  uint16_t next_block;
  uint8_t block_flags;  // END and LOOP of the playing block.
  uint8_t zero_c;
  int16_t last_sample;
  int16_t second_last_sample;
  uint8_t noise;
  uint8_t zero_d;
  uint16_t attack_rate;  // All four in samples between steps; 0 is never.
  uint16_t decay_rate;
  uint16_t sustain_rate;
  uint16_t gain_rate;
  uint16_t rate_counter;  // Used only without the global counter.
  EnvelopeMode mode;
  uint8_t zero_e;
  uint16_t sustain_level;
  uint8_t use_gain;  // ADSR is off.
  GainKind gain_kind;
  uint8_t direct_gain;
  uint8_t zero_f;
  uint16_t direct_level;
  uint16_t envelope;
  uint8_t key_on;
  uint8_t key_off;
  int16_t output;
  int8_t volume_left;
  int8_t volume_right;
  uint8_t echo;
  uint8_t zero_g;
};
static_assert(sizeof(DspVoice) == 88 && offsetof(DspVoice, mode) == 68);

struct DspOutputRing {
  std::array<StereoFrame, kDspRingFrames> frames;
  uint32_t write;  // Both free-running.
  uint32_t read;
};

struct DspMainState {
  std::array<uint8_t, kDspRegisters> registers;
  std::array<DspVoice, kDspVoices> voices;
  uint16_t directory;
  uint8_t parity;  // Key-on and key-off are looked at on every other sample.
  uint8_t mute;
  uint8_t soft_reset;
  int8_t master_left;
  int8_t master_right;
  uint8_t zero_a;
  int16_t noise;  // Fifteen bits, sign-extended.
  uint16_t noise_rate;
  uint16_t noise_counter;
  uint8_t echo_writes;
  int8_t echo_volume_left;
  int8_t echo_volume_right;
  int8_t echo_feedback;
  uint16_t echo_start;
  uint16_t echo_length;  // All three in stereo frames.
  uint16_t echo_countdown;
  uint16_t echo_offset;
  uint8_t fir_index;
  std::array<int8_t, kFirTaps> fir;
  uint8_t zero_b;
  std::array<int16_t, kFirTaps> fir_history_left;
  std::array<int16_t, kFirTaps> fir_history_right;
  DspOutputRing ring;
  uint8_t zero_c[4];
};
static_assert(sizeof(DspMainState) == 33680 && offsetof(DspMainState, ring) == 900);

// A BRR block that changed in RAM while its voice played it.
struct DspBrrRecord {
  uint64_t sample_index;
  uint16_t block;
  uint16_t envelope;
  uint8_t voice;
  uint8_t groups_read;  // Groups of four samples that the chip had already fetched.
  uint8_t mode;
  uint8_t flags_before;
  uint8_t flags_after;
  BrrBlock old_bytes;
  BrrBlock new_bytes;
  uint8_t zero;
  int32_t frame;
  bool operator==(const DspBrrRecord&) const = default;
};
static_assert(sizeof(DspBrrRecord) == 40);

// What the sample model keeps to notice where it differs from the chip, and the hand-over flag.
struct DspCoverage {
  std::array<BrrBlock, kDspVoices> brr_cache;  // Each voice's block as it was when decoded.
  uint8_t cache_valid;                         // A bit per voice.
  int8_t per_clock;  // Positive: the per-clock model runs. Bit 7: enter it at the next sample.
  uint8_t miss_voice;
  uint8_t zero[5];
  uint64_t sample_index;
  DspBrrRecord record;
};
static_assert(sizeof(DspCoverage) == 128);
