/*
 * Takes the program from its command line to a machine that is ready to run. The stages share one
 * Launch, which gathers the arguments, the catalog, the resolved cartridge and its image, while
 * settings and devices live in g_config and g_host. Their order matters: the working directory is
 * settled before relative paths to settings and saves are used, the cartridge is resolved before
 * the mod plan is committed, and saves are restored once the machine and its devices exist. A
 * stage that cannot go on returns an exit code or calls Die.
 */
#include "host/startup.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED  // The game's main() starts the host; SDL only hears that it may begin.
#include <SDL3/SDL_main.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "achievements/achievements.h"
#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/coverage_bundle.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/host_report.h"
#include "diagnostics/replay_session.h"
#include "diagnostics/testers/oracle.h"
#include "execution/coverage/coverage.h"
#include "execution/program/program_sources.h"
#include "host/audio_device.h"
#include "host/config/command_map.h"
#include "host/config/config.h"
#include "host/content_preparation.h"
#include "host/directories.h"
#include "host/fatal.h"
#include "host/field.h"
#include "host/host_state.h"
#include "host/input/input.h"
#include "host/overlay/frame_overlays.h"
#include "host/overlay/host_settings.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/self_test.h"
#include "host/window.h"
#include "machine/beam/apu_clock.h"
#include "machine/cart/cart.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "machine/console/spc_player.h"
#include "machine/frame/frame_driver.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/runahead.h"
#include "machine/snapshot/saves.h"
#include "machine/snapshot/snapshot.h"
#include "mods/mod_runtime.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ppu/line_job.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr char kModsFolder[] = "mods/preloaded";
constexpr uint32_t kUtf8CodePage = 65001;
// The largest size that a signed 32-bit integer can hold.
constexpr size_t kMaxImageSize = 0x7FFFFFFF;

// The buffers are static because the streams keep using them after this function has returned.
// Full buffering applies to stderr as well, so a message that must be seen at once needs a flush.
void BufferStandardStreams() {
  static char out_buffer[4096], error_buffer[4096];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
}

ConfigTraits TraitsOf(const GameHost& game) {
  return {.pad_seats = game.pad_seats,
          .input_actions = game.input_action_count,
          .widescreen = game.widescreen,
          .state_menu_defaults = game.state_menu_defaults,
          .state_menu_pad_binding = game.state_menu_pad_binding,
          .in_game_launcher = game.in_game_launcher,
          .settings_menu = game.settings_menu,
          .host_rewind_settings = game.host_rewind_settings,
          .default_config_ini = game.default_config_ini};
}

// An explicit save_root wins, then the folder of sram_path, then "saves". The substr cuts the
// separator that ends the folder, so "saves/x/" becomes "saves/x".
std::string SaveRootOf(const GameHost& game) {
  if (HasText(game.save_root)) return game.save_root;
  const std::string folder = ReplaceFilenameWithNewPath(TextOr(game.sram_path, ""), "");
  return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : "saves";
}

// A playback must neither start from the player's saves nor overwrite them.
void SetSavesApartForPlayback() {
  // With autosave off, RestoreProgress skips ResumeAutosave, so the playback does not begin from
  // the player's last exit.
  ConfigOverrideForRun([](Config& config) { config.autosave = false; });
  // The rest of the path is kept behind the new prefix: "saves/x" becomes "replay-saves/x". A root
  // that does not begin with "saves" gives plain "replay-saves".
  const std::string suffix(SkipPrefix(RtlSaveBaseRoot(), "saves").value_or(""));
  if (!RtlSetSaveContextRoot("replay-saves" + suffix)) Die("Invalid replay save folder");
}

// A bad value is replaced by a default, not moved to the nearest limit: 96000 Hz becomes 44100,
// not 48000. The buffer size must be a power of two, so 0 and 1000 both become 2048 while 512
// stays.
void ValidateAudioSettings() {
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels != 1 && g_config.audio_channels != 2) g_config.audio_channels = 2;
  if (!std::has_single_bit(static_cast<unsigned>(g_config.audio_samples)))
    g_config.audio_samples = 2048;
}

void InitializeMods(const HostArgs& args) {
  // With --config and no --data-dir, AnchorDirectory leaves the working directory as it was, so
  // the mods folder is taken relative to it here.
  const bool in_working_directory = args.data_dir.empty() && !args.config.empty();
  const std::string root = in_working_directory ? kModsFolder : korvane_data_path(kModsFolder);
  // The installed mods are named as a second root only when a data directory is in use, and before
  // the runtime initializes.
  if (const auto shipped = korvane_install_dir_path(kModsFolder); shipped && korvane_data_dir())
    snes_mod_runtime_set_shipped_root_c(shipped->c_str());
  g_host.mods_ready = snes_mod_runtime_initialize_c(root.c_str(), g_game->target_id,
                                                    TextOr(g_game->rom_sha256, ""));
  if (!g_host.mods_ready)
    fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
}

// The list ends with a null pointer. Mods that failed to initialize end the run here, even though
// InitializeMods by itself only prints a warning.
void RequireMods(const char* const* ids) {
  if (!g_host.mods_ready)
    Die(Format("Unable to start Mods: %s", snes_mod_runtime_last_error_c()).c_str());
  for (; *ids; ++ids) {
    if (snes_mod_runtime_have_package_c(*ids, nullptr, nullptr, 0) == 1) continue;
    Die("Required mod files are missing. Extract the complete download into a new folder and try "
        "again. Keep your existing saves and settings.");
  }
}

bool PromptsAllowed(const HostArgs& args) {
  // Asking for the launcher lifts the ban that a script brings, but not the others: a paused
  // start, a frame dump or an unwatched run still gets no prompts.
  const bool scripted = !args.script.empty() && !args.launcher;
  return !args.paused && !scripted && args.framedump.empty() && !NobodyIsWatching();
}

bool CommitModPlan(const ResolvedRom& rom) {
  // The manager insists on the expected image, which only matters when it has something to apply.
  const bool plain_run = !rom.verified && !snes_mod_runtime_any_package_feature_enabled_c();
  // An unverified cartridge still passes its path when a package feature is enabled. If the
  // runtime then refuses the plan, ResolveCartridge ends the run.
  if (snes_mod_runtime_commit_c(plain_run ? "" : rom.path.c_str())) return true;
  fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
  return false;
}

// Only warns; the port is not stored here. Base 0 accepts hexadecimal as well, so 0x1F90 is read
// as 8080, and an empty value reads as 0 and is caught by the range check.
void CheckDebugPort() {
  const char* text = SwitchText("KORVANE_DEBUG_PORT");
  if (!text) return;
  char* end = nullptr;
  const int64_t port = std::strtoll(text, &end, 0);
  if (*end != '\0' || port < 1 || port > 65535)
    fprintf(stderr, "[main] Ignoring invalid KORVANE_DEBUG_PORT='%s'\n", text);
}

// A scripted run on a video driver that shows nothing need not present, nor be paced.
void NoteUnseenRun(const HostArgs& args) {
  const bool scripted =
      !args.input_script.empty() || !args.script.empty() || args.exit_at_frame >= 0;
  // A headless capture leaves here, as does a run that somebody can watch or that has no script,
  // so none of them gets the hint or the flag below.
  if (g_host.headless || !scripted || !NobodyIsWatching()) return;
  if (!g_host.unpaced && !g_config.disable_frame_delay) {
    fputs(
        "[pacing] this headless scripted run is paced to real time. For tests and gates pass "
        "--unpaced (or DisableFrameDelay = 1): same results, several times faster. See korvane "
        "docs/HEADLESS_GATES.md.\n",
        stderr);
  }
  // Set for paced and unpaced runs alike. KORVANE_HEADLESS_PRESENT clears it.
  g_host.present_unseen = !SwitchOn("KORVANE_HEADLESS_PRESENT");
}

// The game's hook runs between the two host calls, so settings that it registers come after the
// host's main ones and before the tail.
void RegisterSettings() {
  if (g_game->settings_menu) RegisterHostSettings();
  if (g_game->machine_ready) g_game->machine_ready();
  if (g_game->settings_menu) RegisterHostTailSettings();
}

void StartMusicPlayer() {
  g_spc_player = g_game->spc_player ? g_game->spc_player() : nullptr;
  if (!g_spc_player) return;
  g_spc_player->initialize(g_spc_player);
  host_report_breadcrumb("SPC player initialized");
}

// A capture opens no device and ignores enable_audio, since its sound is mixed frame by frame at
// the capture's own rate. Sound that is switched off counts as success; only a device that fails
// to open stops OpenDevices.
bool StartAudio() {
  if (g_host.headless) {
    RtlSetAudioOutputRate(HeadlessCapture_AudioRate());
    host_report_breadcrumb("capture mode: audio mixed per frame at %d Hz",
                           HeadlessCapture_AudioRate());
    return true;
  }
  if (g_config.enable_audio) return OpenAudioDevice(g_config.audio_freq);
  host_report_breadcrumb("audio disabled in config");
  return true;
}

// A write cut off by a kill leaves its temporary file behind. Another copy of the program that is
// still running may be writing its own, which are left alone.
void SweepInterruptedWrites() {
  std::vector<std::string> folders = {".", "saves", RtlSaveBaseRoot(), RtlSaveRoot()};
  // Several of these are often the same folder. unique drops equal neighbours only, so without the
  // sort a folder could be swept twice.
  std::ranges::sort(folders);
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) {
    if (const int removed = recomp_atomic_file_sweep(folder))
      fprintf(stderr, "[saves] removed %d temporary file(s) that ended runs left in %s\n", removed,
              folder.c_str());
  }
}

// The autosave is taken at exit, so a run that ended without one (a crash, a kill, a power cut)
// leaves the state of the exit before it, while the battery file holds what the game saved since.
// The state's battery RAM would take the place of those saves, and the next write would put it
// over them; so battery RAM stays as the file has it, and the game goes on from the state.
void ResumeAutosave(bool battery_read) {
  // This has to be a copy made before the load, because loading the state replaces the battery
  // RAM.
  const std::vector<uint8_t> as_read(RtlBatteryRam().begin(), RtlBatteryRam().end());
  // An empty path switches the comparison off. That is the case when no battery file was read or
  // the cartridge has no battery RAM.
  const std::string battery = battery_read && !as_read.empty() ? RtlSramFilePath() : "";
  const bool saved_since =
      !battery.empty() && platform::WrittenAfter(battery, RtlSaveSlotPath(kAutosaveSlot));
  (void)RtlSaveLoad(SaveLoadOp::kLoad, kAutosaveSlot);  // There is none before the first exit.
  // When the state holds the same bytes as the file, there is nothing to put back and no message
  // is due.
  if (saved_since && !std::ranges::equal(RtlBatteryRam(), as_read)) {
    RtlPutBatteryRam(as_read);
    fprintf(stderr, "[saves] %s was written after the autosave: the game's saves in it are kept\n",
            battery.c_str());
    host_report_breadcrumb("autosave older than %s: battery RAM kept", battery.c_str());
  }
  AfterStateLoad();
}

// Says why, on standard error and in the breadcrumb, when the state was not loaded.
bool LoadStateFile(const char* what, const std::string& path, const char* failed) {
  // The result is true only after the state is in and AfterStateLoad has run, which is what lets
  // RestoreProgress delete a resume state on success.
  const SnapshotRefusal why = RtlLoadSnapshotFile(path);
  if (why == SnapshotRefusal::kNone) {
    AfterStateLoad();
    host_report_breadcrumb("%s loaded: %s", what, path.c_str());
    return true;
  }
  fprintf(stderr, "[saves] %s %s was not loaded: %s\n", what, path.c_str(),
          SnapshotRefusalText(why));
  host_report_breadcrumb("%s %s: %s (%s)", what, failed, path.c_str(), SnapshotRefusalText(why));
  return false;
}

void StartAchievements(const std::string& rom_path) {
  // Both the setting and a stored token are needed. Without either, the client is not initialized
  // and the cartridge is not identified for it.
  SnesRa_SetEnabled(g_config.retro_achievements && SnesRa_HasToken());
  if (!SnesRa_Enabled()) return;
  SnesRa_Init(g_host.window_title.c_str(), TextOr(g_game->version, "dev"));
  SnesRa_LoadGameFromFile(rom_path);
}

}  // namespace

// Runs first because later stages lean on what it sets: the traits carry the game's default
// configuration, and the title is used for the window and for achievements.
StageResult AdoptGame(Launch&) {
  snes_runahead_set_supported(!g_game->no_runahead);
  ConfigSetTraits(TraitsOf(*g_game));
  g_host.window_title = HasText(g_game->window_title)
                            ? g_game->window_title
                            : Format("%s (Recompiled)", g_game->display_name);
  // Zero in the game's description means that the host's own value stays, here and for the two
  // frame sizes.
  if (g_game->simulation_hz > 0) g_host.simulation_hz = g_game->simulation_hz;
  if (g_game->frame_width > 0) g_host.frame_width = g_game->frame_width;
  if (g_game->frame_height > 0) g_host.frame_height = g_game->frame_height;

  InstallCrashHooks();
  BufferStandardStreams();
  host_report_init(g_game->display_name, TextOr(g_game->version, "dev"));
  return kContinue;
}

StageResult ParseCommandLine(Launch& launch) {
  if (g_game->replay_session) {
    // The replay session is registered and reads its options before the host parses the same
    // command line. Later stages ask it whether a recording is being played.
    SnesReplaySessionRegister(g_game->replay_session);
    if (!SnesReplaySessionParseArgs(launch.command_line)) return kExitBadUsage;
  }
  HostArgs& args = launch.args;
  if (!korvane_host_args_parse(launch.command_line, args)) return kExitBadUsage;
  // Help is answered before the check for unknown options, and it ends the run as a success.
  if (args.help) {
    korvane_host_args_usage(launch.command_line[0]);
    return kExitSuccess;
  }
  if (!korvane_host_args_reject_unknown(launch.command_line)) return kExitBadUsage;

  snes_beam_frame_driver_set_native_pace_replay(!args.input_script.empty() ||
                                                SnesReplaySessionPlaying());
  g_host.unpaced = args.unpaced;
  g_host.paused = args.paused;
  // The result only tells whether the run is headless. A capture that could not be set up is
  // reported by HeadlessCapture_Failed, so that is asked separately.
  g_host.headless = HeadlessCapture_Configure(&args);
  if (HeadlessCapture_Failed()) return kExitScriptedRunFailed;
  return kContinue;
}

// There are three cases. With --data-dir, a failed switch ends the run, since the user named the
// folder. With neither option, a failed anchor falls back to SwitchDirectory. With --config alone,
// the working directory is left untouched.
StageResult AnchorDirectory(Launch& launch) {
  const HostArgs& args = launch.args;
  const std::string& program = launch.command_line[0];
  if (!args.data_dir.empty()) {
    if (!korvane_anchor_to_exe_dir()) {
      fprintf(stderr, "--data-dir: could not switch to '%s'\n", args.data_dir.c_str());
      return kExitFailure;
    }
    // A configuration named on the command line needs no config.ini here, but the key bindings are
    // seeded in both cases.
    if (args.config.empty()) {
      SeedFromInstall("config.ini");
      EnsureConfigIniNextToExe(program, DefaultConfigIni());
    }
    SeedFromInstall("keybinds.ini");
    host_report_breadcrumb("config dir anchored: %s (--data-dir)", args.data_dir.c_str());
  } else if (args.config.empty()) {
    const bool anchored = korvane_anchor_to_exe_dir();
    if (!anchored) SwitchDirectory();
    EnsureConfigIniNextToExe(program, DefaultConfigIni());
    host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                           TextOr(platform::WorkingFolder().c_str(), "(unknown)"),
                           anchored ? "ok" : "declined");
  }
  return kContinue;
}

StageResult ReadConfiguration(Launch& launch) {
  LoadConfiguration(launch.args.config);
  if (!RtlSetSaveBaseRoot(SaveRootOf(*g_game))) Die("Invalid application save folder");
  // This follows RtlSetSaveBaseRoot because the replay folder is derived from the base root set
  // there.
  if (SnesReplaySessionPlaying()) SetSavesApartForPlayback();
  // The game's hook comes before the clamp and ValidateAudioSettings, so values that it changes
  // are checked as well.
  if (g_game->after_config) g_game->after_config();
  g_config.volume = std::clamp(g_config.volume, 0, 100);
  SetAudioVolume(g_config.volume);
  if (HostGetenv("KEYMAP_DUMP")) PrintKeyMap();
  ConfigWriteMigrations();
  // Written before ValidateAudioSettings, so the report shows the frequency and buffer size as
  // they were read, not as they were corrected.
  host_report_breadcrumb(
      "config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
      static_cast<int>(g_config.output_method), g_config.new_renderer, g_config.window_scale,
      g_config.fullscreen, g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);
  if (const uint32_t page = platform::ProcessCodePage(); page != kUtf8CodePage) {
    host_report_breadcrumb(
        "windows: process code page is %u, not UTF-8; paths with non-ASCII characters may fail",
        page);
  }
  ValidateAudioSettings();
  ConfigurePadGestures();
  tier2_capture_configure(g_config.coverage_capture, launch.args.coverage_capture);
  return kContinue;
}

StageResult StartMods(Launch& launch) {
  // The catalog is a span and owns nothing: its entries must outlive this stage, because
  // ResolveCartridge reads them again.
  launch.catalog = HostBuildRomCatalog(*g_game);
  snes_mod_runtime_set_rom_catalog_c(launch.catalog.data(),
                                     static_cast<int>(launch.catalog.size()));
  if (HasText(g_game->target_id)) InitializeMods(launch.args);
  if (g_game->required_mods) RequireMods(g_game->required_mods);
  return kContinue;
}

StageResult ResolveCartridge(Launch& launch) {
  const HostArgs& args = launch.args;
  if (g_game->before_rom) g_game->before_rom();
  const std::string named = args.rom.empty() ? FindRomBesideExe(*g_game) : args.rom;
  // Set before the cartridge is resolved, since that is the step that may have to ask the user.
  korvane_launcher_set_interactive(PromptsAllowed(args));
  if (args.launcher) {
    fputs(
        "--launcher: this build has no built-in launcher (built without tessora-ui); starting the "
        "game\n",
        stderr);
  }

  const auto rom =
      korvane_launcher_resolve_rom_identity(named, ExpectedRom(*g_game, launch.catalog));
  if (!rom) {
    host_report_breadcrumb("exit: no usable ROM (%s)",
                           TextOr(named.c_str(), "none named or found"));
    // The usage text is shown only when no cartridge was named or found. A named one that cannot
    // be used gets just the breadcrumb here.
    if (named.empty()) {
      korvane_host_args_usage(
          launch.command_line[0],
          Format("\nYou must legally own a copy of %s.\n", g_game->display_name));
    }
    return kExitFailure;
  }
  launch.rom = *rom;
  host_report_breadcrumb("rom resolved: %s", rom->path.c_str());
  // The plan can be committed only now that the cartridge's path is known. BuildMachine later
  // activates its plugins and applies it to the loaded ROM.
  if (g_host.mods_ready && !CommitModPlan(*rom)) return kExitFailure;
  return kContinue;
}

StageResult StartSystem(Launch& launch) {
  CheckDebugPort();
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  PadPollerConfigure(g_host.headless);
  // With SDL_MAIN_HANDLED defined, SDL has not prepared main() itself, so this must come before
  // StartSdl calls SDL_Init.
  SDL_SetMainReady();
  if (!StartSdl()) return kExitFailure;
  PadPollerStart();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s",
                         TextOr(SDL_GetCurrentVideoDriver(), "(none)"),
                         TextOr(SDL_GetCurrentAudioDriver(), "(none)"));
  NoteUnseenRun(launch.args);
  keybinds_init_file(korvane_exe_dir_path("keybinds.ini").value_or(""));
  return kContinue;
}

StageResult LoadImage(Launch& launch) {
  const std::string& path = launch.rom.path;
  // An unreadable file and an empty one both end up as an empty image and stop the run.
  launch.image = ReadFileBytes(path).value_or(ByteArray());
  if (launch.image.empty()) Die("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", static_cast<unsigned>(launch.image.size()));

  // Preparation that does not go through ends the run with the success code, so a calling script
  // does not see an error.
  if (!SnesHostPrepareContent(g_game->prepare_content_title, path, g_game->prepare_content,
                              g_game->prepare_content_quiet))
    return kExitSuccess;
  if (g_game->rom_loaded) g_game->rom_loaded(launch.image);
  // rom_loaded has already seen the untouched image. The transform may replace it, so the size is
  // checked after the call; && and || keep that order.
  if (g_game->transform_rom && (!g_game->transform_rom(&launch.image, path.c_str()) ||
                                launch.image.empty() || launch.image.size() > kMaxImageSize))
    Die("Unable to prepare the selected cartridge content");
  return kContinue;
}

StageResult BuildMachine(Launch& launch) {
  // A function that supplies the game info takes precedence over the fixed pointer. Registration
  // comes first because rtl_game() is used further down.
  RtlRegisterGame(g_game->get_game_info ? g_game->get_game_info() : g_game->game_info);
  g_frame_oracle = aot_oracle_frame;
  msu1_set_rom_path(launch.rom.path);
  const Snes* snes = SnesInit(launch.image, launch.rom.path);
  host_report_breadcrumb("SnesInit: %s", snes ? "ok" : "FAILED");
  if (!snes) Die("unable to load rom");

  // Plugins are activated before the program sources are applied, and both wait for SnesInit,
  // which provides the cartridge whose ROM is passed on.
  if (g_host.mods_ready) snes_mod_runtime_activate_plugins_c();
  snes_program_sources_apply(nullptr, snes->cart->rom, snes->cart->rom_image_size,
                             "activated mod plan");
  // The bundle is started only if the game has the hook and the hook returns true.
  if (g_game->coverage_capture && g_game->coverage_capture() &&
      !SnesCoverageBundleStart(rtl_game().id, rtl_game().save_prefix))
    Die("Unable to create the coverage capture folder");
  RegisterSettings();
  // A game that rules out run-ahead gets 0 frames, whatever the configuration says.
  snes_runahead_set_frames(g_game->no_runahead ? 0 : g_config.run_ahead);
  snes_runahead_configure();
  return kContinue;
}

StageResult OpenDevices(Launch&) {
  if (!OpenWindow()) return kExitFailure;
  StartMusicPlayer();
  if (!StartAudio()) return kExitFailure;
  PpuSetPixelsRequested(true);
  PreparePpuFrame();
  OverlaySelftestPadAttach();
  OpenAllGamepads();
  return kContinue;
}

// Progress is laid down in layers: battery RAM, the autosave, the resume state, then the state
// named by --load-state. A later layer that loads replaces the earlier ones.
StageResult RestoreProgress(Launch& launch) {
  const HostArgs& args = launch.args;
  platform::MakeFolders("saves");
  SweepInterruptedWrites();
  // Also true for a new game, which has no file to be newer than the autosave.
  const bool battery_read = (!g_game->load_sram || g_game->load_sram()) && RtlReadSram();
  if (g_config.autosave) ResumeAutosave(battery_read);
  // The resume state serves once. It is removed only after it has loaded, so a refused one stays
  // on disk.
  if (!args.resume_state.empty() &&
      LoadStateFile("resume state", args.resume_state, "FAILED to load (kept)"))
    platform::RemoveFile(args.resume_state);
  // A player whose state is refused goes on from the earlier layers. A headless run fails instead,
  // because its results would come from the wrong starting point.
  if (!args.load_state.empty() && !LoadStateFile("load state", args.load_state, "FAILED to load") &&
      g_host.headless)
    return kExitScriptedRunFailed;
  return kContinue;
}

StageResult PrepareRun(Launch& launch) {
  const HostArgs& args = launch.args;
  if (HostGetenv("LUA_PORT")) {
    fputs("[lua] This build does not include local scripting control\n", stderr);
    return kExitFailure;
  }
  if (!args.script.empty() && !LoadScript(args.script)) return kExitScriptedRunFailed;
  // The port events feed nothing but the state dumps.
  audio_trace_keep_port_events(ScriptTakesDumps());
  if (!args.framedump.empty()) FrameDump_Init(args.framedump);

  // The configured values are handed over as defaults before snes_rewind_configure runs. Games
  // without host rewind settings skip this and keep the module's own.
  if (g_game->host_rewind_settings) {
    snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth,
                             g_config.rewind_interval);
  }
  snes_rewind_configure();
  RtlEnableExtendedFrameTiming();
  if (HostGetenvNumber("OSD_FPS", 0) != 0 || g_config.display_perf_in_title)
    snes_osd_set_fps_visible(true);
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  StartAchievements(launch.rom.path);
  return kContinue;
}
