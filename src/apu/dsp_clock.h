// The S-DSP's per-clock model: the chip's own pipeline, 32 clocks to a sample.
//
// Each clock runs a fixed set of voice, echo and global steps that pass values through shared
// latches. The model takes over from the sample model when a snapshot carries the per-clock flag;
// the APU then calls dsp_clock() once per APU cycle, catching it up to every SPC700 access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "apu/dsp_state.h"

struct Dsp;

enum class ClockEnvelopeMode : uint8_t { kRelease, kAttack, kDecay, kSustain };

inline constexpr int kClockRingSamples = 12;
inline constexpr int kMaxClockPosition = 0x7FFF;

struct DspClockVoice {
  int32_t envelope;
  int32_t hidden_envelope;  // The last value computed, whether or not its rate let it through.
  int32_t position;         // In 1/4096 samples from the oldest sample of `ring`.
  ClockEnvelopeMode mode;
  uint8_t zero;
  uint16_t brr_address;
  uint8_t brr_offset;  // 1, 3, 5 or 7.
  uint8_t kon_delay;
  uint8_t envx;
  uint8_t ring_position;                        // 0, 4 or 8.
  std::array<int16_t, kClockRingSamples> ring;  // Decoded samples, doubled.
};
static_assert(sizeof(DspClockVoice) == 44);

// Laid out as its snapshot block. Pairs are left, right.
struct DspClockState {
  std::array<uint8_t, kDspRegisters> registers;
  uint8_t clock;
  uint8_t zero_a;
  uint16_t counter;
  int32_t noise;
  uint8_t outx;
  uint8_t envx;
  uint8_t endx;
  uint8_t zero_b;
  int32_t output;  // Of the voice in the pipeline, as is `pitch`.
  std::array<int32_t, 2> main;
  int32_t pitch;
  uint16_t directory_entry;
  uint16_t next_block;
  uint8_t dir;
  uint8_t non;
  uint8_t pmon;
  uint8_t eon;
  uint8_t starting;  // Key-on bits being acted on.
  uint8_t kon;
  uint8_t koff;
  uint8_t every_other_sample;
  uint8_t srcn;
  uint8_t brr_header;
  uint8_t brr_byte;
  uint8_t looped;
  uint8_t adsr1;
  uint8_t zero_c[3];
  std::array<int32_t, 2> echo_output;  // From the FIR filter.
  std::array<int32_t, 2> echo_input;   // To the echo buffer.
  std::array<std::array<int16_t, 2>, kFirTaps> echo_history;
  uint16_t echo_address;
  uint16_t echo_length;  // Both in bytes.
  uint16_t echo_offset;
  uint8_t echo_position;  // Of the newest entry of `echo_history`.
  uint8_t esa;
  uint8_t echo_writes;
  uint8_t skip_noise;  // Both set by the import: the sample model has done that work already.
  uint8_t echo_idle;
  uint8_t zero_d;
  std::array<DspClockVoice, kDspVoices> voices;
};
static_assert(sizeof(DspClockState) == 588 && offsetof(DspClockState, echo_position) == 230);

void dsp_clock(Dsp* dsp);
void dsp_clockReset(Dsp* dsp);
// The per-clock side of a register write; dsp_write() calls it while this model runs.
void dsp_clockWrite(Dsp* dsp, uint8_t address, uint8_t value);
// Rebuilds the pipeline from the sample model's state, as it stands between two samples.
void dsp_clockImportNative(Dsp* dsp);

// For the dry run before a load: whether a stored block's clock and ring positions are in range.
[[nodiscard]] bool dsp_clock_block_valid(std::span<const uint8_t> block);
