// What the files of the S-DSP offer each other. Internal to the sound unit.
#pragma once

#include <cstdint>

#include "apu/dsp.h"

// The sample model's switches, read when the first S-DSP is made.
struct DspSwitches {
  int kon_delay;        // Samples between key-on and the first block.
  bool global_counter;  // Off: each voice and the noise count their own samples.
  int endx_at;          // Samples into an END block; negative: when the block after is fetched.
};
extern DspSwitches g_dsp_switches;

// Hands a finished frame to the output ring and the audio trace, unless output is suppressed.
void dsp_output(Dsp* dsp, int left, int right);

// ---- BRR blocks in the sample model (dsp_brr.cpp) ----

// Moves a voice on to its next block.
void dsp_decodeBrr(Dsp* dsp, int voice);
// The block that a voice is playing has changed in RAM: takes up what the chip had yet to read.
void dsp_refreshBrr(Dsp* dsp, int voice);
BrrBlock dsp_readBrrBlock(const AudioRam& ram, uint16_t address);

// ---- The services report (dsp_services.cpp) ----

struct DspServiceCounts {
  uint64_t sample_calls;
  uint64_t reference_clocks;
  uint64_t silent_refreshes;
};
extern DspServiceCounts g_dsp_counts;

void dsp_noteLiveRefresh(DspBrrRecord record);
// Notes that the per-clock model has been entered; it is counted once output is not suppressed.
void dsp_beginFallback(Dsp* dsp);
void dsp_commitFallback(Dsp* dsp);
