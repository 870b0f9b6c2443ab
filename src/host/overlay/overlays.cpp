#include "host/overlay/overlays.h"

#include <SDL3/SDL.h>

#include <utility>

#include "achievements/achievements.h"
#include "host/audio_device.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/input.h"
#include "host/overlay/frozen_screen.h"
#include "host/overlay/host_settings.h"
#include "host/overlay/osd.h"
#include "host/overlay/rewind_strip.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/self_test.h"
#include "host/overlay/settings_menu.h"
#include "host/overlay/settings_script.h"
#include "host/window.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/snapshot/rewind.h"

namespace {

constexpr uint32_t kPumpSleepMs = 8;

bool Take(bool& request) { return std::exchange(request, false); }

// The game stands still for as long as one of these exists.
class FrozenGame {
 public:
  FrozenGame(const char* name, const char* how_to_close) : name_(name) {
    host_report_breadcrumb("%s OPEN - guest frozen until it closes (%s)", name, how_to_close);
    g_overlay_requests.savestate_menu = false;  // Its pad binding may be another's gesture too.
    g_host.overlay_modal = true;
    RefreshGameCursor();
    SetAudioPaused(true);
  }

  ~FrozenGame() {
    g_host.overlay_modal = false;
    RefreshGameCursor();
    ResetAudioTimeline();
    SetAudioPaused(g_host.paused);
    WithholdHeldButtons();
    host_report_breadcrumb("%s CLOSED after %u pumps - guest resuming", name_, pumps_);
    AfterStateLoad();
  }

  FrozenGame(const FrozenGame&) = delete;
  FrozenGame& operator=(const FrozenGame&) = delete;

  // Takes the pending input. Key presses go to `key_down`; releases still end what they began.
  // False once the window has been closed.
  bool PumpOverlayEvents(void (*key_down)(const SDL_KeyboardEvent& key)) {
    for (SDL_Event event; SDL_PollEvent(&event);) {
      if (HandleCloseRequest(event) || HandleDeviceEvent(event)) continue;
      if (event.type == SDL_EVENT_KEY_DOWN) key_down(event.key);
      if (event.type == SDL_EVENT_KEY_UP) HandleInput(event.key);
      if (event.type == SDL_EVENT_QUIT) quit_ = true;
    }
    PadPollerLatch();
    PollLocalControls();
    SnesRa_Idle();
    return !quit_;
  }

  void Repaint(const std::string& dump_path = "") {
    PresentFrozenWithOverlay(dump_path);
    SDL_Delay(kPumpSleepMs);
    ++pumps_;
  }

  uint32_t pumps() const { return pumps_; }
  bool quit() const { return quit_; }

 private:
  const char* name_;
  uint32_t pumps_ = 0;
  bool quit_ = false;
};

// Such a key reaches the overlay as a controller button, and must not act twice.
bool IsControllerKey(const SDL_KeyboardEvent& key) {
  return g_config.source[0] == InputSource::kKeyboard && keybinds_player_uses(1, key.scancode);
}

// ---- The rewind strip

void RewindKeyDown(const SDL_KeyboardEvent& key) {
  if (key.key == SDLK_RETURN || key.key == SDLK_SPACE) snes_rewind_commit();
  if (key.key == SDLK_ESCAPE) snes_rewind_close();
  if (IsControllerKey(key)) return;
  if (key.key == SDLK_LEFT) snes_rewind_step(-1);
  if (key.key == SDLK_RIGHT) snes_rewind_step(+1);
}

// After a load or a reset that the main loop has not followed yet, the history is of a state that
// is gone, and the main loop drops it before the next frame.
bool OpenRewindIfRequested() {
  const bool gesture = PadGesturePressed(Gesture::kRewind);
  return (Take(g_overlay_requests.rewind) || gesture) &&
         g_host.state_generation == RtlStateGeneration() && snes_rewind_open();
}

OverlayOutcome RunRewindLoop() {
  FrozenGame frozen("rewind filmstrip", "pad B, or Escape; Left/Right scrub, A or Enter commits");
  RewindNavigation navigation(HeldButtons());
  while (snes_rewind_is_open() && frozen.PumpOverlayEvents(RewindKeyDown)) {
    OverlaySelftestPadTick(SelftestOverlay::kRewind, frozen.pumps());
    navigation.Poll(HeldButtons(), SDL_GetTicks());
    frozen.Repaint();
  }
  snes_rewind_close();
  // Any other load makes the main loop forget the history. What remains of it is still our past.
  g_host.state_generation = RtlStateGeneration();
  return frozen.quit() ? OverlayOutcome::kQuit : OverlayOutcome::kRan;
}

// ---- The settings menu

void SettingsKeyDown(const SDL_KeyboardEvent& key) {
  if (IsControllerKey(key)) return;
  // The key that opened the menu closes it, unless it already means "back".
  if (!key.repeat && key.key != SDLK_BACKSPACE && key.key != SDLK_ESCAPE &&
      FindCmdForSdlKey(key.key, key.mod) == KeyCommand::kSettingsMenu)
    return snes_settings_menu_close();
  snes_settings_menu_handle_key(key.key, key.repeat);
}

bool OpenSettingsIfRequested(uint32_t frame) {
  if (!g_game->settings_menu) return false;
  const bool gesture = PadGesturePressed(Gesture::kSettings);
  return (Take(g_overlay_requests.settings_menu) || gesture || SettingsOpeningDue(frame)) &&
         snes_settings_menu_open() > 0;
}

// False when the window was closed.
bool PumpSettingsMenu() {
  FrozenGame frozen("settings menu", "pad B, or Escape on the keyboard");
  while (snes_settings_menu_is_open() && frozen.PumpOverlayEvents(SettingsKeyDown)) {
    const SettingsScriptStep step = NextSettingsScriptStep(frozen.pumps());
    if (PadGesturePressed(Gesture::kSettings) || step.close) break;
    snes_settings_menu_poll_nav(HeldButtons() | step.buttons, SDL_GetTicks());
    if (snes_settings_menu_is_open()) frozen.Repaint(step.dump_path);
  }
  snes_settings_menu_close();
  if (snes_settings_menu_take_dirty()) {
    g_config_dirty = true;
    WriteConfigFile(g_active_config_file);
  }
  return !frozen.quit();
}

OverlayOutcome RunSettingsLoop() {
  const bool running = PumpSettingsMenu();
  const SettingsAction action = TakeSettingsAction();
  if (action == SettingsAction::kReset) ConsoleReset();
  return running && action != SettingsAction::kQuit ? OverlayOutcome::kRan
                                                    : OverlayOutcome::kQuitFromSettings;
}

// ---- The save-state menu

void SavestateKeyDown(const SDL_KeyboardEvent& key) {
  snes_savestate_menu_handle_key(key.key, key.repeat);
}

bool StateMenuPollOpen() {
  // A game that has a pad binding for the menu wants Select and R for itself.
  const bool chord =
      !g_game->state_menu_pad_binding && snes_savestate_menu_poll_chord(GuestButtons());
  return (Take(g_overlay_requests.savestate_menu) || chord) &&
         snes_savestate_menu_open(HeldButtons());
}

OverlayOutcome RunSavestateMenuLoop() {
  FrozenGame frozen("save-state browser", "pad B, or Escape/Backspace on the keyboard");
  while (snes_savestate_menu_is_open() && frozen.PumpOverlayEvents(SavestateKeyDown)) {
    OverlaySelftestPadTick(SelftestOverlay::kSavestateMenu, frozen.pumps());
    StateMenuPadPoll();
    if (Take(g_overlay_requests.savestate_menu)) break;
    snes_savestate_menu_poll_nav(HeldButtons(), SDL_GetTicks());
    frozen.Repaint();
  }
  snes_savestate_menu_close();
  return frozen.quit() ? OverlayOutcome::kQuit : OverlayOutcome::kRan;
}

bool AnswerLauncherRequest() {
  const bool gesture = PadGesturePressed(Gesture::kLauncher);
  if (!Take(g_overlay_requests.launcher) && !gesture) return false;
  host_report_breadcrumb("in-game launcher: this build has no launcher");
  snes_osd_push("Settings menu not included in this build", 3000);
  return true;
}

}  // namespace

bool OverlayRequestPending() {
  const OverlayRequests& requests = g_overlay_requests;
  return requests.savestate_menu || requests.rewind || requests.settings_menu || requests.launcher;
}

OverlayOutcome RunRequestedOverlay(uint32_t frame) {
  if (AnswerLauncherRequest()) return OverlayOutcome::kRan;
  if (OpenRewindIfRequested()) return RunRewindLoop();
  if (OpenSettingsIfRequested(frame)) return RunSettingsLoop();
  if (StateMenuPollOpen()) return RunSavestateMenuLoop();
  return OverlayOutcome::kNone;
}
