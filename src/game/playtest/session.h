// A playtest session: its folder, its id, and the log of what happened in it.
//
// Throughout the tooling, a file that cannot be written is skipped and the game goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace playtest {

// When and where the player is.
struct Moment {
  int frame = 0;  // frames completed
  uint16_t map = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};
Moment CurrentMoment();

// False when the tooling is not switched on, or when its folder takes no files, which it says.
[[nodiscard]] bool OpenSession();

// The start time in seconds, as the session's file names carry it; a later second where another
// session in the folder has that one.
const char* SessionId();
const std::string& SessionFolder();
std::string SessionPath(std::string_view name);

// Called at the first frame: by then the host has settled which battery save the run starts from.
void WriteSessionHeaderOnce();

// Each writes one line, and flushes it.
void Log(const std::string& line);
void LogEvent(const Moment& moment, const char* event, const std::string& files = {});

void SaveSessionState(const std::string& name);

}  // namespace playtest
