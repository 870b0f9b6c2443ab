/*
 * Gathers timing rows in memory while frames run and writes them as CSV in FinishFrameTiming().
 * ConfigureFrameTiming() and StartFrameTiming() have to come first, then BeginFrameTiming() and
 * RecordFrameTiming() around each simulation. Stage times go to whatever CurrentOwner() names at
 * that moment, so a present can still add to a frame whose simulation is over. The functions share
 * s_timings without a lock, so calls must not overlap on different threads.
 */
#include "host/frame_timing.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/host_state.h"
#include "host/pacing.h"
#include "host/waits.h"
#include "machine/beam/apu_clock.h"
#include "machine/console/host_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/text.h"

using StageSeconds = std::array<double, kProfiledStages>;

struct FrameTiming {
  uint32_t frame = 0;
  uint32_t field = 0;  // the sample's ordinal, from 1
  bool aggregate = false;
  double field_seconds = 0;  // when the simulation ended
  double guest_periods = 0;
  StageSeconds stage_seconds = {};
  uint32_t presentations = 0;

  // As of the first present.
  double present_seconds = 0;
  platform::DisplayTiming display;
  uint32_t lock_refreshes = 0;
};

namespace {

// Frames beyond this are counted in `dropped` and get no row, because growing the vector would
// move the rows that the pointers refer to.
constexpr size_t kMaxRows = 36000;  // ten minutes

struct Timings {
  std::string path;
  bool started = false;
  double time_zero = 0;
  std::vector<FrameTiming> rows;  // never reallocated, for the pointers' sake
  uint32_t fields = 0;
  uint32_t dropped = 0;

  FrameTiming* active = nullptr;      // being simulated
  FrameTiming* picture = nullptr;     // simulated last
  FrameTiming* presenting = nullptr;  // owns the present in progress
  // Presents may nest. A depth above 0 while `presenting` is null means that the present in
  // progress has no row.
  uint32_t present_depth = 0;

  StageSeconds between_frames = {};
  StageSeconds unowned = {};
  uint32_t unowned_presents = 0;
};
Timings s_timings;

double& SecondsOf(StageSeconds& seconds, ProfileStage stage) {
  return seconds[static_cast<size_t>(stage)];
}

// The order decides who pays. An owned present comes before a running simulation, and an unowned
// present made during a simulation is charged to the simulated frame. Time reaches `unowned` or
// `between_frames` when neither pointer is set.
StageSeconds& CurrentOwner() {
  if (s_timings.presenting) return s_timings.presenting->stage_seconds;
  if (s_timings.active) return s_timings.active->stage_seconds;
  return s_timings.present_depth > 0 ? s_timings.unowned : s_timings.between_frames;
}

void NotePresent(FrameTiming& row) {
  // The first present fixes the times. Showing the same frame again just raises the count.
  if (row.presentations++ > 0) return;
  row.present_seconds = MonotonicSeconds();
  row.display = platform::QueryDisplayTiming();
  row.lock_refreshes = LockedRefreshes();
}

void WriteRow(std::FILE* out, const FrameTiming& row) {
  constexpr uint32_t kNotReplayed = 0;
  const double zero = s_timings.time_zero;
  // A present time of -1 marks a frame that was not shown.
  fprintf(out, "%u,%.9f,%.6f", row.frame, row.presentations ? row.present_seconds - zero : -1,
          row.guest_periods);
  // Stages come out in the order of their ProfileStage values, so the header line in WriteFile()
  // has to list them in that order.
  for (const double seconds : row.stage_seconds) fprintf(out, ",%.6f", seconds * 1000);
  // The period is converted to nanoseconds: at a simulation_hz of 50, one guest period is written
  // as 20000000.
  fprintf(out, ",%u,%u,%u,%.9f,%.0f,%u", row.field, kNotReplayed, unsigned{row.aggregate},
          row.field_seconds - zero, row.guest_periods * 1e9 / g_host.simulation_hz,
          row.presentations);
  // Without a positive refresh period the vblank is written as 0, not as an offset from time zero.
  const auto [vblank, refresh] = row.display;
  fprintf(out, ",%.9f,%.9f,%u\n", refresh > 0 ? vblank - zero : 0, refresh, row.lock_refreshes);
}

bool WriteFile() {
  platform::File file = platform::OpenFile(s_timings.path, "w");
  if (!file) return false;
  fputs(
      "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,"
      "trace_ms,hook_ms,events_ms,wait_ms,field,replay,aggregate,field_seconds,period_ns,"
      "presentations,vblank_seconds,refresh_seconds,lock_refreshes\n",
      file.get());
  for (const FrameTiming& row : s_timings.rows) WriteRow(file.get(), row);
  // Buffered output may not fail until it is flushed at the close, so that result decides whether
  // the file was written.
  return platform::Close(std::move(file));
}

}  // namespace

bool ConfigureFrameTiming() {
  s_timings = {.path = TextOr(HostGetenv("FRAME_TIMING"), "")};
  if (s_timings.path.empty()) return false;
  s_timings.rows.reserve(kMaxRows);
  return true;
}

void StartFrameTiming(double now) {
  // With no path this stays false, and the recording calls do nothing.
  s_timings.started = !s_timings.path.empty();
  s_timings.time_zero = now;
}

void BeginFrameTiming(uint32_t frame) {
  if (!s_timings.started) return;
  // Counted before the limit is checked, so dropped frames use up ordinals too.
  ++s_timings.fields;
  if (s_timings.rows.size() == kMaxRows) {
    ++s_timings.dropped;
    return;
  }
  // The exchange moves the time gathered since the last simulation into this row and zeroes the
  // store, so it is counted once.
  s_timings.rows.push_back({.frame = frame,
                            .field = s_timings.fields,
                            .stage_seconds = std::exchange(s_timings.between_frames, {})});
  s_timings.active = &s_timings.rows.back();
}

void RecordFrameTiming(bool aggregate) {
  FrameTiming* row = std::exchange(s_timings.active, nullptr);
  // There is no row if recording is off or the frame was dropped. `picture` then keeps the last
  // recorded frame.
  if (!row) return;
  row->field_seconds = MonotonicSeconds();
  row->guest_periods = RtlLastFramePeriods();
  row->aggregate = aggregate;
  s_timings.picture = row;
}

void AddFrameTimingSeconds(ProfileStage stage, double seconds) {
  if (s_timings.started) SecondsOf(CurrentOwner(), stage) += seconds;
}

FrameTimingPresent::FrameTimingPresent(uint32_t frame) : previous_(s_timings.presenting) {
  if (!s_timings.started) return;
  ++s_timings.present_depth;
  // Ownership goes by frame number: with frame 120 simulated last, a present that shows 119
  // belongs to nobody.
  const bool owned = s_timings.picture && s_timings.picture->frame == frame;
  s_timings.presenting = owned ? s_timings.picture : nullptr;
}

FrameTimingPresent::~FrameTimingPresent() {
  // A present that began before recording started did not raise the depth, so it is not counted
  // here.
  if (s_timings.present_depth == 0) return;
  --s_timings.present_depth;
  // Gives an enclosing present its row back before noting this one. The present time is therefore
  // taken as the present ends.
  if (FrameTiming* row = std::exchange(s_timings.presenting, previous_))
    NotePresent(*row);
  else
    ++s_timings.unowned_presents;
}

void FinishFrameTiming() {
  if (s_timings.path.empty()) return;
  if (!WriteFile())
    host_report_breadcrumb("could not write frame timing file: %s", s_timings.path.c_str());
  host_report_breadcrumb(
      "frame timing: %u samples, %u dropped; field is a unique sample ordinal (aggregate marks "
      "run-ahead); present_non_cpu is a wall-minus-thread-CPU estimate with OS "
      "granularity/preemption, not proven VSync wait",
      static_cast<unsigned>(s_timings.rows.size()), s_timings.dropped);
  const auto unowned_ms = [](ProfileStage stage) {
    return SecondsOf(s_timings.unowned, stage) * 1000;
  };
  host_report_breadcrumb(
      "frame timing: %u unowned presents, %.6f ms raw presentation plus %.6f ms acquire/compose "
      "retained as an aggregate, not divided among fields",
      s_timings.unowned_presents, unowned_ms(ProfileStage::kUploadPresent),
      unowned_ms(ProfileStage::kSurfaceAcquire) + unowned_ms(ProfileStage::kCompose));
  // Clears the pointers together with the rows they point into, and empties the path, which keeps
  // recording off until it is configured again.
  s_timings = {};
}
