/*
 * Holds the state of the one replay session and decides between playing a file back, preparing to
 * record, and doing nothing. The game is registered first, because parsing the command line needs
 * its names and switches. Parsing then opens a playback or chooses the stem of the recording's
 * files; a game that records hands in its writer later. Shutdown ends and destroys the writer, and
 * a failure along the way stays in the state, where it stops further recording and, for a
 * playback, decides the exit code.
 */
#include "diagnostics/replay_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "diagnostics/replay_writer.h"
#include "host/directories.h"
#include "mods/mod_runtime.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr size_t kLongestStem = 1199;
constexpr int kExitPlaybackFailed = 2;

// kUnset differs from kOff: it leaves the decision to the game or to the mod feature.
enum class RecordSwitch { kOff, kOn, kUnset };

struct Session {
  // Borrowed, not copied, so the registered info must stay alive as long as the session uses it.
  const ReplaySessionInfo* game = nullptr;
  std::optional<RecordSwitch> record_switch;  // read when first needed
  // The feature whose callbacks are in place, remembered so that registering the same game again
  // does not add them twice.
  std::string registered_feature;
  bool feature_recording = false;

  bool playing = false;
  bool finished = false;
  bool failed = false;
  std::string path;  // of the playback
  platform::File stream;

  std::string stem;
  std::string config_path = "config.ini";
  // True while the writer still needs its end record.
  bool recording = false;
  std::unique_ptr<SnesReplayWriter> writer;
};
Session s_session;

const char* ShortName() {
  return TextOr(s_session.game ? s_session.game->short_name : nullptr, "snes");
}

// Reads the game's prefix without a check, so a game must be registered. With the default prefix,
// "DIR" gives "KORVANE_REPLAY_DIR".
std::string SwitchName(const char* suffix) {
  return Format("%s_REPLAY_%s", TextOr(s_session.game->env_prefix, "KORVANE"), suffix);
}

RecordSwitch ReadRecordSwitch() {
  if (!s_session.record_switch) {
    const char* text = SwitchText(SwitchName("RECORD").c_str());
    // Just the first character counts: "0" is off, "1" and "yes" are on.
    s_session.record_switch = !text          ? RecordSwitch::kUnset
                              : *text == '0' ? RecordSwitch::kOff
                                             : RecordSwitch::kOn;
  }
  return *s_session.record_switch;
}

void recording_reset() { s_session.feature_recording = false; }
void recording_activate() { s_session.feature_recording = true; }

void CloseFiles() {
  // The flag is cleared before the writer is ended, so a second call, for example from Fail() and
  // then from shutdown, does not end it twice.
  if (std::exchange(s_session.recording, false) && !SnesReplayWriterEnd(s_session.writer.get()))
    s_session.failed = true;
  if (s_session.stream && !platform::Close(std::move(s_session.stream))) s_session.failed = true;
}

// Returns false in every case, so that a caller can report, clean up and refuse in one return
// statement.
bool Fail(const char* message) {
  fprintf(stderr, "[%s-replay] %s: %s\n", ShortName(),
          TextOr(s_session.path.c_str(), "(no segment)"), message);
  s_session.failed = true;
  CloseFiles();
  fflush(stderr);
  return false;
}

void NoteConfigPath(const std::string& argument) {
  if (const std::optional<std::string> path = korvane_abspath(argument)) {
    s_session.config_path = *path;
  } else {
    fprintf(stderr, "[%s-replay] cannot resolve configuration path %s\n", ShortName(),
            argument.c_str());
  }
}

bool OpenPlayback(const std::string& argument) {
  // Comes before the flags are reset: ending an earlier session may set `failed`, which must not
  // count against the new playback.
  SnesReplaySessionShutdown();
  // Set before anything can go wrong, so that a playback that fails to open still makes the exit
  // code 2.
  s_session.playing = true;
  s_session.failed = s_session.finished = false;
  if (!s_session.game) return Fail("this build has no Gameplay Diagnostics replay");
  const std::optional<std::string> path = korvane_abspath(argument);
  if (argument.empty() || !path) return Fail("invalid replay path");
  s_session.path = *path;
  s_session.stream = platform::OpenFile(*path, "r");
  return s_session.stream || Fail("cannot open replay");
}

// Looks at the command line after all of it has been parsed, so the order of the switches makes no
// difference.
bool PlaybackAllows(const std::vector<std::string>& command_line) {
  const auto steers = [](const std::string& word) {
    return word == "--resume-state" || word == "--script";
  };
  if (std::ranges::none_of(command_line, steers)) return true;
  fputs("Replay playback cannot be combined with --resume-state or --script.\n", stderr);
  SnesReplaySessionShutdown();
  return false;
}

// The folder's full path, once a file has been made in it.
std::optional<std::string> open_directory(const std::string& folder) {
  const std::optional<std::string> path = korvane_abspath(folder);
  if (!path || !platform::MakeFolders(*path)) return std::nullopt;
  // The process number in the name keeps two running instances from removing each other's probe.
  const std::string probe =
      Format("%s/.%s-replay-%u", path->c_str(), ShortName(), platform::ProcessId());
  const bool writable = platform::WriteWholeFile(probe, {});
  platform::RemoveFile(probe);
  return writable ? path : std::nullopt;
}

std::optional<std::string> ChooseRecordingFolder() {
  // A folder chosen by the switch is final: if it is not writable there is no recording, and the
  // fallbacks below are not tried.
  if (const char* chosen = SwitchText(SwitchName("DIR").c_str())) return open_directory(chosen);
  if (const std::optional<std::string> logs = korvane_exe_dir_path("logs"))
    if (const std::optional<std::string> folder = open_directory(*logs)) return folder;
  // TEMP is preferred, then TMPDIR, then the working folder.
  const char* temporary = TextOr(SwitchText("TEMP"), TextOr(SwitchText("TMPDIR"), "."));
  return open_directory(
      Format("%s/%s/logs", temporary, TextOr(s_session.game->folder_name, "Korvane")));
}

void PrepareRecording() {
  // A switch that is unset still prepares a stem, because the game or a mod feature may turn
  // recording on later. The check of the stem makes this happen once, and with it the registration
  // at exit.
  if (!s_session.game || ReadRecordSwitch() == RecordSwitch::kOff || !s_session.stem.empty())
    return;
  const std::optional<std::string> folder = ChooseRecordingFolder();
  if (!folder) return;
  const std::string now = platform::FormatLocalTime("%Y%m%d-%H%M%S", std::time(nullptr));
  const std::string stem = Format("%s/%s-replay-%s-%u", folder->c_str(), ShortName(),
                                  TextOr(now.c_str(), "session"), platform::ProcessId());
  // A stem that is too long is given up, not cut, as a cut would lose the time and process number
  // that make it unique.
  if (stem.size() > kLongestStem) return;
  s_session.stem = stem;
  // Registered while the program runs, after s_session was constructed, so the handler runs before
  // s_session is destroyed.
  std::atexit(SnesReplaySessionShutdown);
}

}  // namespace

void SnesReplaySessionRegister(const ReplaySessionInfo* info) {
  s_session.game = info;
  // The switch's name depends on the game's prefix, so an answer read for the previous game no
  // longer holds.
  s_session.record_switch.reset();
  if (!info || !info->feature_id || s_session.registered_feature == info->feature_id) return;
  // The plugin is registered only if the reset callback was, since without the reset nothing would
  // clear the recording flag. After a failure the id is not stored, and a later registration tries
  // again.
  if (snes_mod_register_reset_callback(recording_reset) &&
      snes_mod_register_presentation_plugin(info->feature_id, recording_activate)) {
    s_session.registered_feature = info->feature_id;
  } else {
    fputs("[replay] unable to register Gameplay Diagnostics feature\n", stderr);
    s_session.feature_recording = false;
  }
}

bool SnesReplaySessionParseArgs(std::vector<std::string>& command_line) {
  for (size_t i = 1; i < command_line.size();) {
    const bool has_value = i + 1 < command_line.size();
    if (command_line[i] == "--replay-diagnostic") {
      if (!has_value || !OpenPlayback(command_line[i + 1])) return false;
      // The index stays where it is, because the erased pair's successor has moved into its place.
      command_line.erase(command_line.begin() + i, command_line.begin() + i + 2);
      continue;
    }
    // The pair stays on the command line for others to read. Stepping over the value keeps a path
    // from being taken for a switch.
    if (command_line[i] == "--config" && has_value) NoteConfigPath(command_line[++i]);
    ++i;
  }
  if (s_session.playing) return PlaybackAllows(command_line);
  PrepareRecording();
  return true;
}

// The first source with an opinion wins: the record switch, then the game's callback, then the mod
// feature. A playback or an earlier failure rules recording out before any of them is asked.
bool SnesReplaySessionDiagnosticsEnabled() {
  if (s_session.playing || s_session.failed || !s_session.game) return false;
  if (ReadRecordSwitch() != RecordSwitch::kUnset) return ReadRecordSwitch() == RecordSwitch::kOn;
  if (s_session.game->enabled) return s_session.game->enabled();
  return s_session.game->feature_id && s_session.feature_recording;
}

bool SnesReplaySessionPlaying() { return s_session.playing; }
bool SnesReplaySessionFinished() { return s_session.finished; }
bool SnesReplaySessionFailed() { return s_session.failed; }

const std::string& SnesReplaySessionStem() { return s_session.stem; }
const std::string& SnesReplaySessionConfigPath() { return s_session.config_path; }

void SnesReplaySessionAdoptRecording(std::unique_ptr<SnesReplayWriter> writer) {
  s_session.writer = std::move(writer);
  s_session.recording = true;
}

void SnesReplaySessionShutdown() {
  // The end record must be queued before the writer is destroyed, which stops its thread. Moving
  // the writer out leaves null behind, so calling this again finds nothing to do.
  CloseFiles();
  if (const char* error = SnesReplayWriterDestroy(std::move(s_session.writer))) {
    fprintf(stderr, "[%s-replay] %s; capture stopped\n", ShortName(), error);
    s_session.failed = true;
  }
}

int SnesReplaySessionExitCode(int code) {
  // A playback that opened but did not reach its end counts as bad even when `code` is 0.
  const bool played_badly = s_session.playing && (s_session.failed || !s_session.finished);
  return played_badly ? kExitPlaybackFailed : code;
}
