/*
 * Picks the folder for a session's files, claims an id there by creating a log that did not exist
 * before, and writes the log's lines. OpenSession has to succeed first: it fills s_session, from
 * which SessionId and SessionPath make the file names, and without an open log Log drops its
 * lines. WriteSessionHeaderOnce then records the build, keeps a copy of the battery save and
 * copies the setting files into the log. LogEvent turns a Moment into one line.
 */
#include "game/playtest/session.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "game/game.h"
#include "host/directories.h"
#include "machine/console/snes.h"
#include "machine/snapshot/saves.h"
#include "machine/snapshot/snapshot.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/ini.h"
#include "util/switches.h"
#include "util/text.h"

namespace playtest {
namespace {

constexpr uint32_t kMapNumber = 0x0C8E, kHeroX = 0x0C94, kHeroY = 0x0C96;
constexpr int kSessionsASecond = 100;

struct Session {
  std::string folder;
  std::time_t start = 0;
  std::string id;
  platform::File log;
  bool header_written = false;
};
Session s_session;

std::optional<std::string> ChooseFolder() {
  // The switch wins over the marker file, whose presence alone is enough. With neither,
  // OpenSession returns false without a message.
  if (const char* folder = SwitchText("ZOR_DIAG_DIR")) return folder;
  if (platform::IsFile(korvane_data_path("diagnostics/on.txt")))
    return korvane_data_path("diagnostics");
  return std::nullopt;
}

void LogBuild() {
  const std::string program = platform::ExecutablePath();
  const std::optional<uint64_t> size = platform::FileSize(program);
  const std::optional<std::time_t> written = platform::ModificationTime(program);
  // Without a size or a time the version stands alone. The hash below can fail by itself, and then
  // shows as a question mark.
  if (!size || !written) return Log(Format("# build %s", kGameHost.version));

  const std::tm utc = platform::UtcTime(*written);
  const std::optional<ByteArray> bytes = ReadFileBytes(program);
  Log(Format("# build %s, exe %s bytes, written %04d-%02d-%02d %02d:%02d:%02d UTC, md5 %s",
             kGameHost.version, std::to_string(*size).c_str(), utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
             bytes ? ToHex(Md5(*bytes)).c_str() : "?"));
}

// A replay from power-on begins with this copy: StartRecording names the same file in its script's
// header.
void KeepStartSram() {
  const std::string source = RtlSramFilePath();
  const std::string name = Format("start-%s.srm", SessionId());
  const std::optional<ByteArray> bytes = ReadFileBytes(source);
  if (bytes && platform::WriteWholeFile(SessionPath(name), *bytes)) {
    Log(Format("# start SRAM: %s (%zu bytes, %s at launch)", name.c_str(), bytes->size(),
               source.c_str()));
  } else {
    Log(Format("# start SRAM: none (no %s at launch)", source.c_str()));
  }
}

void HeaderFile(const char* name) {
  const std::optional<std::string> text = ReadWholeFile(korvane_data_path(name));
  if (!text) return Log(Format("# %s: none", name));
  TextCursor cursor = *text;
  while (const auto raw = NextLine(cursor)) {
    // Taking off the carriage return allows for files with Windows line endings. A line of spaces
    // becomes empty, and is skipped before line[0] is looked at.
    const std::string line(TrimRight(*raw, " \r"));
    if (!line.empty() && line[0] != '#' && line[0] != ';')
      Log(Format("# %s: %s", name, line.c_str()));
  }
}

}  // namespace

Moment CurrentMoment() {
  return {snes_frame_counter, LoadLe<uint16_t>(&g_ram[kMapNumber]),
          LoadLe<uint16_t>(&g_ram[kHeroX]), LoadLe<uint16_t>(&g_ram[kHeroY])};
}

bool OpenSession() {
  const std::optional<std::string> folder = ChooseFolder();
  if (!folder) return false;
  platform::MakeFolders(*folder);
  // SessionPath adds a slash of its own.
  s_session.folder = TrimRight(*folder, "/\\");
  s_session.start = std::time(nullptr);
  // A session that another one in the folder started within the same second takes the next id
  // that is free, rather than write over all that one's files.
  std::string log;
  // A start of 1000 tries the ids 1000 to 1099. A name that is taken leads to the next one;
  // another error, such as a folder that takes no files, would meet the later names too and ends
  // the search.
  for (int later = 0; later < kSessionsASecond && !s_session.log; ++later) {
    s_session.id = std::to_string(s_session.start + later);
    log = SessionPath(Format("session-%s.txt", SessionId()));
    s_session.log = platform::CreateNewFile(log);
    if (!s_session.log && errno != EEXIST) break;
  }
  if (!s_session.log)
    fprintf(stderr, "[zor-diag] cannot write %s; playtest logging is off\n", log.c_str());
  return s_session.log != nullptr;
}

const char* SessionId() { return s_session.id.c_str(); }
const std::string& SessionFolder() { return s_session.folder; }
std::string SessionPath(std::string_view name) {
  return s_session.folder + "/" + std::string(name);
}

void WriteSessionHeaderOnce() {
  // The flag is set before the first line is written, so a second call adds nothing.
  if (std::exchange(s_session.header_written, true)) return;
  Log(Format("# session %s, started %s", SessionId(),
             platform::FormatLocalTime("%Y-%m-%d %H:%M:%S", s_session.start).c_str()));
  LogBuild();
  KeepStartSram();
  for (const char* name : {"config.ini", "language.txt", "music.txt"}) HeaderFile(name);
  Log("# frame event map x y - [files] [#mark] (map $0C8E, x $0C94, y $0C96)");
}

void Log(const std::string& line) {
  if (!s_session.log) return;
  // The line is an argument and not the format, so a percent sign in a path or a setting prints as
  // it is.
  fprintf(s_session.log.get(), "%s\n", line.c_str());
  fflush(s_session.log.get());
}

// %02X sets a least width and cuts nothing off: an x of 0x1A0 prints as 1A0, a map of 5 as 05.
void LogEvent(const Moment& moment, const char* event, const std::string& files) {
  Log(Format("%d %s %02X %02X %02X 00%s%s", moment.frame, event, moment.map, moment.x, moment.y,
             files.empty() ? "" : " ", files.c_str()));
}

// A failure has been reported by the time it returns.
void SaveSessionState(const std::string& name) { (void)RtlSaveSnapshot(SessionPath(name)); }

}  // namespace playtest
