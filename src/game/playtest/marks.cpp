/*
 * Turns three keys, or frames listed in switches, into marks, notes and bug reports.
 * FollowMarkKeys runs before a frame and saves the state at once, but the pictures must wait until
 * FollowPicture meets a draw that made one; `pictures_pending` in s_mark carries that request
 * across. Notes and reports refer to the latest mark, whose id names its files. Feedback goes
 * through the window title and a banner, each with its own countdown.
 */
#include "game/playtest/marks.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "apu/audio_output.h"
#include "game/playtest/banner.h"
#include "game/playtest/motion_clip.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "platform/text_prompt.h"
#include "ppu/line_job.h"
#include "util/ini.h"
#include "util/media_files.h"
#include "util/switches.h"
#include "util/text.h"

namespace playtest {
namespace {

constexpr int kMarkTitleFrames = 120;
constexpr int kPromptTitleFrames = 180;
constexpr int kBannerFrames = 90;
// The banner counts down from 90, so the test shot is taken 30 counted draws in.
constexpr int kBannerShotFrame = 60;
constexpr size_t kLongestNote = 599;

// A key, and the switch that lists frames at which a scripted run presses it.
class Trigger {
 public:
  enum class Source { kNone, kKey, kSwitch };

  // Fields that are not integers are skipped: "300, x, 900" gives the frames 300 and 900. Without
  // the switch the list stays empty.
  Trigger(SDL_Scancode key, const char* frames_switch) : key_(key) {
    TextCursor cursor;
    if (const char* text = SwitchText(frames_switch)) cursor = text;
    while (const auto field = NextDelim(cursor, ','))
      if (const auto frame = ParseInteger(Trim(*field))) frames_.push_back(*frame);
  }

  Source Poll(int frame) {
    // The held state is updated before the scripted frames are looked at, so a key held through
    // such a frame is not taken for a new press on the next. This needs a poll on each frame.
    const bool was_held = std::exchange(held_, SDL_GetKeyboardState(nullptr)[key_]);
    if (std::ranges::count(frames_, frame)) return Source::kSwitch;
    return held_ && !was_held ? Source::kKey : Source::kNone;
  }

 private:
  SDL_Scancode key_;
  bool held_ = false;
  std::vector<int64_t> frames_;
};

struct Mark {
  uint32_t id = 0;       // in its files' names
  uint32_t ordinal = 0;  // within the session; 0 before the first
  Moment where;
  // Set with the mark, and cleared by the first draw that made a picture.
  bool pictures_pending = false;
};
Mark s_mark;

// `own_title` is the window's title from before the first notice. It has a value whenever
// `title_frames` is above zero, which the countdown relies on.
struct Notices {
  std::optional<std::string> own_title;
  int title_frames = 0;
  int banner_frames = 0;
};
Notices s_notices;

std::string MarkFile(const char* ending) { return Format("mark-%u%s", s_mark.id, ending); }

void ShowTitle(const std::string& title, int frames) {
  SDL_Window* window = SDL_GetKeyboardFocus();
  if (!window) return;
  // Read once only; a second notice during the first would otherwise save the first one's text as
  // the window's own.
  if (!s_notices.own_title) s_notices.own_title = SDL_GetWindowTitle(window);
  SDL_SetWindowTitle(window, title.c_str());
  s_notices.title_frames = frames;
}

void CountTitleDown() {
  // Acts only on the step from 1 to 0, so the title is put back once and not on each idle frame.
  if (s_notices.title_frames == 0 || --s_notices.title_frames > 0) return;
  if (SDL_Window* window = SDL_GetKeyboardFocus())
    SDL_SetWindowTitle(window, s_notices.own_title->c_str());
}

// Ids rise within a session; another session in the folder may have marked within the same second.
uint32_t NextMarkId() {
  // Two marks within second 1000 get the ids 1000 and 1001. The loop then steps past ids whose
  // state or screenshot is already in the folder.
  uint32_t id = std::max(static_cast<uint32_t>(std::time(nullptr)), s_mark.id + 1);
  while (platform::Exists(SessionPath(Format("mark-%u.sav", id))) ||
         platform::Exists(SessionPath(Format("mark-%u.bmp", id))))
    ++id;
  return id;
}

void SetMark(const Moment& now) {
  // The new value is complete before it is assigned, so NextMarkId and the ordinal still see the
  // previous mark. What follows needs the new one, since MarkFile takes its id from s_mark.
  s_mark = {
      .id = NextMarkId(), .ordinal = s_mark.ordinal + 1, .where = now, .pictures_pending = true};
  SaveSessionState(MarkFile(".sav"));
  LogEvent(now, "MARK",
           Format("%s %s #%u", MarkFile(".sav").c_str(), MarkFile(".bmp").c_str(), s_mark.ordinal));
  ShowTitle(Format("Vellagrim - MARK %u (map %03X)", s_mark.ordinal, now.map), kMarkTitleFrames);
}

void WriteMarkFile(const char* ending, const std::string& text) {
  (void)platform::WriteWholeFile(SessionPath(MarkFile(ending)), AsBytes(text));
}

void TakeNote(int frame, Trigger::Source source) {
  const std::string path = platform::AbsolutePath(SessionPath(MarkFile(".txt")));
  // A scripted run has nobody to answer a prompt, so its note comes from a switch.
  if (source == Trigger::Source::kSwitch) {
    WriteMarkFile(".txt", Format("%s\n", TextOr(SwitchText("ZOR_DIAG_NOTE_TEXT"), "")));
  } else if (!platform::StartTextPrompt("Vellagrim mark note",
                                        Format("What is wrong at MARK %u?", s_mark.ordinal),
                                        path)) {
    // The path printed is the one that ReadNote looks at, so a note written there by hand still
    // reaches the report.
    fprintf(stderr, "[zor-diag] the note prompt is unavailable; write the note into %s\n",
            path.c_str());
  }
  Log(Format("%d NOTE %s #%u", frame, MarkFile(".txt").c_str(), s_mark.ordinal));
}

// Reads the file when the report is made, so later edits of the note count. A missing or blank
// note gives a fixed sentence instead.
std::string ReadNote() {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::string text = ReadWholeFile(SessionPath(MarkFile(".txt"))).value_or("");
  std::string_view note = CutUtf8(text, kLongestNote);
  note = TrimRight(SkipPrefix(note, kByteOrderMark).value_or(note), " \r\n");
  // The view points into the local `text`, so the result has to be a copy.
  return std::string(note.empty() ? "(no note: see the screenshot and the clip)" : note);
}

std::string ComposeReport() {
  // The values below must follow the order of the conversions in the text: `id` fills three in a
  // row, and `session` comes back for each session file. A line added there needs its value at the
  // matching place.
  const auto& [id, ordinal, where, pending] = s_mark;
  const char* session = SessionId();
  return Format(
      "Vellagrim recomp bug report: MARK %u (session %s)\n\n"
      "What's wrong: %s\n\n"
      "Where: frame %d, map $%03X (unused 0), x %d, y %d (unused 0)\n\n"
      "Files (in %s):\n"
      "- mark-%u.sav: save state of the moment\n"
      "- mark-%u.bmp: screenshot\n"
      "- mark-%u-motion/f000.png ... : the 3 s before the mark, every second frame, the last one "
      "is the marked frame\n"
      "- session-%s.txt: build, settings and the MARK line (#%u)\n"
      "- inputs-%s.txt (+ inputs-%s-from-*.txt after loads) with start-%s.srm: replays the session "
      "from power-on\n\n"
      "Please: load the save state headless, render it like the screenshot and compare with 4:3 "
      "and the clip, find the cause, fix it, and re-render this mark to prove the fix.\n",
      ordinal, session, ReadNote().c_str(), where.frame, where.map, where.x, where.y,
      SessionFolder().c_str(), id, id, id, session, ordinal, session, session, session);
}

void MakePrompt(int frame) {
  const std::string report = ComposeReport();
  WriteMarkFile("-prompt.md", report);
  SDL_SetClipboardText(report.c_str());
  ShowTitle(Format("Vellagrim - MARK %u copied for the agent", s_mark.ordinal), kPromptTitleFrames);
  Log(Format("%d PROMPT %s #%u", frame, MarkFile("-prompt.md").c_str(), s_mark.ordinal));
}

// Run-ahead and turbo both go through draws that leave the surface as it was.
bool DrawMadePicture() {
  // Must hold before Picture is called, which uses g_ppu and its pixels unchecked.
  return g_ppu && g_ppu->pixels && PpuPixelsRequested() && !g_snes->render_off;
}

// A view and not a copy, so anything drawn later shows through it. The pitch is in bytes and the
// stride in pixels: 2048 bytes make 512.
PixelView Picture() {
  return {g_ppu->pixels, g_ppu->row_width(), kPpuPictureLines,
          static_cast<ptrdiff_t>(g_ppu->pitch / sizeof(uint32_t))};
}

void WriteBmp(const std::string& name) {
  (void)platform::WriteWholeFile(SessionPath(name), EncodeBmp(Picture(), BmpLayout::kBottomUp24));
}

void TakeMarkPictures() {
  // The request is read here without being cleared, so that the marked frame enters the clip even
  // when its turn would be skipped. Feeding first also makes it the clip's last picture.
  FeedMotionClip(Picture(), s_mark.pictures_pending);
  if (!std::exchange(s_mark.pictures_pending, false)) return;
  // FollowPicture draws the banner into these same pixels afterwards, so the files have to be
  // written first.
  WriteBmp(MarkFile(".bmp"));
  WriteMotionClip(SessionPath(MarkFile("-motion")));
  s_notices.banner_frames = kBannerFrames;
}

}  // namespace

bool FollowMarkKeys(const Moment& now) {
  using enum Trigger::Source;
  // Made on the first call, which is when the switches are read, and kept since each holds its
  // key's last state.
  static Trigger mark_key(SDL_SCANCODE_B, "ZOR_DIAG_MARK_AT");
  static Trigger note_key(SDL_SCANCODE_N, "ZOR_DIAG_NOTE_AT");
  static Trigger prompt_key(SDL_SCANCODE_M, "ZOR_DIAG_PROMPT_AT");

  const bool marked = mark_key.Poll(now.frame) != kNone;
  // The mark comes first, so a note or report asked for in the same frame belongs to the new mark.
  if (marked) SetMark(now);
  // The poll stands before the test of the ordinal, so the key is followed even while there is no
  // mark to note.
  if (const auto source = note_key.Poll(now.frame); source != kNone && s_mark.ordinal)
    TakeNote(now.frame, source);
  if (prompt_key.Poll(now.frame) != kNone && s_mark.ordinal) MakePrompt(now.frame);
  CountTitleDown();
  return marked;
}

void FollowPicture() {
  const bool made_picture = DrawMadePicture();
  if (made_picture) TakeMarkPictures();
  if (s_notices.banner_frames == 0) return;
  // Speculative draws do not shorten the banner, while draws that made no picture still count.
  if (!RtlSpeculativeFrame()) --s_notices.banner_frames;
  if (!made_picture) return;

  const PixelView picture = Picture();
  DrawMarkBanner(g_ppu->pixels, picture.width, picture.stride, s_mark.ordinal);
  if (s_notices.banner_frames == kBannerShotFrame && SwitchSet("ZOR_DIAG_BANNER_SHOT"))
    WriteBmp("banner-test.bmp");
}

}  // namespace playtest
