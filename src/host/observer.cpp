/*
 * Turns each event of the main loop into one HostObservation and hands it to the game's observe
 * callback. HostObserve() sets the kind and the times, then the loop, window, gamepad and
 * presenter helpers each fill in their part. What must last between records, such as the
 * missed-present total and the last window state, sits in one static Observer that
 * ObserveLoopStart() sets up and ObserveLoopEnd() clears. The start and end records ignore the
 * filter; the others ask it first.
 */
#include "host/observer.h"

#include <SDL3/SDL.h>

#include <optional>
#include <utility>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/gamepads.h"
#include "host/observation.h"
#include "host/waits.h"
#include "host/window.h"
#include "video/opengl_presenter.h"

namespace {

struct WindowState {
  int width = 0;
  int height = 0;
  SDL_WindowFlags flags = 0;

  bool operator==(const WindowState&) const = default;
};

struct Observer {
  const SnesHostClock* clock = nullptr;
  const uint64_t* presentations = nullptr;
  uint64_t skipped_seen = 0;
  uint64_t missed = 0;
  WindowState window;
  std::optional<ProfileSpan> iteration;
};
Observer s_observer;

bool Wanted() { return g_game->observe && (!g_game->observe_filter || g_game->observe_filter()); }

// Gives -1, the record's mark for no figure, when either reading of the CPU clock is negative.
double CpuSecondsSince(const ProfileSpan& span) {
  const double now = ThreadCpuSeconds();
  return now >= 0 && span.cpu_start >= 0 ? now - span.cpu_start : -1;
}

bool EndsPresent(const HostObservation& seen) {
  return seen.kind == ObservationKind::kStageEnd && seen.stage == ProfileStage::kUploadPresent;
}

void AddLoop(HostObservation& seen) {
  // A stage other than the present belongs to the frame still being worked on, so it takes the
  // profiler's frame number.
  const bool works_on_next_frame = seen.kind == ObservationKind::kStageEnd && !EndsPresent(seen);
  seen.frame = works_on_next_frame ? ProfileFrame() : g_host.present_frame;
  seen.paused = g_host.paused;
  if (s_observer.clock) {
    // The clock's count starts again whenever pacing does.
    const uint64_t skipped = s_observer.clock->skipped_presentations;
    const uint64_t before = std::exchange(s_observer.skipped_seen, skipped);
    // A count below the last one seen means a restart, so all of it is new: going from 5 to 7 adds
    // 2, going from 7 to 3 adds 3.
    s_observer.missed += skipped >= before ? skipped - before : skipped;
    seen.presentations = *s_observer.presentations;
  }
  seen.missed_presentations = s_observer.missed;
}

void AddWindow(HostObservation& seen) {
  const bool first = seen.kind == ObservationKind::kLoopStart;
  // Size and flags are queried only for these records; the others repeat the stored state.
  if (first || seen.kind == ObservationKind::kLoopIteration || EndsPresent(seen)) {
    const DrawableSize size = CurrentDrawableSize();
    const WindowState now{size.width, size.height, SDL_GetWindowFlags(g_host.window)};
    // The exchange has to stand first in the condition, so that the start record stores its state
    // too, without reporting a change.
    if (std::exchange(s_observer.window, now) != now && !first) seen.note = "window changed";
  }
  seen.window = g_host.window;
  seen.drawable_width = s_observer.window.width;
  seen.drawable_height = s_observer.window.height;
  seen.display_hz = DisplayRefresh();
  seen.vsync = static_cast<int32_t>(g_config.vsync);
}

void AddGamepad(HostObservation& seen) {
  const GamepadSeat& seat = Seat(0);
  seen.has_pad = seat.instance != 0;
  // Instance 0 stands for an empty seat.
  seen.pad_instance = seen.has_pad ? static_cast<int32_t>(seat.instance) : -1;
  seen.stick_x = seat.state.axes[SDL_GAMEPAD_AXIS_LEFTX];
  seen.stick_y = seat.state.axes[SDL_GAMEPAD_AXIS_LEFTY];
  seen.pad_buttons = static_cast<int32_t>(seat.state.buttons);
}

void AddPresenter(HostObservation& seen) {
  if (g_config.output_method != OutputMethod::kOpenGl) {
    seen.output = g_config.output_method == OutputMethod::kSdlSoftware ? "SDL software" : "SDL";
    seen.renderer = SDL_GetRenderer(g_host.window);
    return;
  }
  seen.output = "OpenGL";
  seen.shader_chain = korvane_opengl_shader_loaded();
  // This passes vsync to be filled with the real interval, so it must run after AddWindow(), which
  // writes the setting there.
  if (seen.kind == ObservationKind::kLoopStart)
    korvane_opengl_video_info(&seen.gl_renderer, &seen.gl_vendor, &seen.gl_version, &seen.vsync);
  if (EndsPresent(seen) && korvane_opengl_hd_stats(&seen.hd_gpu_stats))
    seen.hd_gpu = korvane_opengl_hd_gpu();
}

void HostObserve(ObservationKind kind, double time, double duration = -1, double value = -1,
                 ProfileStage stage = {}) {
  HostObservation seen{.kind = kind,
                       .stage = stage,
                       .time = time,
                       .duration = duration,
                       .value = value,
                       .value2 = -1};
  AddLoop(seen);
  AddWindow(seen);
  AddGamepad(seen);
  AddPresenter(seen);
  g_game->observe(&seen);
}

}  // namespace

void ObserveLoopStart(const SnesHostClock* clock, const uint64_t* presentations) {
  s_observer = {clock, presentations};
  if (g_game->observe) HostObserve(ObservationKind::kLoopStart, MonotonicSeconds());
}

void ObserveLoopIteration() {
  if (!Wanted()) return;
  const ProfileSpan now = ProfileStart();
  // The first call only stores its span, as there is no earlier one to measure from. While the
  // filter says no the old span stays, so the next record covers the whole gap.
  if (const std::optional<ProfileSpan> last = std::exchange(s_observer.iteration, now)) {
    HostObserve(ObservationKind::kLoopIteration, now.start, now.start - last->start,
                CpuSecondsSince(*last));
  }
}

void ObserveStage(ProfileStage stage, const ProfileSpan& span, double now) {
  if (Wanted())
    HostObserve(ObservationKind::kStageEnd, now, now - span.start, CpuSecondsSince(span), stage);
}

void ObservePacingRequest(double deadline) {
  if (!Wanted()) return;
  const double now = MonotonicSeconds();
  HostObserve(ObservationKind::kPacingRequest, now, -1, deadline - now);
}

void ObserveLoopEnd() {
  if (g_game->observe) HostObserve(ObservationKind::kLoopEnd, MonotonicSeconds());
  // The end record still reads the loop's clock and count, so the pointers are dropped only after
  // it.
  s_observer = {};
}
