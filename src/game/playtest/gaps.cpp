/*
 * Counts the instructions that reach the interpreter's hook, keyed by address, m and x, in a hash
 * table of fixed size. GapHook compares each instruction with the one before to tell how it was
 * reached, FindGap finds or makes its record, and GapsWrite lists the used slots as text.
 * StartGapLog has to come first, since it allocates the table that the hook writes to.
 */
#include "game/playtest/gaps.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "execution/bridge/bridge.h"
#include "execution/interpreter/cpu_state.h"
#include "game/playtest/session.h"
#include "machine/bus/bus.h"
#include "platform/files.h"
#include "util/text.h"

namespace playtest {
namespace {

constexpr size_t kSlots = 65536;
// Free slots must remain, because a free slot is what ends the search for a new key.
constexpr size_t kMaxRecords = kSlots / 8 * 7;
constexpr size_t kMaxProbes = 128;
// After a longer pause something else has run in between.
constexpr uint64_t kLongestInstruction = 2000;

// These are bits, gathered over all visits: 5 in the table means reached both by a call and by
// running on.
enum Entry : uint8_t { kCall = 1, kNative = 2, kContinue = 4, kJump = 8, kReturn = 16 };

struct Gap {
  uint32_t key = 0;  // 1 + (address, m, x); 0: the slot is free
  Moment first;
  uint64_t count = 0;
  uint32_t from = 0;
  uint8_t entries = 0;
};

struct Instruction {
  uint32_t pc24;
  uint64_t master;
};

struct GapLog {
  std::vector<Gap> slots;
  size_t used = 0;
  PcHook previous_hook = nullptr;
  std::optional<Instruction> last;  // none after compiled code
};
GapLog s_gaps;

uint8_t EntryAfter(const Instruction& last, const Instruction& now) {
  const uint8_t flow = now.master - last.master <= kLongestInstruction ? kContinue : kNative;
  const auto call = [&](uint32_t length) -> uint8_t {
    // Only the low 16 bits advance, and the bank stays: a three-byte call at 01FFFE is followed by
    // 010001.
    const uint32_t next = (last.pc24 & 0xFF0000) | ((last.pc24 + length) & 0xFFFF);
    // Landing just behind the call means the callee was not seen here, so this is the caller going
    // on and not an entry by call.
    return now.pc24 == next ? flow : uint8_t{kCall};
  };
  switch (cpu_peek8(last.pc24 >> 16, last.pc24 & 0xFFFF)) {
    case 0x20:                         // JSR a
    case 0xFC: return call(3);         // JSR (a,X)
    case 0x22: return call(4);         // JSL
    case 0x40:                         // RTI
    case 0x60:                         // RTS
    case 0x6B: return flow | kReturn;  // RTL
    case 0x4C:                         // JMP a
    case 0x5C:                         // JML al
    case 0x6C:                         // JMP (a)
    case 0x7C:                         // JMP (a,X)
    case 0xDC: return flow | kJump;    // JML [a]
    default: return flow;
  }
}

// Null when the key is new and the table has no room for it.
Gap* FindGap(uint32_t key, uint32_t from) {
  // The top 16 bits of the product index the 65536 slots directly.
  const size_t home = key * 0x9E3779B1u >> 16;
  for (size_t probe = 0; probe < kMaxProbes; ++probe) {
    Gap& gap = s_gaps.slots[(home + probe) % kSlots];
    if (gap.key == key) return &gap;
    if (gap.key != 0) continue;
    // A full table refuses new keys only; known ones are matched before this and go on counting.
    if (s_gaps.used == kMaxRecords) break;
    ++s_gaps.used;
    gap = {.key = key, .first = CurrentMoment(), .from = from};
    return &gap;
  }
  return nullptr;
}

void GapHook(uint32_t pc24, bool m, bool x) {
  if (s_gaps.previous_hook) s_gaps.previous_hook(pc24, m, x);
  // Forgetting the last instruction makes the next interpreted one count as entered from native
  // code.
  if (g_interp_bridge_pc_hook_aot) return s_gaps.last.reset();

  const Instruction now{pc24, g_cpu.master};
  const std::optional<Instruction> last = std::exchange(s_gaps.last, now);
  const uint8_t entry = last ? EntryAfter(*last, now) : uint8_t{kNative};
  const uint32_t from = last ? last->pc24 : 0;
  // 008000 with m = 1 and x = 0 gives 0x20000 + 2 + 0 + 1 = 0x20003. The added 1 keeps 0 for free
  // slots.
  Gap* gap = FindGap(pc24 * 4 + m * 2 + x + 1, from);
  if (!gap) return;
  ++gap->count;
  // The first call seen replaces the earlier predecessor as the origin; later calls leave it
  // alone.
  if (entry & ~gap->entries & kCall) gap->from = from;
  gap->entries |= entry;
}

}  // namespace

void StartGapLog() {
  s_gaps.slots.resize(kSlots);
  // The hook goes in only after the table has its slots, and the former hook is kept so that
  // GapHook can pass each instruction on.
  s_gaps.previous_hook = std::exchange(g_interp_bridge_pc_hook, GapHook);
  std::atexit(GapsWrite);
}

void GapsWrite() {
  if (s_gaps.slots.empty()) return;
  const platform::File file =
      platform::OpenFile(SessionPath(Format("gaps-%s.txt", SessionId())), "w");
  if (!file) return;
  fputs(
      "# pc24 m x count first_frame map x y entry(1=call,2=native,4=cont,8=jump,16=return) "
      "from(first pc before, or call site)\n",
      file.get());
  for (const Gap& gap : s_gaps.slots) {
    if (gap.key == 0) continue;
    // Undoes the packing of the key: the address is above bit 1, m is bit 1 and x is bit 0.
    const uint32_t place = gap.key - 1;
    fprintf(file.get(), "%06X %u %u %" PRIu64 " %d %02X %02X %02X %u %06X\n", place >> 2,
            place >> 1 & 1, place & 1, gap.count, gap.first.frame, gap.first.map, gap.first.x,
            gap.first.y, gap.entries, gap.from);
  }
}

}  // namespace playtest
