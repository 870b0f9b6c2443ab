// RtlRunFrame(): everything around the game's own run of one field.
#include <csetjmp>

#include "apu/audio_output.h"
#include "execution/bridge/refresh.h"
#include "execution/bridge/watchdog.h"
#include "execution/coverage/coverage.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam.h"
#include "machine/bus/apu_ports.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/console/runtime_internal.h"
#include "machine/frame/frame_traces.h"
#include "machine/pads/joypad.h"

// Surrounds the game's own run of one field with the work due before and after it. Pads are
// latched and the APU's frame clock starts from the CPU's clock, then the guest runs, and the
// clock top-up, the counter, the APU sync and the audio capture follow. The starting clock is what
// the top-up measures against. Speculative frames skip the capture and the APU sync, yet still
// advance the counter.
void (*g_framedump_callback)(uint32_t frame, const uint8_t* wram);

namespace {

void LatchInput(uint32_t input) {
  RtlApplyMultitapEnv();
  RtlSetPadState(0, static_cast<uint16_t>(input));
  RtlSetPadState(1, static_cast<uint16_t>(input >> kJoypadButtonCount));
  joypad_input_updated(g_snes);
}

void StartFrameClock() {
  g_apu_frame_start_master = g_apu_frame_clock.frame_base_master = g_cpu.master;
  g_apu_frame_clock.guest_base = g_apu_frame_clock.guest_end;
  g_apu_frame_time_valid = true;
  snes_timing_horizon_invalidate();
}

// If the watchdog ends the field, the frame is closed as though the game had returned.
[[gnu::noinline]] void RunGuest() {
  WatchdogFrameStart();
  // The watchdog's longjmp arrives here as a nonzero value. With setjmp in a function of its own,
  // the locals of RtlRunFrame stay out of the jump's reach.
  if (setjmp(g_watchdog_jmp) != 0) return;
  if (rtl_game().run_frame) rtl_game().run_frame();
}

// A game that runs without the beam still has to give the APU a whole frame's time.
void SnapToNominalFrame() {
  if (!rtl_apu_master_clock() || g_snes->ppu_beam || rtl_game().timeline_mode == 1 ||
      !g_apu_frame_time_valid)
    return;
  // The clock is only ever raised: a run that used a field's clocks or more keeps its time.
  if (g_cpu.master - g_apu_frame_start_master >= kFieldClocks) return;
  g_cpu.master = g_cpu.insn_master = g_apu_frame_start_master + kFieldClocks;
  snes_rebase_master_clock(g_snes, g_cpu.master);
  snes_refresh_exempt();
}

}  // namespace

int RtlRunFrame(uint32_t input) {
  const RtlGameInfo& game = rtl_game();
  g_runtime.frame_thread = std::this_thread::get_id();
  // The filter gets a pointer and so can rewrite the input. On refusal the frame ends before pads,
  // clock or counter change.
  if (game.input_filter && !game.input_filter(&input)) return 0;
  if (!RtlSpeculativeFrame()) dsp_capture_begin_frame();
  LatchInput(input);
  StartFrameClock();

  RunGuest();

  const auto frame = static_cast<uint32_t>(snes_frame_counter);
  if (g_framedump_callback) g_framedump_callback(frame, g_ram);
  byte_traces_note_frame();
  SnapToNominalFrame();
  snes_frame_counter = static_cast<int>(frame + 1);
  Tier2CoverageTick();
  if (!RtlSpeculativeFrame()) {
    rtl_sync_apu_to_frame_boundary();
    dsp_capture_end_frame();
    snes_mod_runtime_frame_tick_c();
  }
  fps_line_note_frame();
  if (game.after_frame) game.after_frame();
  return 0;
}
