// Compiled frames that a yield has unwound, waiting to be resumed in the middle.
//
// A yield parks the live levels of the call stack. The innermost knows the address it stopped at;
// each caller learns its own when the guest returns into it. The run loop asks aot_resume_take()
// whenever S has come back up to the innermost parked frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "execution/compiled/call_stack.h"
#include "execution/compiled/dispatch.h"
#include "util/compiler.h"
#include "util/switches.h"

struct AotResumeCapture {
  uint32_t pc24;  // 0 until its callee has returned; kNoAddress for wherever a jump leads.
  uint16_t s;     // S at which the frame goes on.
  // Of a loop at `pc24`, or of the instruction there that the frame handed back (1), which the
  // guest must leave before the frame is resumed wherever it then is.
  uint8_t wait_length;
  // The widths + 1 of a label that `routine` has at `pc24`, where it yielded, in the program in
  // force (putting another in force forgets them); else 0, and the label is looked up.
  uint8_t label_widths;
  uint16_t entry_s;
  uint8_t hrv;
  RecompRoutine routine;  // May be null: the frame is then left to the interpreter.

  // Whether the frame goes on at `at` with S = `at_s`, waiting for nothing: one comparison of the
  // first word, less its label's widths.
  bool GoesOnAt(uint32_t at, uint16_t at_s) const {
    static_assert(offsetof(AotResumeCapture, s) == 4 &&
                  offsetof(AotResumeCapture, wait_length) == 6);
    uint64_t word;
    std::memcpy(&word, this, sizeof word);
    return (word & 0x00FF'FFFF'FFFF'FFFF) == (at | uint64_t{at_s} << 32);
  }
};

inline constexpr uint32_t kNoAddress = ~uint32_t{0};

struct ParkedFrames {
  std::array<AotResumeCapture, kRecompStackLevels> frames{};  // Outermost first.
  int count = 0;
  uint32_t handed_back = kNoAddress;  // An instruction to interpret before resuming.
};
extern ParkedFrames g_parked_frames;

namespace parked_frames_detail {
// The switches, read when first asked: every slice asks both.
enum class Switch : uint8_t { kUnread, kOff, kOn };
extern Switch g_resume_allowed;
extern uint32_t g_resume_points;  // Of the program in force.
extern Switch g_traced_read;
extern SwitchRange g_traced;
// Labels at which frames have gone on after their callee returned to them, with the routine that
// has each: mostly the same few, slice after slice.
inline dispatch_detail::FoundLabels g_known_labels;
bool ReadResumeAllowed();
bool ReadTraced(uint32_t pc24);

// Only a level that was entered by a call, and has its frame still, can be resumed.
inline bool Parkable(const RecompLevel& level) {
  return level.entry_s_valid && (level.hrv == 2 || level.hrv == 3);
}
void WalkAndPark(int level, int base, uint32_t pc24, uint16_t s, const AotResumeCapture* seed,
                 uint8_t label_widths);
void MakeRoom();  // Of a full table, by giving up its outermost frame.

// Whatever was parked at or below a frame entered at `entry_s` has been left since.
inline void DropLeftFrames(uint16_t entry_s) {
  auto& [parked, count, handed_back] = g_parked_frames;
  while (count > 0 && parked[count - 1].entry_s <= entry_s) --count;
}

inline void Push(const AotResumeCapture& frame) {
  if (g_parked_frames.count == kRecompStackLevels) [[unlikely]]
    MakeRoom();
  g_parked_frames.frames[g_parked_frames.count++] = frame;
}
}  // namespace parked_frames_detail

// Not with KORVANE_AOT_RESUME=0 or KORVANE_LLE_BOUNCE=0, a list of addresses to interpret, or a
// program without resume points.
[[nodiscard]] inline bool aot_resume_on() {
  using namespace parked_frames_detail;
  const bool allowed =
      g_resume_allowed == Switch::kUnread ? ReadResumeAllowed() : g_resume_allowed == Switch::kOn;
  return allowed && g_resume_points > 0;
}
// KORVANE_AOT_RESUME_TRACE=lo-hi logs what happens to the frames at those addresses.
[[nodiscard]] inline bool aotr_on(uint32_t pc24) {
  using namespace parked_frames_detail;
  return g_traced_read == Switch::kUnread ? ReadTraced(pc24)
                                          : g_traced_read == Switch::kOn && g_traced.Contains(pc24);
}

// Whether KORVANE_AOT_RESUME_TRACE is set, which sends every take out of line.
[[nodiscard]] inline bool aot_resume_traced() {
  using namespace parked_frames_detail;
  if (g_traced_read == Switch::kUnread) static_cast<void>(ReadTraced(0));
  return g_traced_read == Switch::kOn;
}

// The program in force has `count` resume points.
// The frames parked before it keep no label of the program before, and no label is known.
inline void aot_resume_note_points(uint32_t count) {
  using namespace parked_frames_detail;
  g_resume_points = count;
  for (int index = 0; index < g_parked_frames.count; ++index)
    g_parked_frames.frames[index].label_widths = 0;
  g_known_labels.fill({});
}

// Parks the levels from `level` down to `base`, the first to go on at `pc24` with S = `s`. A `seed`
// is parked as the innermost frame, above them. `label_widths`, the widths + 1, says that the
// routine at `level` yields at a label of its own.
inline void aot_resume_walk(int level, int base, uint32_t pc24, uint16_t s,
                            const AotResumeCapture* seed = nullptr, uint8_t label_widths = 0) {
  using namespace parked_frames_detail;
  if (level >= kRecompStackLevels || g_recomp_stack_overflow > 0) return;  // It has no level.
  base = base > 0 ? base : 0;
  if (level != base || seed || aotr_on(pc24))
    return WalkAndPark(level, base, pc24, s, seed, label_widths);
  // Mostly the one routine that the run resumed yields again, and goes back where it was.
  const RecompLevel& frame = g_recomp_stack[level];
  if (!Parkable(frame) || s > frame.entry_s) return;
  DropLeftFrames(frame.entry_s);
  Push({.pc24 = pc24,
        .s = s,
        .label_widths = label_widths,
        .entry_s = frame.entry_s,
        .hrv = frame.hrv,
        .routine = frame.routine});
}

// The frame just parked at `head` stays parked while the guest is within `length` bytes of it.
void aot_resume_after_wait(uint32_t head, uint8_t length);
// The frame just parked at `pc24` has handed back the instruction there, which the interpreter runs
// next. Where that is an instruction that goes on after itself, a jump or a return, the frame waits
// for the guest to leave it, as for a loop, and goes on where the guest then is; no step has to ask
// for it at the instruction itself. Else it is stepped over when the guest gets there.
void aot_resume_after_hand_back(const CpuState* cpu, uint32_t pc24);

// The guest has returned to `pc24`: drops the frames it left and tells the next where to go on.
void aot_resume_adopt_return(uint32_t pc24, uint16_t s);

inline bool aot_resume_due(uint16_t s) {
  return g_parked_frames.count > 0 && s >= g_parked_frames.frames[g_parked_frames.count - 1].s;
}
// Whether aot_resume_take() at `pc24`, once due, would find or drop a frame. While the guest goes
// round a wait that the innermost frame handed over, or before that frame knows where it goes on,
// it would find none and change nothing.
inline bool aot_resume_may_take(uint16_t s, uint32_t pc24) {
  const AotResumeCapture& frame = g_parked_frames.frames[g_parked_frames.count - 1];
  const bool waits = frame.pc24 == 0 || pc24 - frame.pc24 < frame.wait_length;
  return s != frame.s || !waits || g_parked_frames.handed_back != kNoAddress;
}
namespace parked_frames_detail {
// The routine stopped at this label itself, under these widths.
inline bool Labelled(const CpuState* cpu, uint32_t pc24, const AotResumeCapture& frame) {
  return frame.pc24 == pc24 && frame.label_widths == cpu_width_mode(cpu) + 1;
}
// Whether `routine` is known to have a label at pc24 under the widths of WidthsWord().
inline bool KnownToHaveLabel(uint32_t pc24, uint32_t widths, RecompRoutine routine) {
  const RecompRoutine found = dispatch_detail::Found(g_known_labels, pc24, widths);
  return found && found == routine;
}
// The frame waited at a loop or an instruction that it handed over, which the guest has left at S
// = `s`.
inline bool PastWait(const AotResumeCapture& frame, uint32_t pc24, uint16_t s) {
  return frame.wait_length != 0 && pc24 - frame.pc24 >= frame.wait_length && frame.pc24 != 0 &&
         frame.s == s;
}
// aot_resume_take() in all the cases that the common one leaves out.
[[gnu::noinline]] const AotResumeCapture* TakeFurther(CpuState* cpu, uint32_t pc24);
}  // namespace parked_frames_detail

// The frame to resume at `pc24`, or null. No longer parked, it is readable until the next is.
// Mostly the routine goes on at the label where it yielded, as every slice after a yield does:
// then it is found by comparing its address, S and wait with where the guest stands, and the word
// of m, x and e with one that its label's widths give. So it is where its callee has returned to,
// or past a wait that it handed over, once the label there is known. All else goes out of line:
// an instruction that it handed back, or where a jump that it handed back led; there, too, a label
// once looked up is known.
[[nodiscard]] inline const AotResumeCapture* aot_resume_take(CpuState* cpu, uint32_t pc24);

// The common cases of aot_resume_take() once aot_resume_due() has said so, where no frame is
// traced, or null where the take must go further (parked_frames_detail::TakeFurther()).
[[nodiscard]] inline const AotResumeCapture* aot_resume_take_plain(CpuState* cpu, uint32_t pc24) {
  using namespace parked_frames_detail;
  ParkedFrames& parked = g_parked_frames;
  const AotResumeCapture& frame = parked.frames[parked.count - 1];
  if (parked.handed_back != kNoAddress) [[unlikely]]
    return nullptr;
  const uint32_t widths = dispatch_detail::WidthsWord(cpu);
  const bool resumable =
      frame.GoesOnAt(pc24, cpu->S)
          ? widths == dispatch_detail::kWidthsWords[frame.label_widths] ||
                KnownToHaveLabel(pc24, widths, frame.routine)
          : PastWait(frame, pc24, cpu->S) && KnownToHaveLabel(pc24, widths, frame.routine);
  if (!resumable) [[unlikely]]
    return nullptr;
  --parked.count;
  return &frame;
}

inline const AotResumeCapture* aot_resume_take(CpuState* cpu, uint32_t pc24) {
  using namespace parked_frames_detail;
  const AotResumeCapture* frame = g_parked_frames.count == 0 || aot_resume_traced()
                                      ? nullptr
                                      : aot_resume_take_plain(cpu, pc24);
  return frame ? frame : TakeFurther(cpu, pc24);
}

void aotr_log(uint32_t pc24, uint16_t s, const char* format, ...) VG_PRINTF(3, 4);
