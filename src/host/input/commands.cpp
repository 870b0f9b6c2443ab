/*
 * Carries out key commands. Pad buttons and turbo follow both press and release, while everything
 * else acts once, on the press, through Perform(). Menus, rewind and the launcher are not opened
 * here: a flag in g_overlay_requests asks for them. Several toggles change g_config and set
 * g_config_dirty along with it.
 */
#include "host/input/commands.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "host/audio_device.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/keyboard.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/screenshots.h"
#include "host/pacing.h"
#include "host/window.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/runahead.h"
#include "machine/snapshot/saves.h"

OverlayRequests g_overlay_requests;

namespace {

void TogglePause(bool dimmed) {
  g_host.paused = !g_host.paused;
  // Resuming clears the dimming as well. Either pause command ends a pause begun by the other.
  g_host.pause_dimmed = g_host.paused && dimmed;
}

void ToggleFrameRateDisplay() {
  snes_osd_toggle_fps();
  // Copied back from the display after the toggle, so the setting cannot disagree with what is
  // shown.
  g_config.display_perf_in_title = snes_osd_fps_visible();
}

void ToggleVSync() {
  // Any mode other than kOff counts as on, so the first press turns it off.
  g_config.vsync = g_config.vsync == VSync::kOff ? VSync::kOn : VSync::kOff;
  g_config_dirty = true;
  ReconfigurePresenter();
}

void ToggleFrameBlend() {
  if (g_game->hd_with_frame_blend) return;
  g_config.frame_blend = !g_config.frame_blend;
  g_config_dirty = true;
}

void RaiseRunAhead() {
  if (g_game->no_runahead) return;
  // Counts up without wrapping round: -1 becomes 0, and 0 becomes 1. Clamping before the addition
  // keeps INT_MAX from overflowing and brings anything below -1 to 0.
  g_config.run_ahead = std::clamp(g_config.run_ahead, -1, INT_MAX - 1) + 1;
  g_config_dirty = true;
  snes_runahead_set_frames(g_config.run_ahead);
}

void Perform(KeyCommand command) {
  using enum KeyCommand;
  // A slot command is finished by these two lines and then meets only the default case. The
  // results can be dropped, because both functions report their own failures.
  if (const auto slot = SlotOfCommand(command, kLoad)) LoadStateSlot(*slot);
  if (const auto slot = SlotOfCommand(command, kSave)) SaveStateSlot(*slot);
  switch (command) {
    case kFullscreen: ChooseFullscreen(!WindowIsFullscreen()); break;
    case kReset: ConsoleReset(); break;
    case kPause: TogglePause(false); break;
    case kPauseDimmed: TogglePause(true); break;
    case kWindowBigger: ChangeWindowScale(+1); break;
    case kWindowSmaller: ChangeWindowScale(-1); break;
    case kDisplayPerf: ToggleFrameRateDisplay(); break;
    // Every frame is drawn by the span renderer already, so there is only the answer to give.
    case kToggleRenderer: std::printf("New renderer = %x\n", 1); break;
    case kToggleWidescreen:
      std::puts("Widescreen is a per-title presentation setting; see the launcher's Mods page.");
      break;
    case kVolumeUp: HandleVolumeAdjustment(+1); break;
    case kVolumeDown: HandleVolumeAdjustment(-1); break;
    case kSaveStateMenu: g_overlay_requests.savestate_menu = true; break;
    case kRewind: g_overlay_requests.rewind = true; break;
    // Copies the game's flag, so the command requests nothing in a game without this menu.
    case kSettingsMenu: g_overlay_requests.settings_menu = g_game->settings_menu; break;
    case kOpenLauncher: g_overlay_requests.launcher = g_game->in_game_launcher; break;
    case kScreenshot: RequestScreenshot(); break;
    case kToggleVSync: ToggleVSync(); break;
    case kToggleFrameBlend: ToggleFrameBlend(); break;
    case kToggleRunAhead: RaiseRunAhead(); break;
    default: break;
  }
}

}  // namespace

void HandleCommand(KeyCommand command, bool down) {
  if (const auto control = ControlOfCommand(command)) {
    // Releases have to arrive here too, or the button would stay held.
    SetKeyboardButton(control->seat, ControllerButtonOf(*control), down);
  } else if (command == KeyCommand::kTurbo) {
    g_host.turbo = down;
  } else if (down) {
    Perform(command);
  }
}

uint16_t ControllerButtonOf(const SeatControl& control) {
  // Indexed by `control`, so the order must follow the numbering of the controls: 0 is up, 4 is
  // select. The index must be below kControlsPerSeat.
  constexpr uint16_t kButtons[kControlsPerSeat] = {
      kJoypadUp, kJoypadDown, kJoypadLeft, kJoypadRight, kJoypadSelect, kJoypadStart,
      kJoypadA,  kJoypadB,    kJoypadX,    kJoypadY,     kJoypadL,      kJoypadR};
  return kButtons[control.control];
}

void ChooseFullscreen(bool fullscreen) {
  SetWindowFullscreen(fullscreen);
  g_config.fullscreen = fullscreen;
  g_config_dirty = true;
}

void ConsoleReset() {
  host_report_breadcrumb("console reset");
  RtlReset(kResetKeepBatteryRam);
  // After the reset, so that the game's after_reset hook finds the console already restarted.
  AfterStateLoad();
}

bool SaveStateSlot(int slot) {
  const bool saved = snes_savestate_menu_write_slot(slot);
  if (!saved) snes_savestate_menu_report_failed_save(slot);
  return saved;
}

bool LoadStateSlot(int slot) {
  const bool loaded = RtlSaveLoad(SaveLoadOp::kLoad, slot);
  if (!loaded) snes_savestate_menu_report_failed_load(slot);
  // Runs after a failed load too, so pacing restarts from the present either way.
  AfterStateLoad();
  return loaded;
}
