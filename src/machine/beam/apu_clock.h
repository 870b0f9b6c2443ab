// How the APU's time follows the CPU's.
//
// By default it is derived from the master clock. With KORVANE_APU_MASTER_CLOCK=0 it is quantized
// to frames instead: 17,088 APU cycles each, however long the frame was. Before the first frame of
// that model, the APU only catches up by an estimate. apu_ports.h applies the model.
#pragma once

#include <cstdint>

// The frame-quantized timeline, for frames that differ in length.
struct ApuFrameClock {
  uint64_t frame_base_master;  // The master clock at which this frame began.
  uint64_t guest_base;         // In APU cycles: where this frame began,
  uint64_t guest_end;          // where it must end,
  uint64_t guest_last;         // and how long the last one was.
};
extern ApuFrameClock g_apu_frame_clock;
extern uint64_t g_apu_frame_start_master;
extern bool g_apu_frame_time_valid;  // A frame has begun since the last reset.
extern bool g_extended_frame_timing;

// The catch-up estimate: each I/O access counts 256 in the first, each APU port access in both.
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;

struct ApuClockPolicy {
  bool master_clock;
  int lead;    // KORVANE_APU_LEAD: master clocks to a port access whose timing is not known.
  int kr, kw;  // KORVANE_APU_KR and KORVANE_APU_KW: biases, in half APU cycles.
  bool held;   // While native pacing holds the beam, port accesses all happen at `held_at`.
  uint64_t held_at;
};
const ApuClockPolicy& rtl_apu_clock_policy();

bool rtl_apu_master_clock();
// Chooses the model whatever the environment says; KORVANE_APU_LEAD still holds over `lead`.
void RtlApuUseMasterClock(bool on, int lead);
void rtl_apu_hold_clock(bool held, uint64_t at);
inline bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid; }

// Lets frames last longer than the nominal field.
void RtlEnableExtendedFrameTiming();
inline bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing; }
// The length of the last frame, in nominal frames.
double RtlLastFramePeriods();

// Why native pacing cannot be used, or null.
const char* rtl_native_pace_blocked();
