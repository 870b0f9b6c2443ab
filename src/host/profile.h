// Where a frame's time goes: stopwatches around the stages of the main loop.
//
//   const ProfileSpan span = ProfileStart();
//   ...
//   ProfileEnd(ProfileStage::kGuest, span);
//
// Spans feed the summary at exit (HOST_PROFILE), the frame-timing file (FRAME_TIMING) and the
// game's observer. While nobody wants them, each call is one test of a flag. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ProfileStage : uint32_t {
  kGuest,
  kRasterCapture,
  kSurfaceAcquire,
  kCompose,
  kUploadPresent,
  kStateTrace,
  kGameHook,
  kEventPump,
  kDeadlineWait,

  // For the observer alone.
  kTextureLock = 10,
  kTextureUnlock,
  kClear,
  kDraw,
  kSwap,
  kInput,
};
inline constexpr size_t kProfiledStages = 9;

struct ProfileSpan {
  double start = 0;
  double cpu_start = -1;
};

namespace profile_detail {
extern bool g_measuring;
ProfileSpan Start();
void End(ProfileStage stage, const ProfileSpan& span);
}  // namespace profile_detail

inline ProfileSpan ProfileStart() {
  return profile_detail::g_measuring ? profile_detail::Start() : ProfileSpan{};
}

inline void ProfileEnd(ProfileStage stage, const ProfileSpan& span) {
  if (profile_detail::g_measuring) profile_detail::End(stage, span);
}

// A span that lasts to the end of its block.
class ProfileScope {
 public:
  explicit ProfileScope(ProfileStage stage) : stage_(stage), span_(ProfileStart()) {}
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
  ~ProfileScope() { ProfileEnd(stage_, span_); }

 private:
  ProfileStage stage_;
  ProfileSpan span_;
};

// Reads the switches, before the main loop.
void ProfileConfigure();

// Opens each turn of the main loop, with the frame that is to run next.
void ProfileNextFrame(uint32_t frame);
uint32_t ProfileFrame();

// The summary, as breadcrumbs, if profiling ever started.
void ProfileReport(uint32_t last_frame);
