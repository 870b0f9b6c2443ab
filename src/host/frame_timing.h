// The frame-timing file (FRAME_TIMING): a CSV row for each simulated frame, with what its stages
// took and when the display got it.
//
// The profile (profile.h) starts it and feeds it. The main loop brackets each frame, and each
// present is bracketed by a FrameTimingPresent. Time spent between frames goes to the next row.
#pragma once

#include <cstdint>

#include "host/profile.h"

// Whether the switch asks for a file. Nothing is recorded before StartFrameTiming().
bool ConfigureFrameTiming();
// `now` becomes the file's time zero.
void StartFrameTiming(double now);

void BeginFrameTiming(uint32_t frame);
// `aggregate`: the frame ran through run-ahead, so its row holds several frames' work.
void RecordFrameTiming(bool aggregate);
void AddFrameTimingSeconds(ProfileStage stage, double seconds);

struct FrameTiming;

// A present in progress. It belongs to the row of the frame that it shows, or else to nobody.
class FrameTimingPresent {
 public:
  static constexpr uint32_t kNoFrame = 0;

  explicit FrameTimingPresent(uint32_t frame);
  FrameTimingPresent(const FrameTimingPresent&) = delete;
  FrameTimingPresent& operator=(const FrameTimingPresent&) = delete;
  ~FrameTimingPresent();

 private:
  FrameTiming* previous_;
};

// Writes the file and lets go of the rows.
void FinishFrameTiming();
