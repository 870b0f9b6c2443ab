/*
 * Keeps a stack of records of compiled routines left in mid-run, so that compiled code can take
 * over again when execution comes to a recorded address at the recorded stack pointer. A walk over
 * the recompiler's levels parks the records, outermost first, and a take looks only at the newest.
 * Callers are parked without an address, which has to be adopted on return before the next take.
 * The 65816 stack grows downwards, so comparing S values tells which records are past.
 */
#include "execution/parked_frames.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <utility>

#include "execution/coverage.h"
#include "execution/dispatch.h"
#include "execution/opcodes.h"
#include "execution/tier_dispatch.h"
#include "machine/bus.h"
#include "util/switches.h"

ParkedFrames g_parked_frames;

namespace {

// Needs a count above zero, since an empty stack would index below the array.
AotResumeCapture& Innermost() { return g_parked_frames.frames[g_parked_frames.count - 1]; }

// `frames` is innermost first. Whatever was parked at or below them has been left since.
void Park(std::span<const AotResumeCapture> frames) {
  auto& [parked, count, handed_back] = g_parked_frames;
  while (count > 0 && Innermost().entry_s <= frames.back().entry_s) --count;
  // Goes backwards so that the innermost frame ends up on top.
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (count == kRecompStackLevels) {
      // When full, the outermost record gives way, being the last that would be needed.
      std::shift_left(parked.begin(), parked.end(), 1);
      --count;
    }
    parked[count++] = *frame;
  }
}

// Why the walk cannot go through a level, or null.
const char* Unparkable(const RecompLevel& level) {
  if (!level.entry_s_valid) return "no entry frame";
  return level.hrv == 2 || level.hrv == 3 ? nullptr : "unpaired frame (dispatch ABI)";
}

// A record at S=$01F0 is dropped once S is $01F2, but stays while S is $01F0 or lower, as in a
// deeper call.
void DropReturnedFrames(uint32_t pc24, uint16_t s) {
  for (; g_parked_frames.count > 0 && Innermost().s < s; --g_parked_frames.count) {
    if (aotr_on(pc24))
      aotr_log(pc24, s, "drop: record for $%06X at S=$%04X is past (frame returned)",
               Innermost().pc24, Innermost().s);
  }
}

// The frame has handed back the instruction at `pc24`, and goes on wherever that leads.
void StepOverHandedBack(const CpuState* cpu, uint32_t pc24) {
  const uint8_t opcode = cpu_peek8(bank_of(pc24), offset_of(pc24));
  // A block move runs once per byte and ends after the one it starts with A at 0. Until then the
  // mark, which the take has just cleared, must be set again.
  if (kOpcodes[opcode].mode == AddrMode::kBlockMove && cpu->A != 0) {
    g_parked_frames.handed_back = pc24;  // It repeats.
    return;
  }
  const bool jumps = control_flow(kOpcodes[opcode].mnemonic) == Flow::kJump;
  // A jump's target is not worked out here, so kNoAddress lets the next take accept any address at
  // the same S.
  Innermost().pc24 = jumps ? kNoAddress : interp_fallthrough_pc(pc24, opcode, cpu->m, cpu->x);
  if (aotr_on(pc24))
    aotr_log(pc24, cpu->S, "skip: handed back, frame resumes at $%06X",
             Innermost().pc24 & kAddressMask);
}

}  // namespace

bool aot_resume_on() {
  static const bool kAllowed = SwitchOn("KORVANE_AOT_RESUME", true) &&
                               SwitchOn("KORVANE_LLE_BOUNCE", true) &&
                               !SwitchText("KORVANE_LLE_INTERP_TARGET_FILE");
  return kAllowed && cpu_aot_resume_count() > 0;
}

void aot_resume_walk(int level, int base, uint32_t pc24, uint16_t s, const AotResumeCapture* seed) {
  if (level >= kRecompStackLevels || g_recomp_stack_overflow > 0) return;  // It has no level.
  const uint32_t traced_pc24 = pc24;
  // One entry more than the levels, for the seed.
  std::array<AotResumeCapture, kRecompStackLevels + 1> found;
  int count = 0;
  if (seed) found[count++] = *seed;

  const char* end = nullptr;
  // With level 5 marked as a tail call, 5 is recorded, 4 is skipped and the walk goes on at 3. A
  // level that cannot be parked ends the walk, but the frames found so far are still parked.
  for (base = std::max(base, 0); level >= base; --level) {
    const RecompLevel& frame = g_recomp_stack[level];
    if ((end = Unparkable(frame))) break;
    if (s <= frame.entry_s) found[count++] = {pc24, s, frame.entry_s, frame.hrv, frame.routine};
    // The caller's resume address is not known yet. Zero marks that, and its S is provisionally
    // the callee's S at entry.
    pc24 = 0;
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

void aot_resume_after_wait(uint32_t head, uint8_t length) {
  if (g_parked_frames.count > 0 && Innermost().pc24 == head) Innermost().wait_length = length;
}

// If the callee was entered at S=$01F0, its caller is parked with that S. A two-byte return leaves
// $01F2, which replaces it here; otherwise the next take would drop the record as past.
void aot_resume_adopt_return(uint32_t pc24, uint16_t s) {
  while (g_parked_frames.count > 0 && Innermost().entry_s < s) --g_parked_frames.count;
  if (g_parked_frames.count == 0 || Innermost().pc24 != 0 || Innermost().s >= s) return;
  Innermost().pc24 = pc24;
  Innermost().s = s;
}

std::optional<AotResumeCapture> aot_resume_take(CpuState* cpu, uint32_t pc24) {
  // Cleared on every call, even one that returns early, so the mark holds for one take only.
  const uint32_t handed_back = std::exchange(g_parked_frames.handed_back, kNoAddress);
  if (cpu->e) return {};
  DropReturnedFrames(pc24, cpu->S);
  if (g_parked_frames.count == 0 || Innermost().s != cpu->S || Innermost().pc24 == 0) return {};

  const AotResumeCapture frame = Innermost();
  // With head $008000 and length 5, $008000 to $008004 leave the record parked. An address below
  // the head wraps to a large unsigned difference and passes, as does any address when the length
  // is 0.
  if (pc24 - frame.pc24 < frame.wait_length) return {};
  const bool here = frame.wait_length != 0 || frame.pc24 == pc24 || frame.pc24 == kNoAddress ||
                    cpu_dispatch_pc_matches(frame.pc24, pc24);
  if (handed_back != kNoAddress && cpu_dispatch_pc_matches(handed_back, pc24)) {
    if (here) StepOverHandedBack(cpu, pc24);
    return {};
  }

  // From here the record is used up, whether or not compiled code can resume.
  --g_parked_frames.count;
  const bool resumable = here && cpu_aot_resume_variant(cpu, pc24, frame.routine);
  // The routine goes on here under widths that it has no code for.
  if (here && frame.routine && !resumable && g_tier2_capture_active)
    tier2_record({pc24, pc24, cpu_mode_bits(cpu), SiteKind::kReturnGap},
                 TransferOutcome::kObserved);
  if (aotr_on(pc24) && !here) {
    aotr_log(pc24, cpu->S, "drop: record at this S is for $%06X", frame.pc24);
  } else if (aotr_on(pc24)) {
    aotr_log(pc24, cpu->S, "%s (entry S=$%04X)",
             resumable       ? "take: resume compiled"
             : frame.routine ? "drop: variant has no resume label here"
                             : "drop: record has no variant",
             frame.entry_s);
  }
  return resumable ? std::optional(frame) : std::nullopt;
}

bool aotr_on(uint32_t pc24) {
  static const SwitchRange kTraced = ReadSwitchRange("KORVANE_AOT_RESUME_TRACE", 16);
  return kTraced.Contains(pc24);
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
