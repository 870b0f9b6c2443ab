/*
 * Stands in for the host's plain frame call: it runs the real frame, looks a few frames ahead and
 * returns the machine to where the real frame left it. The settings in s_runahead are shared by
 * the setters, the checks before each speculation and the failure paths, which set the frame count
 * to 0 to turn run-ahead off. A capture function must be set before the first frame is run, or
 * run-ahead gives up at once.
 */
#include "machine/snapshot/runahead.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "execution/bridge/bridge_snapshot.h"
#include "machine/console/runtime.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/line_job.h"
#include "util/bytes.h"
#include "util/switches.h"

namespace {

constexpr int kMaxUnrewindableFrames = 120;

struct Runahead {
  int frames = 0;
  bool supported = true;
  RunaheadCaptureFn capture = nullptr;
  void* context = nullptr;
  ByteArray buffer;
  int unrewindable = 0;  // Frames in a row in which the game could not roll back.
  bool warned = false;
} s_runahead;

void Capture(bool commit) { s_runahead.capture(s_runahead.context, commit); }

// The flag is shared, so of a missing capture function and a missing buffer only the first to
// occur is reported.
void WarnOnce(const char* line) {
  if (!std::exchange(s_runahead.warned, true)) std::fputs(line, stderr);
}

// A game without the callback counts as able to roll back; a bound of 0 means that it cannot in
// this frame. One good frame restarts the count, so only 120 bad ones in a row turn run-ahead off.
bool GameCanRollBack() {
  if (!rtl_game().rollback_extra_bound || rtl_game().rollback_extra_bound() != 0) {
    s_runahead.unrewindable = 0;
    return true;
  }
  if (++s_runahead.unrewindable >= kMaxUnrewindableFrames) {
    std::fputs(
        "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n",
        stderr);
    s_runahead.frames = 0;
  }
  return false;
}

bool ReserveBuffer() try {
  const size_t bound = RtlRollbackSnapshotBound();
  // The buffer only ever grows here. The bound is asked for again before each speculation, since
  // the game's share of it may change.
  if (bound <= s_runahead.buffer.size()) return true;
  s_runahead.buffer.resize(bound);
  std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", bound);
  return true;
} catch (const std::exception&) {
  // The frame count stays as it is, so the next frame tries to allocate again.
  WarnOnce("[runahead] no snapshot buffer; running normally\n");
  return false;
}

// Only the last frame is drawn.
void RunSpeculativeFrames(uint32_t input) {
  // With 3 frames, 1 and 2 run undrawn and are captured without commit, and 3 is drawn. Both
  // switches are back at their old values before the committing capture.
  const uint8_t render_off = g_snes->render_off;
  const bool pixels = PpuPixelsRequested();
  for (int frame = 1; frame <= s_runahead.frames; ++frame) {
    const bool shown = frame == s_runahead.frames;
    g_snes->render_off = !shown;
    PpuSetPixelsRequested(shown && pixels);
    RtlRunFrame(input);
    if (!shown) Capture(false);
  }
  PpuSetPixelsRequested(pixels);
  g_snes->render_off = render_off;
  Capture(true);
}

void SpeculateAndRollBack(uint32_t input, ByteSpan snapshot) {
  static BridgeSpeculationState bridge;
  // This and the values below are kept by hand beside the snapshot, and must be read before the
  // first speculative frame changes them.
  interp_bridge_speculation_keep(&bridge);
  const int frame_counter = snes_frame_counter;
  const uint32_t audio_cursor = RtlAudioProducerCursor();
  // The snapshot leaves the MSU-1 out, so that its music plays on; what the guest reads of it must
  // come back all the same.
  Msu1SnapshotRecord msu;
  msu1_save_state(&msu);

  RtlSetSpeculativeFrame(true);
  RunSpeculativeFrames(input);
  RtlAudioRewindProducer(audio_cursor);
  if (RtlRollbackLoadFromMemoryLocal(snapshot)) {
    interp_bridge_speculation_restore(&bridge);
    msu1_put_back_state(msu);
  } else {
    std::fprintf(stderr,
                 "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d "
                 "extra frame(s))\n",
                 std::exchange(s_runahead.frames, 0));
  }
  // Put back even when the load failed, so the extra frames are not counted.
  snes_frame_counter = frame_counter;
  RtlSetSpeculativeFrame(false);
}

}  // namespace

void snes_runahead_set_capture(RunaheadCaptureFn capture, void* context) {
  s_runahead.capture = capture;
  s_runahead.context = context;
}

void snes_runahead_set_supported(bool supported) {
  s_runahead.supported = supported;
  // Allowing run-ahead again later does not bring the old count back; it has to be set anew.
  if (!supported) snes_runahead_set_frames(0);
}

void snes_runahead_set_frames(int frames) {
  frames = s_runahead.supported ? std::clamp(frames, 0, kRunaheadMaxFrames) : 0;
  if (std::exchange(s_runahead.frames, frames) != frames)
    std::fprintf(stderr, "[runahead] %d frame(s)%s\n", frames, frames ? "" : " (off)");
}

int snes_runahead_frames() { return s_runahead.frames; }

void snes_runahead_configure() {
  const int64_t frames = SwitchNumber("KORVANE_RUNAHEAD", s_runahead.frames);
  // Clamped while still 64 bits wide: 4294967298 becomes 4, where a bare cast to int would make it
  // 2.
  snes_runahead_set_frames(static_cast<int>(std::clamp<int64_t>(frames, 0, kRunaheadMaxFrames)));
}

bool snes_runahead_active() { return s_runahead.frames > 0 && g_snes; }
void snes_runahead_shutdown() { s_runahead.buffer = ByteArray(); }

bool snes_runahead_run_frame(uint32_t input) {
  if (!snes_runahead_active()) return false;
  if (!s_runahead.capture) {
    WarnOnce("[runahead] host provided no frame capture; disabling run-ahead\n");
    s_runahead.frames = 0;
    return false;
  }

  RtlRunFrame(input);
  const bool speculate = GameCanRollBack() && ReserveBuffer();
  // Without speculation this picture is the one to show; otherwise the last speculative frame is
  // committed in its place.
  Capture(!speculate);
  if (!speculate) return true;

  if (const size_t length = RtlRollbackSaveToMemoryLocal(s_runahead.buffer)) {
    SpeculateAndRollBack(input, {s_runahead.buffer.data(), length});
  } else {
    std::fputs("[runahead] snapshot failed; disabling speculation\n", stderr);
    s_runahead.frames = 0;
  }
  return true;
}
