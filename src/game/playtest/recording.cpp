/*
 * Once per frame RecordFrame passes the moment to InputsRecord, which writes button changes to a
 * script for the whole session and to one for the current segment, and then to HashesAndChecks,
 * which writes a RAM hash and, at longer intervals, a save state. The files and counters sit in
 * s_record, which StartRecording prepares. The session has to be open by then, since the file
 * names are built from SessionId and SessionPath. Files that failed to open are null, and Put and
 * FlushRecording pass over them.
 */
#include "game/playtest/recording.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "diagnostics/input_script.h"
#include "machine/console/snes.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/saves.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/switches.h"
#include "util/text.h"

namespace playtest {
namespace {

constexpr int kFramesPerHash = 60;
constexpr int kDefaultFramesPerCheck = 36000;
constexpr unsigned kLinesPerFlush = 64;

struct Recording {
  platform::File inputs;
  platform::File segment;
  int segment_start = 0;
  int last_frame = 0;
  // Empty at the start and after a jump, so that the next frame writes its buttons even if they
  // are the same as before or none is held.
  std::optional<uint16_t> last_buttons;
  unsigned lines = 0;
  std::map<int, int> segments_from;  // by frame: a state may be loaded again and again

  platform::File hashes;
  int last_hash = 0;
  int last_check = 0;
  int64_t frames_per_check = kDefaultFramesPerCheck;
};
Recording s_record;

void Put(const platform::File& file, const std::string& text) {
  if (file) fputs(text.c_str(), file.get());
}

platform::File Create(const std::string& name, const std::string& header) {
  platform::File file = platform::OpenFile(SessionPath(name), "w");
  Put(file, header);
  return file;
}

void StartSegment(int from, int frame) {
  // Another segment from the same frame gets names of its own, and leaves the first one's files.
  const int segment = ++s_record.segments_from[frame];
  // The map gives 0 for a frame it has not met: the first segment from frame 500 is named 500, the
  // second 500_2.
  const std::string start = segment == 1 ? std::to_string(frame) : Format("%d_%d", frame, segment);
  const std::string state = Format("resume-%s-%s.sav", SessionId(), start.c_str());
  const std::string script = Format("inputs-%s-from-%s.txt", SessionId(), start.c_str());
  SaveSessionState(state);
  s_record.segment.reset();
  s_record.segment =
      Create(script, Format("# player 1 buttons from frame %d, counted from the load:\n"
                            "# script `loadstate` of %s, then this file as --input-script\n",
                            frame, state.c_str()));
  s_record.segment_start = frame;
  s_record.last_buttons.reset();
  Put(s_record.inputs,
      Format("# JUMP %d -> %d (rewind, state load or reset); continued in %s from %s\n", from,
             frame, script.c_str(), state.c_str()));
  Log(Format("%d RESUME from %d %s %s", frame, from, state.c_str(), script.c_str()));
}

// last_frame starts at 0 and RecordFrame drops frames below 1, so a session that begins at frame 1
// starts no segment.
void InputsRecord(int frame) {
  // A session that opens on a loaded state has jumped too: from power-on.
  if (const int last = std::exchange(s_record.last_frame, frame); frame != last + 1)
    StartSegment(last, frame);

  const uint16_t buttons = g_snes->input1 & kJoypadButtonMask;
  if (std::exchange(s_record.last_buttons, buttons) == buttons) return;
  Put(s_record.inputs, InputScriptLine(frame + 1, buttons));
  Put(s_record.segment, InputScriptLine(frame - s_record.segment_start + 1, buttons));
  if (++s_record.lines % kLinesPerFlush == 0) FlushRecording();
}

void HashesAndChecks(const Moment& now) {
  // Rounds down to a multiple of 60: frames 120 to 179 give 120, and the first of them seen writes
  // the hash. After a jump back the exchange lowers last_hash too, so hashes go on from the next
  // multiple.
  const int whole_second = now.frame - now.frame % kFramesPerHash;
  if (whole_second > std::exchange(s_record.last_hash, whole_second)) {
    Put(s_record.hashes,
        Format("%d %08X %02X %02X %02X\n", now.frame, Fnv1a32(g_ram), now.map, now.x, now.y));
    FlushRecording();  // A crash, which runs no exit handler, then takes at most this second.
  }

  // Without this, a jump back would put off the next check until play had passed the old frame by
  // a whole interval.
  if (now.frame < s_record.last_check) s_record.last_check = now.frame;
  if (now.frame - s_record.last_check < s_record.frames_per_check) return;
  s_record.last_check = now.frame;
  const std::string state = Format("check-%s-%d.sav", SessionId(), now.frame);
  SaveSessionState(state);
  LogEvent(now, "CHECK", state);
}

}  // namespace

void StartRecording() {
  s_record.inputs =
      Create(Format("inputs-%s.txt", SessionId()),
             Format("# player 1 buttons, --input-script format; replay from power-on\n"
                    "# with start-%s.srm (the SRAM this session started from) as %s\n",
                    SessionId(), RtlSramFilePath().c_str()));
  s_record.hashes = Create(Format("hashes-%s.txt", SessionId()),
                           "# frame fnv1a32(WRAM 128 KiB) map x y, once a second\n");
  if (const int64_t frames = SwitchNumber("ZOR_DIAG_CHECK_EVERY", 0); frames >= 1)
    s_record.frames_per_check = frames;
}

void RecordFrame(const Moment& now) {
  if (now.frame <= 0) return;
  InputsRecord(now.frame);
  HashesAndChecks(now);
}

void FlushRecording() {
  for (const platform::File* file : {&s_record.inputs, &s_record.segment, &s_record.hashes})
    if (*file) fflush(file->get());
}

}  // namespace playtest
