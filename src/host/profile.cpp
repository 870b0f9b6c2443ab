/*
 * Adds up how long each stage of the main loop takes and remembers its slowest frame. The inline
 * calls in the header get here only while g_measuring is set, either for the game's observer or
 * because profiling has begun. End() offers each span to the observer, but the totals grow only
 * after ProfileNextFrame() has reached the start frame.
 */
#include "host/profile.h"

#include <algorithm>
#include <array>

#include "host/frame_timing.h"
#include "host/host_state.h"
#include "host/observer.h"
#include "host/waits.h"
#include "machine/console/host_services.h"

bool profile_detail::g_measuring = false;

namespace {

// In the order of ProfileStage, whose values also index the totals.
constexpr std::array<const char*, kProfiledStages> kStageNames = {
    "guest",       "raster-capture", "surface-acquire", "compose",      "upload-present",
    "state-trace", "game-hook",      "event-pump",      "deadline-wait"};

struct StageTotals {
  double seconds = 0;
  double longest = 0;
  uint32_t count = 0;
  uint32_t longest_frame = 0;
};

struct Profile {
  bool wanted = false;
  bool on = false;
  uint32_t start_frame = 1;
  uint32_t frame = 0;
  double start_seconds = 0;
  std::array<StageTotals, kProfiledStages> stages;
};
Profile s_profile;

void Count(StageTotals& totals, double seconds) {
  totals.seconds += seconds;
  ++totals.count;
  // On a tie the earlier frame stays on record.
  if (seconds <= totals.longest) return;
  totals.longest = seconds;
  totals.longest_frame = s_profile.frame;
}

}  // namespace

ProfileSpan profile_detail::Start() {
  // CPU time is read only for an observer; -1 says that it was not measured.
  return {MonotonicSeconds(), g_game->observe ? ThreadCpuSeconds() : -1};
}

void profile_detail::End(ProfileStage stage, const ProfileSpan& span) {
  const double now = MonotonicSeconds();
  ObserveStage(stage, span, now);
  const size_t index = static_cast<size_t>(stage);
  // The observer's own stages begin at 10 and would lie beyond the 9 totals.
  if (!s_profile.on || index >= kProfiledStages) return;
  Count(s_profile.stages[index], now - span.start);
  AddFrameTimingSeconds(stage, now - span.start);
}

void ProfileConfigure() {
  s_profile = {};
  // ConfigureFrameTiming() stands first so that it runs whatever HOST_PROFILE says.
  s_profile.wanted = ConfigureFrameTiming() || HostGetenvNumber("HOST_PROFILE", 0, 10) != 0;
  s_profile.start_frame =
      std::clamp<int64_t>(HostGetenvNumber("HOST_PROFILE_START_FRAME", 1, 10), 1, UINT32_MAX);
  profile_detail::g_measuring = g_game->observe != nullptr;
}

void ProfileNextFrame(uint32_t frame) {
  s_profile.frame = frame;
  if (!s_profile.wanted || s_profile.on || frame < s_profile.start_frame) return;
  // No span may be open here. One that began while measuring was off has a start of 0, so its
  // length would be the whole clock reading.
  s_profile.on = profile_detail::g_measuring = true;
  s_profile.start_seconds = MonotonicSeconds();
  StartFrameTiming(s_profile.start_seconds);
}

uint32_t ProfileFrame() { return s_profile.frame; }

void ProfileReport(uint32_t last_frame) {
  if (!s_profile.on) return;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                         s_profile.start_frame, last_frame,
                         MonotonicSeconds() - s_profile.start_seconds,
                         s_profile.stages[static_cast<size_t>(ProfileStage::kUploadPresent)].count);
  for (size_t i = 0; i < kProfiledStages; ++i) {
    const StageTotals& stage = s_profile.stages[i];
    host_report_breadcrumb(
        "video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
        kStageNames[i], stage.count, stage.seconds * 1000,
        stage.count ? stage.seconds * 1000 / stage.count : 0, stage.longest * 1000,
        stage.longest_frame);
  }
}
