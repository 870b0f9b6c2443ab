/*
 * Runs the console frame by frame until something stops it, and paces and presents the result.
 * Each pass of Iterate handles events and settings, then idles in pause, waits for a deadline,
 * opens an overlay or runs one frame. RunFrame merges the inputs, simulates, captures sound and
 * picture, and consults the pacing clock on whether to present. Loop holds what belongs to this
 * run, while g_host holds state shared with the rest of the host, such as pause and turbo.
 */
#include "host/main_loop.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "achievements/achievements.h"
#include "apu/audio_output.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/host_report.h"
#include "diagnostics/replay_session.h"
#include "execution/interpreter/cpu_state.h"
#include "host/audio_device.h"
#include "host/audio_lock.h"
#include "host/battery_watch.h"
#include "host/config/config.h"
#include "host/frame_timing.h"
#include "host/host_clock.h"
#include "host/host_state.h"
#include "host/input/input.h"
#include "host/observer.h"
#include "host/overlay/frame_overlays.h"
#include "host/overlay/osd.h"
#include "host/overlay/overlays.h"
#include "host/overlay/self_test.h"
#include "host/pacing.h"
#include "host/presentation.h"
#include "host/profile.h"
#include "host/waits.h"
#include "host/window.h"
#include "machine/beam/apu_clock.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/runahead.h"
#include "platform/files.h"
#include "util/hash.h"
#include "video/opengl_presenter.h"

namespace {

constexpr uint32_t kPausedSleepMs = 16;
constexpr double kStallSeconds = 0.05;
constexpr double kDisplayCheckInterval = 0.25;
constexpr double kFlushInterval = 0.25;
// At most 50 pictures a second.
constexpr double kTurboPictureInterval = 0.02;
constexpr uint32_t kHeartbeatFrames = 3600;
constexpr int kMaxCaptureAudioFrames = 4096;

constexpr DisplayProbe kDisplay = {DisplayRefresh, PresenterSwapInterval};

struct Loop {
  // Stands when the loop ends without a call to Stop, as it does when the headless capture fails.
  const char* exit_reason = "loop ended";
  uint32_t frame_limit = 0;  // 0: none
  uint64_t presentations = 0;
  double start_seconds = 0;
  double start_cpu_seconds = 0;

  SnesHostClock clock;
  double presentation_hz = 0;
  double next_display_check = 0;
  double next_flush = 0;
  double last_turbo_picture = 0;
  // Starts as true so that the first pass of an unpaused run tells the device to play.
  bool audio_paused = true;  // as the device was last told

  platform::File state_trace;
  int64_t state_trace_start = 1;
  int64_t volume_demo_frame = -1;
};

// A free-running loop never waits.
bool FreeRunning() {
  return g_host.turbo || g_host.unpaced || g_host.headless || g_config.disable_frame_delay;
}

// Presentation then keeps its own deadlines instead of following each frame.
bool PresentationDecoupled() { return HasCustomPresentationRate() && !FreeRunning(); }

double PresentationRate() {
  // The game's hook may name a rate to suit the display; without one, or with 0, pictures come at
  // the simulation's own rate.
  const double rate = g_game->vsync_veto ? g_game->vsync_veto(DisplayRefresh()) : 0;
  return rate > 0 ? rate : g_host.simulation_hz;
}

// Takes effect when the running flag is next tested. The current step still finishes, and of two
// calls the later reason is kept.
void Stop(Loop& loop, const char* reason) {
  g_host.running = false;
  loop.exit_reason = reason;
}

// Starts the deadlines afresh from the present moment, so that time spent outside normal pacing is
// not made up for with a burst of frames.
void AnchorClock(Loop& loop) {
  snes_host_clock_reset(&loop.clock, MonotonicSeconds(), SimulationTimerRate(),
                        loop.presentation_hz);
}

// --- Between frames

// After a reset or a load, what the host remembers of the machine belongs to another timeline.
void FollowStateGeneration() {
  const uint64_t generation = RtlStateGeneration();
  if (std::exchange(g_host.state_generation, generation) == generation) return;
  ResetHdCapture();
  ResetAudioTimeline();
  snes_rewind_shutdown();
  snes_rewind_configure();
}

void HandleEvent(Loop& loop, const SDL_Event& event) {
  // The first handler to claim an event keeps it from the rest: a key that the game's hook takes
  // never reaches HandleInput.
  if (HandleCloseRequest(event) || HandleDeviceEvent(event) ||
      (g_game->event && g_game->event(&event)))
    return;
  switch (event.type) {
    case SDL_EVENT_QUIT: Stop(loop, "SDL_QUIT event"); break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: HandleInput(event.key); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 &&
          SDL_GetModState() & SDL_KMOD_SHIFT && !WindowIsFullscreen())
        ToggleWindowBorder();
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      // The zero test matters for a wheel that scrolls sideways, which would otherwise shrink the
      // window.
      if (SDL_GetModState() & SDL_KMOD_CTRL && event.wheel.y != 0)
        ChangeWindowScale(event.wheel.y > 0 ? 1 : -1);
      break;
    default: break;
  }
}

void PumpEvents(Loop& loop) {
  const ProfileScope pumping(ProfileStage::kEventPump);
  if (g_game->pause_toggle && g_game->pause_toggle(g_host.paused)) {
    g_host.paused = !g_host.paused;
    g_host.pause_dimmed = false;
  }
  for (SDL_Event event; SDL_PollEvent(&event);) HandleEvent(loop, event);
  // Comes after the events and once per pass, so that whatever reads the latched pads during this
  // pass sees the same snapshot.
  PadPollerLatch();
}

void FollowSettings(Loop& loop) {
  OverlaySelftestPadMainTick(g_host.frame);
  if (loop.volume_demo_frame == g_host.frame) {
    loop.volume_demo_frame = -1;
    HandleVolumeAdjustment(-1);
  }
  if (std::exchange(loop.audio_paused, g_host.paused) != g_host.paused)
    SetAudioPaused(g_host.paused);
  SyncPresentationVSync(MonotonicSeconds(), kDisplay);
  StateMenuPadPoll();
}

// The streams are buffered for the frame's sake, but somebody may be watching them.
void FlushOutputNowAndThen(Loop& loop) {
  const double now = MonotonicSeconds();
  if (now < loop.next_flush) return;
  loop.next_flush = now + kFlushInterval;
  fflush(stdout);
  fflush(stderr);
}

void IdleWhilePaused(Loop& loop) {
  SnesRa_Idle();
  g_host.present_alpha = 1;
  DrawPpuFrameWithPerf();
  // Otherwise the whole pause would count as overdue time on resuming.
  AnchorClock(loop);
  SDL_Delay(kPausedSleepMs);
}

// Brings the pacing clock up to date, and returns the time.
double UpdateClock(Loop& loop) {
  const double before = MonotonicSeconds();
  const double now = MonotonicSeconds();
  if (now - before > kStallSeconds) g_host.reset_clock = true;  // The process was suspended.

  if (now >= loop.next_display_check) {
    loop.next_display_check = now + kDisplayCheckInterval;
    if (const double rate = PresentationRate(); rate != loop.presentation_hz) {
      loop.presentation_hz = loop.clock.presentation_hz = rate;
      // The old deadline belonged to the old rate, so a picture is due now. The reset below has to
      // come after this, to use the new rate.
      loop.clock.next_presentation = now;
    }
  }
  if (std::exchange(g_host.reset_clock, false))
    snes_host_clock_reset(&loop.clock, now, SimulationTimerRate(), loop.presentation_hz);
  return now;
}

void Present(Loop& loop) {
  // When pictures and frames come at the same rate there is nothing to show in between, and alpha
  // stays 1.
  const bool between_frames =
      PresentationDecoupled() && loop.presentation_hz != g_host.simulation_hz;
  g_host.present_alpha =
      between_frames ? snes_host_clock_alpha(&loop.clock, MonotonicSeconds()) : 1;
  DrawPpuFrameWithPerf();
  ++loop.presentations;
  snes_host_clock_presentation_done(&loop.clock, MonotonicSeconds());
}

void WaitForNextFrame(Loop& loop, double now) {
  // Waits for one deadline at most and then lets the loop pass again, so that events and settings
  // are handled between deadlines. Nothing is simulated here.
  if (PresentationDecoupled()) {
    if (snes_host_clock_presentation_due(&loop.clock, now)) Present(loop);
    WaitUntil(snes_host_clock_next_deadline(&loop.clock));
  } else if (FramePacingMode() == FramePacing::kVrr) {
    WaitUntilPrecise(loop.clock.next_simulation);
  } else {
    WaitUntil(loop.clock.next_simulation);
  }
}

// --- One frame

// Returns whether run-ahead ran it, and has therefore taken the picture too.
bool RunGuest(uint32_t frame, uint32_t input) {
  const ProfileScope running(ProfileStage::kGuest);
  PushExtraSeats(frame);
  if (g_game->before_frame) g_game->before_frame(frame);
  // Switched on only while frames are paced and a device plays; RunFrame switches it off again
  // once the picture has been captured.
  SetAudioProducer(!FreeRunning() && AudioDeviceRate() > 0);
  input |= GetActiveControllers();
  // Run-ahead is not tried in turbo. When it declines, RtlRunFrame simulates the frame instead, so
  // no frame goes missing.
  const bool ran_ahead = !g_host.turbo && snes_runahead_run_frame(input);
  if (!ran_ahead) RtlRunFrame(input);
  ApplyScriptForcePokes();
  snes_osd_note_frame();
  g_host.frame = g_host.present_frame = frame;
  if (g_host.headless) korvane_opengl_capture_frame(frame);
  return ran_ahead;
}

// With no device to pull the sound, the loop takes each frame's share itself.
void CaptureAudio(uint32_t frame) {
  std::array<int16_t, 2 * kMaxCaptureAudioFrames> samples;
  // The count is in stereo frames: 4096 of them fill the buffer's 8192 samples, and a larger share
  // is cut to that.
  const int count = std::min(HeadlessCapture_AudioFramesFor(frame), kMaxCaptureAudioFrames);
  RtlRenderAudio(samples.data(), count, 2);
  HeadlessCapture_Audio(std::span(samples).first(2 * count), frame);
}

void FollowReplaySession(const FrameReport& report) {
  korvane_desktop_audio_diagnostics(SnesReplaySessionDiagnosticsEnabled(), &report, false);
  if (SnesReplaySessionPlaying() && (SnesReplaySessionFinished() || SnesReplaySessionFailed())) {
    // The quit is queued as an event, so the current frame is still finished and a later
    // PumpEvents ends the run as it would for a user.
    SDL_Event quit{.type = SDL_EVENT_QUIT};
    SDL_PushEvent(&quit);
  }
}

void HostAfterRunFrame(const Loop& loop, double frame_start) {
  if (!g_game->after_frame && !g_game->replay_session) return;
  const ProfileScope hook(ProfileStage::kGameHook);
  const double now = MonotonicSeconds();
  const FrameReport report{g_host.frame, now - loop.start_seconds, now - frame_start,
                           AudioDeviceRate()};
  if (g_game->replay_session) FollowReplaySession(report);
  if (g_game->after_frame) g_game->after_frame(&report);
}

void CapturePicture(uint32_t frame, bool ran_ahead) {
  const ProfileScope capturing(ProfileStage::kRasterCapture);
  if (!ran_ahead) CaptureSimulationFrame(frame);
  NoteStateFrame();
}

// Turbo spends its time on frames, and draws only as many pictures as the eye can use.
void LimitTurboPictures(Loop& loop) {
  snes_osd_set_turbo(g_host.turbo);
  if (!g_host.turbo) {
    // Has to be cleared when turbo ends, because ScheduleAndPresent shows nothing while it is set.
    g_snes->render_off = false;
    loop.last_turbo_picture = 0;
    return;
  }
  const double now = MonotonicSeconds();
  // At 500 frames a second, 2 ms each, about one frame in ten is shown.
  g_snes->render_off = now - loop.last_turbo_picture < kTurboPictureInterval;
  if (!g_snes->render_off) loop.last_turbo_picture = now;
}

void TraceState(const Loop& loop) {
  const ProfileScope tracing(ProfileStage::kStateTrace);
  if (!loop.state_trace || g_host.frame < loop.state_trace_start) return;
  // One line per frame: its number, a checksum of work RAM and the CPU's registers. In the traces
  // of two runs, the first line that differs names the frame where they parted.
  fprintf(loop.state_trace.get(), "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_host.frame,
          crc32_compute(g_ram), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB,
          g_cpu.P);
}

void ScheduleAndPresent(Loop& loop, double frame_start) {
  const bool fast_forward = !FreeRunning() && g_game->fast_forward && g_game->fast_forward();
  RtlAudioSetFastForward(fast_forward);
  if (fast_forward || FreeRunning()) {
    // Anchored again on each unpaced frame, so that the first paced one afterwards starts without
    // arrears.
    AnchorClock(loop);
  } else {
    const bool strict = g_game->strict_cadence && g_game->strict_cadence();
    snes_host_clock_simulation_done_from_start(&loop.clock, frame_start, MonotonicSeconds(), strict,
                                               RtlLastFramePeriods());
  }

  if (fast_forward || g_snes->render_off) return;
  // The frame at the limit is presented even when no picture is due, so that a limited run ends on
  // its last one.
  if (PresentationDecoupled() && g_host.frame != loop.frame_limit &&
      !snes_host_clock_presentation_due(&loop.clock, MonotonicSeconds()))
    return;
  Present(loop);
  if (!FreeRunning()) NoteFramePacingPresent(MonotonicSeconds());
}

void RunFrame(Loop& loop, const ProfileSpan& polling) {
  const uint32_t frame = g_host.frame + 1;
  // The sources are joined bit by bit, so a button held by any of them is down. The mods see this
  // union, but not what RunGuest adds afterwards from GetActiveControllers.
  uint32_t input = TakeLocalInput();
  input |= TickScript();
  input |= HeadlessCapture_InputWord(frame);
  SyncPresentationVSync(MonotonicSeconds(), kDisplay);  // A script may have switched turbo.
  // Tested between the script's tick and the frame, so a quit, a timed-out condition or a script
  // with an unusable line ends the run without simulating once more.
  if (ScriptQuit()) return Stop(loop, ScriptFailed() ? ScriptFailure() : "script quit");
  input = ModTransformInputs(input);
  ProfileEnd(ProfileStage::kInput, polling);

  BeginFrameTiming(frame);
  const double frame_start = MonotonicSeconds();
  const bool ran_ahead = RunGuest(frame, input);
  WatchBatteryRam(frame);
  if (g_host.headless) CaptureAudio(frame);
  HostAfterRunFrame(loop, frame_start);
  if (frame == 1) host_report_breadcrumb("first frame simulated");
  if (frame % kHeartbeatFrames == 0) host_report_breadcrumb("heartbeat: frame=%u", frame);

  LimitTurboPictures(loop);
  CapturePicture(frame, ran_ahead);
  SetAudioProducer(false);
  TraceState(loop);
  RecordFrameTiming(ran_ahead);

  ScheduleAndPresent(loop, frame_start);
  if (frame == loop.frame_limit) Stop(loop, "RUN_FRAMES reached");
}

// --- The loop

void Iterate(Loop& loop) {
  ObserveLoopIteration();
  ProfileNextFrame(g_host.frame + 1);
  FollowStateGeneration();
  host_report_crash_test_tick();
  PumpEvents(loop);
  // A quit among the events ends the pass before another frame runs.
  if (!g_host.running) return;
  FollowSettings(loop);
  FlushOutputNowAndThen(loop);
  // An overlay can be asked for in pause, so a pending request lets the pass go on; the switch
  // below then still runs no frame.
  if (g_host.paused && !OverlayRequestPending()) return IdleWhilePaused(loop);

  const double now = UpdateClock(loop);
  if (!FreeRunning() && !snes_host_clock_simulation_due(&loop.clock, now))
    return WaitForNextFrame(loop, now);

  const ProfileSpan polling = ProfileStart();
  // Polled only once a frame is due, close to its simulation, so that the input has not aged
  // during the wait.
  PollLocalControls();
  RunOverlaySelftests(g_host.frame);
  switch (RunRequestedOverlay(g_host.frame)) {
    case OverlayOutcome::kNone:
      if (!g_host.paused) RunFrame(loop, polling);
      break;
    case OverlayOutcome::kRan: break;
    case OverlayOutcome::kQuit: Stop(loop, "SDL_QUIT event"); break;
    case OverlayOutcome::kQuitFromSettings:
      Stop(loop, "quit while the settings menu was open");
      break;
  }
}

void ReadLoopSwitches(Loop& loop) {
  // The caller's limit goes before the environment's. A negative number there becomes 0, which is
  // no limit.
  if (loop.frame_limit == 0)
    loop.frame_limit = std::clamp<int64_t>(HostGetenvNumber("RUN_FRAMES", 0, 10), 0, UINT32_MAX);
  if (const char* path = HostGetenv("STATE_TRACE")) {
    loop.state_trace = platform::OpenFile(path, "w");
    if (!loop.state_trace) host_report_breadcrumb("state trace: cannot open %s", path);
  }
  loop.state_trace_start = HostGetenvNumber("STATE_TRACE_START_FRAME", 1, 10);
  loop.volume_demo_frame = HostGetenvNumber("VOLUME_DEMO", -1);
}

void ReportTotals(const Loop& loop) {
  const double seconds = MonotonicSeconds() - loop.start_seconds;
  const double cpu_now = ProcessCpuSeconds();
  const bool cpu_known = cpu_now >= 0 && loop.start_cpu_seconds >= 0;
  host_report_breadcrumb("exit: %s after %u frames", loop.exit_reason, g_host.frame);
  host_report_breadcrumb("video totals: simulations=%u presentations=%" PRIu64 " seconds=%.3f",
                         g_host.frame, loop.presentations, seconds);
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f",
                         "span-ppu", seconds, seconds > 0 ? g_host.frame / seconds : 0,
                         cpu_known ? cpu_now - loop.start_cpu_seconds : -1);
}

}  // namespace

void RunMainLoop(uint32_t frame_limit) {
  Loop loop;
  loop.frame_limit = frame_limit;
  ReadLoopSwitches(loop);
  ProfileConfigure();
  snes_runahead_set_capture(RunaheadCapture, &g_host.frame);
  // Taken before the loop, or a load during start-up would look like a new timeline on the first
  // pass.
  g_host.state_generation = RtlStateGeneration();
  StartBatteryWatch();
  host_report_breadcrumb("entering main loop");
  RefreshGameCursor();

  loop.start_seconds = MonotonicSeconds();
  loop.start_cpu_seconds = ProcessCpuSeconds();
  loop.presentation_hz = PresentationRate();
  AnchorClock(loop);
  // The observer gets pointers into a local variable, so ObserveLoopEnd has to run before this
  // function returns.
  ObserveLoopStart(&loop.clock, &loop.presentations);
  g_host.running = true;
  while (g_host.running && !HeadlessCapture_Failed()) Iterate(loop);

  ObserveLoopEnd();
  HeadlessCapture_Finish();
  FinishFrameTiming();
  ReportTotals(loop);
  ProfileReport(g_host.frame);
}
