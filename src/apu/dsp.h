// The S-DSP: eight BRR voices, envelopes, noise and echo, and the ring that takes its output.
//
// The APU writes registers with dsp_write() and calls dsp_cycle() every 32 APU cycles; that is the
// sample model, which computes a whole stereo frame at once. A snapshot can hand over to the
// per-clock model (dsp_clock.h), which then runs until the next reset. Either model appends to the
// output ring, which the audio output drains with dsp_peek() and dsp_advance().
//
// Nothing here locks: every caller holds the audio lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "apu/audio_ram.h"
#include "apu/dsp_clock.h"
#include "apu/dsp_shadow.h"
#include "apu/dsp_state.h"

struct SaveLoadStream;

inline constexpr int kDspSampleRate = 32040;
inline constexpr int kDspClocksPerSample = 32;

struct Dsp : DspMainState {
  // The other snapshot blocks, in their order.
  std::array<uint8_t, kDspVoices> kon_delay;     // Samples that a keyed-on voice still waits.
  int32_t global_counter;                        // Paces envelopes and noise.
  std::array<uint8_t, kDspVoices> endx_pending;  // An END block plays and ENDX is not yet set.
  DspClockState clock;
  DspCoverage coverage;

  // Not saved.
  AudioRam* ram;
  bool output_suppressed;   // A speculative frame runs: nothing is heard, counted or recorded.
  bool fallback_committed;  // This entry into the per-clock model has been counted.
  DspBrrRecord imported_record;
  int32_t imported_frame;
  std::unique_ptr<DspShadow> shadow;
};

[[nodiscard]] std::unique_ptr<Dsp> dsp_init(AudioRam* ram);
void dsp_reset(Dsp* dsp);
// Loaded values that index anything are forced into range.
void dsp_saveload(Dsp* dsp, SaveLoadStream* stream);

inline uint8_t dsp_read(const Dsp* dsp, uint8_t address) { return dsp->registers[address & 0x7F]; }
void dsp_write(Dsp* dsp, uint8_t address, uint8_t value);
// Produces one stereo frame.
void dsp_cycle(Dsp* dsp);

// Whether the per-clock model is the build's provider: never. The first call names the provider,
// or ends the process when the retired KORVANE_DSP_PER_CLOCK is set.
bool dsp_perClock();
inline bool dsp_usesClock(const Dsp* dsp) { return dsp->coverage.per_clock > 0; }

// ---- The output ring ----

inline uint32_t dsp_available(const Dsp* dsp) { return dsp->ring.write - dsp->ring.read; }
// The frame `offset` places after the oldest unread one; keep it below dsp_available().
inline StereoFrame dsp_peek(const Dsp* dsp, uint32_t offset) {
  return dsp->ring.frames[(dsp->ring.read + offset) % kDspRingFrames];
}
// Consumes up to `frames` frames and returns how many.
uint32_t dsp_advance(Dsp* dsp, uint32_t frames);
// Drops all but the newest `keep` frames and returns how many it dropped.
uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep);

// All of these accept null and then do nothing.
void dsp_output_ring_save(const Dsp* dsp, DspOutputRing* out);
void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* ring);
uint32_t dsp_output_ring_write(const Dsp* dsp);
// Moves the write index, but never behind the read index.
void dsp_output_ring_set_write(Dsp* dsp, uint32_t write);
void dsp_set_output_suppressed(Dsp* dsp, bool suppressed);

// ---- The exit report ----

// Steps of the per-clock model run by this process.
uint64_t dsp_referenceClocks();
// Prints the "korvane_audio_services" line.
void dsp_reportServices(FILE* stream, uint64_t reference_clocks);
