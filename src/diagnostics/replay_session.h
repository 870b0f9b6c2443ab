// Gameplay diagnostics: the host's side of recording a run, or of playing one back.
//
// Dormant unless the game's descriptor has a ReplaySessionInfo. The session decides whether and
// where to record, takes "--replay-diagnostic FILE" off the command line, and ends a recording in
// good order. What a recording holds, and reading one, are not its business; so a playback is
// opened but never finishes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct SnesReplayWriter;

// Every slot may stay empty.
struct ReplaySessionInfo {
  const char* short_name = nullptr;   // in messages and file names; default "snes"
  const char* env_prefix = nullptr;   // of _REPLAY_RECORD and _REPLAY_DIR; default "KORVANE"
  const char* folder_name = nullptr;  // under the temporary folder; default "Korvane"
  bool (*enabled)() = nullptr;        // decides when the record switch is unset
  const char* feature_id = nullptr;   // a mod feature that decides when nothing else does
};

void SnesReplaySessionRegister(const ReplaySessionInfo* info);

// Opens a playback, or else prepares a recording's folder. False: the command line is refused.
[[nodiscard]] bool SnesReplaySessionParseArgs(std::vector<std::string>& command_line);

bool SnesReplaySessionDiagnosticsEnabled();
bool SnesReplaySessionPlaying();
bool SnesReplaySessionFinished();
bool SnesReplaySessionFailed();

// For a game that records: what its files' paths start with (empty without a writable folder), the
// configuration file of the run, and where to hand in the open recording for the session to end.
const std::string& SnesReplaySessionStem();
const std::string& SnesReplaySessionConfigPath();
void SnesReplaySessionAdoptRecording(std::unique_ptr<SnesReplayWriter> writer);

// May be called again.
void SnesReplaySessionShutdown();

// 2 when a playback failed or did not finish, else `code`.
int SnesReplaySessionExitCode(int code);
