// The audio report: every two seconds, a few breadcrumbs on how the audio path has fared.
//
// The host calls snes_audio_report_note() after every guest frame, and once at shutdown as final.
// When the result has kAudioReportEmit it passes a copy of the trace's statistics to
// snes_audio_report_emit(), together with the backend texts when the result has
// kAudioReportBackend.
#pragma once

#include <cstdint>

#include "diagnostics/audio_trace.h"

struct AudioClockSample {
  uint32_t frame;
  double seconds;        // Since the main loop began.
  double guest_seconds;  // That this frame's emulation took.
  int32_t output_rate;
};

// A null text reads "unavailable".
struct AudioBackendTexts {
  const char* video_driver;
  const char* audio_driver;
  const char* requested_renderer;
  const char* actual_renderer;
  const char* output_device;
};

inline constexpr int kAudioReportEmit = 1;
inline constexpr int kAudioReportBackend = 2;

// `sample` may be null. A new `state_generation` (a reset or a load) starts a new window.
int snes_audio_report_note(bool active, const AudioClockSample* sample, uint64_t state_generation,
                           bool final);
void snes_audio_report_emit(const AudioTraceStats* stats, const AudioBackendTexts* backend);
