/*
 * Joins the playtest tools to the game's three entries. Initialization starts the profiler and the
 * RAM dump if their switches ask for them, then opens the session; the gap log, the recording and
 * the mark keys depend on that session, which s_on remembers. The per-frame entry records, follows
 * the keys and writes to disk now and then.
 */
#include "game/playtest/playtest.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "game/playtest/gaps.h"
#include "game/playtest/marks.h"
#include "game/playtest/profiler.h"
#include "game/playtest/recording.h"
#include "game/playtest/session.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "util/switches.h"

namespace playtest {
namespace {

constexpr int kFramesBetweenWrites = 1800;
constexpr size_t kLowRamSize = 0x2000;

// Frames are counted from 1 by calls, and both ends are included: 10 to 12 writes three blocks of
// 0x2000 bytes.
struct RamDump {
  int first = 0;
  int last = 0;
  int frames = 0;
  platform::File file;
};

bool s_on = false;
RamDump s_ram_dump;
// Empty at first, so the first frame logs its map whatever the number.
std::optional<uint16_t> s_last_map;
int s_last_write = 0;

// ZOR_RAMDUMP is "FIRST LAST PATH".
void StartRamDump() {
  const char* text = SwitchText("ZOR_RAMDUMP");
  int path_at = 0;
  // %n stores where the path begins and is not counted in the result, so 2 means success: "10 20
  // out.bin" gives 6.
  if (!text || sscanf(text, "%d %d %n", &s_ram_dump.first, &s_ram_dump.last, &path_at) != 2) return;
  s_ram_dump.file = platform::OpenFile(text + path_at, "w");
  if (!s_ram_dump.file)
    fprintf(stderr, "[zor-diag] cannot write the RAM dump %s\n", text + path_at);
}

void RamDumpFrame() {
  RamDump& dump = s_ram_dump;
  if (!dump.file || ++dump.frames < dump.first || dump.frames > dump.last) return;
  fwrite(g_ram, 1, kLowRamSize, dump.file.get());
  fflush(dump.file.get());
}

void LogMapChange(const Moment& now) {
  if (s_last_map == now.map) return;
  s_last_map = now.map;
  LogEvent(now, "MAP");
}

// What a crash would otherwise take with it.
void WriteEverything() {
  GapsWrite();
  FlushRecording();
}

}  // namespace
}  // namespace playtest

using namespace playtest;

void ZorPlaytestInitialize() {
  if (const char* path = SwitchText("ZOR_PROF")) StartProfiler(path);
  StartRamDump();
  s_on = OpenSession();
  if (!s_on) return;
  if (!SwitchSet("ZOR_DIAG_NOGAPS")) StartGapLog();
  StartRecording();
  fprintf(stderr, "[zor-diag] playtest logging on: %s\n", SessionFolder().c_str());
}

void ZorPlaytestBeforeFrame() {
  RamDumpFrame();
  NoteFrameTime();
  if (!s_on) return;

  const Moment now = CurrentMoment();
  WriteSessionHeaderOnce();
  RecordFrame(now);
  LogMapChange(now);
  if (FollowMarkKeys(now)) WriteEverything();
  // A frame number that has gone back also causes a write; waiting for it to pass the old mark
  // could take far longer than the interval.
  if (now.frame < s_last_write || now.frame - s_last_write >= kFramesBetweenWrites) {
    s_last_write = now.frame;
    WriteEverything();
  }
}

void ZorPlaytestAfterDraw() {
  if (s_on) FollowPicture();
}
