/*
 * Decides at start-up whether the program's output goes to a console or to a new log file, and
 * reports the choice in a first line on standard error. The ini file gives the default, the
 * general switch overrides it, and the switch with the game's prefix has the last word. Opening a
 * log also clears out old ones in the same folder, so a run with a console prunes nothing. If no
 * log can be created beside the program or under the temporary folder, the run goes on without
 * one.
 */
#include "host/session_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/directories.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "util/ini.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kLogLifetime = std::chrono::days(7);

// The file beside the program hides the installed one completely: the second is looked at only
// when the first does not exist, and the two are not merged. An unreadable file counts as empty.
bool IniAsksForConsole() {
  std::string path = korvane_exe_dir_path("logging.ini").value_or("");
  if (!platform::Exists(path)) path = korvane_install_dir_path("logging.ini").value_or("");
  const std::string text = ReadWholeFile(path).value_or("");
  TextCursor cursor = text;
  bool in_section = false;
  while (const auto line = NextLineStripComments(cursor)) {
    if (line->starts_with('[')) in_section = StringEqualsNoCase(*line, "[Logging]");
    const auto entry = SplitKeyValue(*line);
    // The first Console key in the section decides. atoi makes 0 of a word, so "yes" means off.
    if (in_section && entry && StringEqualsNoCase(entry->key, "Console"))
      return std::atoi(std::string(entry->value).c_str()) != 0;
  }
  return false;
}

bool ConsoleWanted(const char* env_prefix) {
  const bool wanted = SwitchOn("KORVANE_LOG_CONSOLE", IniAsksForConsole());
  if (!HasText(env_prefix)) return wanted;
  return SwitchOn(Format("%s_LOG_CONSOLE", env_prefix).c_str(), wanted);
}

// The process that wrote a log; 0 for a name that this program would not have made.
uint32_t WriterOf(std::string_view name) {
  // Each # stands for a digit, and what follows the pattern must be digits too:
  // session-20250102-030405-4242.log gives 4242.
  constexpr std::string_view kPattern = "session-########-######-";
  constexpr std::string_view kSuffix = ".log";
  if (name.size() <= kPattern.size() + kSuffix.size() || !name.ends_with(kSuffix)) return 0;
  name.remove_suffix(kSuffix.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const bool is_digit = i >= kPattern.size() || kPattern[i] == '#';
    if (is_digit ? name[i] < '0' || name[i] > '9' : name[i] != kPattern[i]) return 0;
  }
  const int64_t id = ParseInteger(name.substr(kPattern.size())).value_or(0);
  return id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}

void PruneLogs(const std::string& folder) {
  for (const std::string& name : platform::ListFolder(folder)) {
    const uint32_t writer = WriterOf(name);
    const fs::path path = platform::ToPath(folder + "/" + name);
    std::error_code error;
    // symlink_status looks at the entry itself, so a link that bears a log's name is left alone.
    if (writer == 0 || !fs::is_regular_file(fs::symlink_status(path, error))) continue;
    const fs::file_time_type written = fs::last_write_time(path, error);
    // The process check spares the log of a long run that has printed nothing for a week.
    if (!error && fs::file_time_type::clock::now() - written > kLogLifetime &&
        !platform::ProcessIsRunning(writer))
      fs::remove(path, error);
  }
}

platform::File OpenLog(const std::string& folder) {
  if (!platform::MakeFolders(folder)) return nullptr;
  PruneLogs(folder);
  const std::tm now = platform::LocalTime(std::time(nullptr));
  return platform::CreateNewFile(
      Format("%s/session-%04d%02d%02d-%02d%02d%02d-%u.log", folder.c_str(), now.tm_year + 1900,
             now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
             platform::ProcessId()),
      platform::Access::kOwnerOnly);
}

void StartLog(const char* tag) {
  platform::File log = OpenLog(korvane_exe_dir_path("logs").value_or(""));
  if (!log) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error) log = OpenLog(platform::FromPath(temporary / tag / "logs"));
  }
  if (!log) return;
  platform::SendStreamsToLog(std::move(log));
  std::atexit(SnesDesktopFinishLogging);
}

}  // namespace

void SnesDesktopStartupLogging(const char* tag, const char* env_prefix) {
  const bool console = ConsoleWanted(env_prefix);
  console ? platform::ShowStreamsOnConsole() : StartLog(tag);
  fprintf(stderr, "[%s] session pid=%u; console=%s\n", tag, platform::ProcessId(),
          console ? "enabled" : "off");
  fflush(stderr);
}

void SnesDesktopFinishLogging() { platform::FinishStreamCopies(); }
