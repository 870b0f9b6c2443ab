#include "execution/compiled/parked_frames.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <utility>

#include "execution/compiled/dispatch.h"
#include "execution/compiled/tier_dispatch.h"
#include "execution/coverage/coverage.h"
#include "execution/interpreter/opcodes.h"
#include "machine/bus/bus.h"
#include "util/switches.h"

ParkedFrames g_parked_frames;

namespace {

AotResumeCapture& Innermost() { return g_parked_frames.frames[g_parked_frames.count - 1]; }

// `frames` is innermost first.
void Park(std::span<const AotResumeCapture> frames) {
  using parked_frames_detail::DropLeftFrames, parked_frames_detail::Push;
  DropLeftFrames(frames.back().entry_s);
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) Push(*frame);
}

// Why the walk cannot go through a level, or null.
const char* Unparkable(const RecompLevel& level) {
  if (parked_frames_detail::Parkable(level)) return nullptr;
  return level.entry_s_valid ? "unpaired frame (dispatch ABI)" : "no entry frame";
}

bool HasReturned(uint16_t s) { return g_parked_frames.count > 0 && Innermost().s < s; }

[[gnu::noinline]] void DropReturnedFrames(uint32_t pc24, uint16_t s) {
  for (; HasReturned(s); --g_parked_frames.count) {
    if (aotr_on(pc24))
      aotr_log(pc24, s, "drop: record for $%06X at S=$%04X is past (frame returned)",
               Innermost().pc24, Innermost().s);
  }
}

// The frame has handed back the instruction at `pc24`, and goes on wherever that leads.
void StepOverHandedBack(const CpuState* cpu, uint32_t pc24) {
  const uint8_t opcode = cpu_peek8(bank_of(pc24), offset_of(pc24));
  if (kOpcodes[opcode].mode == AddrMode::kBlockMove && cpu->A != 0) {
    g_parked_frames.handed_back = pc24;  // It repeats.
    return;
  }
  const bool jumps = control_flow(kOpcodes[opcode].mnemonic) == Flow::kJump;
  Innermost().pc24 = jumps ? kNoAddress : interp_fallthrough_pc(pc24, opcode, cpu->m, cpu->x);
  Innermost().label_widths = 0;
  if (aotr_on(pc24))
    aotr_log(pc24, cpu->S, "skip: handed back, frame resumes at $%06X",
             Innermost().pc24 & kAddressMask);
}

void LogTake(uint32_t pc24, uint16_t s, const AotResumeCapture& frame, bool here, bool resumable) {
  if (!here) {
    aotr_log(pc24, s, "drop: record at this S is for $%06X", frame.pc24);
    return;
  }
  aotr_log(pc24, s, "%s (entry S=$%04X)",
           resumable       ? "take: resume compiled"
           : frame.routine ? "drop: variant has no resume label here"
                           : "drop: record has no variant",
           frame.entry_s);
}

// Whether `routine` has a label at pc24 under the live widths, which is then known.
bool FindsLabel(CpuState* cpu, uint32_t pc24, RecompRoutine routine) {
  using namespace parked_frames_detail;
  if (KnownToHaveLabel(pc24, dispatch_detail::WidthsWord(cpu), routine)) return true;
  if (!cpu_aot_resume_variant(cpu, pc24, routine)) return false;  // Nor in emulation mode.
  if (pc24 != 0)  // Where no frame waits for its callee to return.
    dispatch_detail::Remember(g_known_labels, pc24, dispatch_detail::WidthsWord(cpu), routine);
  return true;
}

// The innermost frame, at this S, in all the cases that the common one leaves out.
[[gnu::noinline]] const AotResumeCapture* TakeAnyway(CpuState* cpu, uint32_t pc24,
                                                     uint32_t handed_back) {
  const AotResumeCapture& frame = Innermost();
  const bool here = frame.wait_length != 0 || frame.pc24 == pc24 || frame.pc24 == kNoAddress ||
                    cpu_dispatch_pc_matches(frame.pc24, pc24);
  if (handed_back != kNoAddress &&
      (handed_back == pc24 || cpu_dispatch_pc_matches(handed_back, pc24))) {
    if (here) StepOverHandedBack(cpu, pc24);
    return nullptr;
  }

  --g_parked_frames.count;
  const bool resumable = here && (parked_frames_detail::Labelled(cpu, pc24, frame) ||
                                  FindsLabel(cpu, pc24, frame.routine));
  // The routine goes on here under widths that it has no code for.
  if (here && frame.routine && !resumable && g_tier2_capture_active)
    tier2_record({pc24, pc24, cpu_mode_bits(cpu), SiteKind::kReturnGap},
                 TransferOutcome::kObserved);
  if (aotr_on(pc24)) LogTake(pc24, cpu->S, frame, here, resumable);
  return resumable ? &frame : nullptr;
}

}  // namespace

namespace parked_frames_detail {

Switch g_resume_allowed = Switch::kUnread;
uint32_t g_resume_points;
Switch g_traced_read = Switch::kUnread;
SwitchRange g_traced;

bool ReadResumeAllowed() {
  const bool allowed = SwitchOn("KORVANE_AOT_RESUME", true) &&
                       SwitchOn("KORVANE_LLE_BOUNCE", true) &&
                       !SwitchText("KORVANE_LLE_INTERP_TARGET_FILE");
  g_resume_allowed = allowed ? Switch::kOn : Switch::kOff;
  return allowed;
}

// Parks the levels from `level` down to `base`, the innermost at `pc24`, and logs what it found.
// `label_widths` is that of the routine at `level`, as aot_resume_walk() takes it.
void WalkAndPark(int level, int base, uint32_t pc24, uint16_t s, const AotResumeCapture* seed,
                 uint8_t label_widths) {
  const uint32_t traced_pc24 = pc24;
  std::array<AotResumeCapture, kRecompStackLevels + 1> found;
  int count = 0;
  if (seed) found[count++] = *seed;

  const char* end = nullptr;
  for (; level >= base; --level) {
    const RecompLevel& frame = g_recomp_stack[level];
    if ((end = Unparkable(frame))) break;
    if (s <= frame.entry_s)
      found[count++] = {.pc24 = pc24,
                        .s = s,
                        .label_widths = label_widths,
                        .entry_s = frame.entry_s,
                        .hrv = frame.hrv,
                        .routine = frame.routine};
    pc24 = 0;
    label_widths = 0;
    s = frame.entry_s;
    // A routine that has jumped to another only passes that one's result on.
    while (level > base && g_recomp_stack[level].tailcall) --level;
  }
  if (count == 0) return;
  if (aotr_on(traced_pc24))
    aotr_log(traced_pc24, found[0].s,
             "capture: %d frame(s) recorded (%d walked), chain ends at %s%s", count,
             count - (seed != nullptr), end ? end : "bounce root",
             found[0].routine ? "" : "; innermost has no variant");
  Park({found.data(), static_cast<size_t>(count)});
}

void MakeRoom() {
  std::shift_left(g_parked_frames.frames.begin(), g_parked_frames.frames.end(), 1);
  --g_parked_frames.count;
}

bool ReadTraced(uint32_t pc24) {
  g_traced = ReadSwitchRange("KORVANE_AOT_RESUME_TRACE", 16);
  g_traced_read = g_traced.IsSet() ? Switch::kOn : Switch::kOff;
  return g_traced.Contains(pc24);
}

}  // namespace parked_frames_detail

void aot_resume_after_wait(uint32_t head, uint8_t length) {
  if (g_parked_frames.count > 0 && Innermost().pc24 == head) Innermost().wait_length = length;
}

void aot_resume_after_hand_back(const CpuState* cpu, uint32_t pc24) {
  ParkedFrames& parked = g_parked_frames;
  if (parked.handed_back != pc24 || parked.count == 0 || cpu->e || aotr_on(pc24)) return;
  AotResumeCapture& frame = Innermost();
  if (frame.pc24 != pc24 || frame.s != cpu->S || frame.wait_length != 0) return;
  // A branch goes on after itself only when it is not taken, and STP never. A return mostly
  // leaves the frame, which is then dropped as at any return; one that lands at the frame's own S
  // is a jump.
  const Mnemonic op = kOpcodes[cpu_peek8(bank_of(pc24), offset_of(pc24))].mnemonic;
  const Flow flow = control_flow(op);
  const bool goes_on = flow == Flow::kNone || flow == Flow::kJump || flow == Flow::kReturn;
  if (!goes_on || op == Mnemonic::kStp) return;
  frame.wait_length = 1;
  parked.handed_back = kNoAddress;
}

void aot_resume_adopt_return(uint32_t pc24, uint16_t s) {
  while (g_parked_frames.count > 0 && Innermost().entry_s < s) --g_parked_frames.count;
  if (g_parked_frames.count == 0 || Innermost().pc24 != 0 || Innermost().s >= s) return;
  Innermost().pc24 = pc24;
  Innermost().s = s;
}

const AotResumeCapture* parked_frames_detail::TakeFurther(CpuState* cpu, uint32_t pc24) {
  const uint32_t handed_back = std::exchange(g_parked_frames.handed_back, kNoAddress);
  if (cpu->e) return nullptr;
  if (HasReturned(cpu->S)) DropReturnedFrames(pc24, cpu->S);
  if (g_parked_frames.count == 0 || Innermost().s != cpu->S || Innermost().pc24 == 0)
    return nullptr;

  const AotResumeCapture& frame = Innermost();
  if (pc24 - frame.pc24 < frame.wait_length) return nullptr;
  // An instruction handed back here is looked at before any label; one elsewhere is forgotten.
  const bool handed_here = handed_back != kNoAddress &&
                           ((handed_back ^ pc24) & (kAddressMask ^ kMirrorBit)) == 0 &&
                           (handed_back == pc24 || cpu_dispatch_pc_matches(handed_back, pc24));
  // At its label, past its wait, or where a jump that it handed back led; a mirror is left to the
  // slow way.
  const bool here = frame.wait_length != 0 || frame.pc24 == pc24 || frame.pc24 == kNoAddress;
  const bool resumable =
      !handed_here && here && (Labelled(cpu, pc24, frame) || FindsLabel(cpu, pc24, frame.routine));
  if (!resumable || aotr_on(pc24)) return TakeAnyway(cpu, pc24, handed_back);
  --g_parked_frames.count;
  return &frame;
}

void aotr_log(uint32_t pc24, uint16_t s, const char* format, ...) {
  std::fprintf(stderr, "[aotr] f%d pc=$%06X S=$%04X func=%s ", snes_frame_counter, pc24, s,
               g_last_recomp_func ? g_last_recomp_func : "?");
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}
