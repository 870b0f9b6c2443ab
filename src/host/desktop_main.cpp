// A run of the desktop host from end to end: start-up, the main loop, saving, and shutdown.
#include <SDL3/SDL_init.h>

#include <cstdio>
#include <string>
#include <vector>

#include "achievements/achievements.h"
#include "diagnostics/coverage_bundle.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/replay_session.h"
#include "host/audio_device.h"
#include "host/battery_watch.h"
#include "host/config/config.h"
#include "host/dialogs.h"
#include "host/fatal.h"
#include "host/game_host.h"
#include "host/host_state.h"
#include "host/input/input.h"
#include "host/main_loop.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/self_test.h"
#include "host/presentation.h"
#include "host/relaunch.h"
#include "host/session_log.h"
#include "host/startup.h"
#include "host/window.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/runahead.h"
#include "machine/snapshot/saves.h"
#include "platform/process.h"
#include "util/text.h"

namespace {

StageResult StartUp(Launch& launch) {
  for (const auto stage : {AdoptGame, ParseCommandLine, AnchorDirectory, ReadConfiguration,
                           StartMods, ResolveCartridge, StartSystem, LoadImage, BuildMachine,
                           OpenDevices, RestoreProgress, PrepareRun}) {
    if (const StageResult exit_code = stage(launch)) return exit_code;
  }
  return kContinue;
}

// Each step reports its own failure. False, after telling the player in a box when there is a
// window, when the autosave or the in-game saves are not on disk.
bool SaveProgress() {
  std::vector<std::string> lost;
  if (g_config.autosave && !snes_savestate_menu_write_slot(kAutosaveSlot))
    lost.push_back(Format("the autosave (%s)", RtlSaveSlotPath(kAutosaveSlot).c_str()));
  if (g_config_dirty) WriteConfigFile(g_active_config_file);
  if (g_game->shutdown) g_game->shutdown();
  if (!WriteBatteryRam())
    lost.push_back(Format("the game's own save (%s)", RtlSramFilePath().c_str()));
  if (lost.empty()) return true;

  std::string message = "Saving failed, so this session's progress is not on the disk:\n";
  for (const std::string& save : lost) {
    fprintf(stderr, "[saves] saving at exit FAILED: %s could not be written\n", save.c_str());
    message += "\n- " + save;
  }
  ShowErrorBox(
      "Saving failed",
      message + "\n\nThe disk may be full or read-only. What it held before is unchanged.");
  return false;
}

ExitCode Play() {
  SetFatalRescue([] { WriteBatteryRam(); });
  RunMainLoop(HeadlessCapture_ExitFrame());
  const bool saved = SaveProgress();
  SetFatalRescue(nullptr);
  ReportFrameOutputs();
  SnesCoverageBundleFinish(g_host.frame);
  if (g_game->replay_session)
    korvane_desktop_audio_diagnostics(SnesReplaySessionDiagnosticsEnabled(), nullptr, true);

  if (!saved) return kExitFailure;
  if (ScriptFailed() || HeadlessCapture_Failed()) return kExitScriptedRunFailed;
  return OverlaySelftestPadFailed() ? kExitPadSelftestFailed : kExitSuccess;
}

// Releases whatever start-up came as far as making.
void ShutDown() {
  constexpr int kMillisecondsForUnlocks = 3000;
  SnesRa_Quit(kMillisecondsForUnlocks);
  SnesReplaySessionShutdown();
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  CloseAudioDevice();
  CloseWindow();
  DestroyHdCapture();
  PadPollerStop();
  SDL_Quit();
}

ExitCode desktop_main(const GameHost* game, const CommandLine& command_line) {
  if (!game || !game->game_info || !game->display_name) {
    fputs("korvane_desktop_main: descriptor needs display_name and game_info\n", stderr);
    return kExitBadUsage;
  }
  g_game = game;
  Launch launch{command_line};
  const StageResult refused = StartUp(launch);
  if (refused) HeadlessCapture_Finish();
  const ExitCode exit_code = refused ? *refused : Play();
  ShutDown();
  return RelaunchIfRequested() ? exit_code : kExitFailure;
}

}  // namespace

int korvane_desktop_main(const GameHost* game, const std::vector<std::string>& command_line) {
  // Ahead of everything, so that the session log lands in the data folder.
  if (!korvane_host_args_apply_data_dir(command_line)) return kExitBadUsage;
  SnesDesktopStartupLogging("korvane", game ? game->env_prefix : nullptr);
  return SnesReplaySessionExitCode(desktop_main(game, command_line));
}

int korvane_desktop_main(const GameHost* game, int argc, char** argv) {
  return korvane_desktop_main(game, platform::CommandLineArguments(argc, argv));
}

void korvane_desktop_set_widescreen(bool enabled) {
  g_config.widescreen = enabled;
  WriteConfigFile(g_active_config_file);
}
