// The bridge's flight recorder: rings of the latest interpreted instructions, control transfers and
// changes of the resume address. Always on, and printed when something has gone wrong.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "execution/interpreter/cpu_state.h"
#include "machine/console/snes.h"

// Each prints its last `n` entries, oldest first, to `out` or else standard error.
// Steps (all of them when `n` is 0), followed by some of the other two.
void interp_bridge_dump_recent(int n, std::FILE* out);
void interp_bridge_dump_recent_edges(uint32_t n, std::FILE* out);
void interp_bridge_dump_resume_ring(uint32_t n, std::FILE* out);

template <typename Entry, size_t kSize>
struct TraceRing {
  std::array<Entry, kSize> entries;
  uint64_t written;

  Entry& Append(const Entry& entry) { return entries[written++ % kSize] = entry; }
  uint64_t Held() const { return written < kSize ? written : kSize; }
  // 1 is the newest.
  Entry& Latest(uint64_t age) { return entries[(written - age) % kSize]; }
};

struct InterpStepEntry {
  uint32_t pc24;
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
};
extern TraceRing<InterpStepEntry, 8192> g_itrace_recent;

inline void trace_step(uint32_t pc24, uint8_t opcode) {
  g_itrace_recent.Append({pc24, snes_frame_counter, g_cpu.S, opcode});
}

// The first five are those of Flow.
enum class EdgeKind : uint8_t {
  kBranch = 1,
  kJump,
  kCall,
  kReturn,
  kVector,
  kExternal,
  kAotCall,
  kEntry
};
const char* edge_kind_name(EdgeKind kind);

struct InterpEdgeEntry {
  uint64_t key;  // From, to and kind, so that one comparison finds a repeat.
  int32_t first_frame, last_frame;
  uint32_t repeats;
  uint16_t s;
  uint8_t opcode;
  uint8_t entered;  // The kEntered bits, each at least once.

  uint32_t from() const { return static_cast<uint32_t>(key >> 32); }
  uint32_t to() const { return key & kAddressMask; }
  EdgeKind kind() const { return static_cast<EdgeKind>(key >> 24 & 0xFF); }
};
extern TraceRing<InterpEdgeEntry, 16384> g_interp_edges;
// Compiled code was entered where the edge led, straight after it, after the one instruction there,
// or past a wait that begins there; and entered again, with nothing interpreted since, where a
// routine that it ran returned or yielded to.
inline constexpr uint8_t kEnteredAt = 1, kEnteredAfter = 2, kEnteredAgain = 4, kEnteredPastWait = 8;

namespace trace_detail {
// The keys of the last few edges, each at its number modulo the size; no key is 0. Out here, so
// that it can be cleared with the ring.
extern std::array<uint64_t, 8> g_edge_window;
// A byte of each of those keys, at eight times its slot, so that one word tells which slots may
// hold a key.
extern uint64_t g_edge_tags;
// The record of the last edge, new or repeated.
extern InterpEdgeEntry* g_edge_last;
// The number of steps in the ring at the last entry into compiled code.
extern uint64_t g_steps_at_entry;
constexpr uint64_t kEveryByte = 0x0101'0101'0101'0101;

inline uint64_t EdgeTag(uint64_t key) { return key * 0x9E37'79B9'7F4A'7C15 >> 56; }

inline void AppendEdge(uint64_t key, uint64_t tag, uint8_t opcode) {
  const uint64_t slot = g_interp_edges.written % g_edge_window.size();
  g_edge_window[slot] = key;
  g_edge_tags = (g_edge_tags & ~(uint64_t{0xFF} << 8 * slot)) | tag << 8 * slot;
  g_edge_last =
      &g_interp_edges.Append({key, snes_frame_counter, snes_frame_counter, 1, g_cpu.S, opcode});
}

inline void CountRepeat(uint64_t slot) {
  const uint64_t newest = g_interp_edges.written - 1;
  InterpEdgeEntry& edge = g_interp_edges.Latest(1 + (newest - slot) % g_edge_window.size());
  ++edge.repeats;
  edge.last_frame = snes_frame_counter;
  g_edge_last = &edge;
}

// Two keys share a tag in the window: each slot is compared.
void CountOrAppendEdge(uint64_t key, uint64_t tag, uint8_t opcode);
}  // namespace trace_detail

// A repeat of one of the last eight edges is only counted, so that a loop does not flush the ring.
inline void trace_edge(uint32_t from, uint32_t to, EdgeKind kind, uint8_t opcode) {
  using namespace trace_detail;
  const uint64_t key = uint64_t{from} << 32 | static_cast<uint32_t>(kind) << 24 | to;
  const uint64_t tag = EdgeTag(key);
  // A zero byte for each slot whose tag is the key's; the lowest that is flagged is one.
  const uint64_t differs = g_edge_tags ^ tag * kEveryByte;
  const uint64_t alike = (differs - kEveryByte) & ~differs & kEveryByte << 7;
  if (alike == 0) return AppendEdge(key, tag, opcode);
  const uint64_t slot = static_cast<uint64_t>(std::countr_zero(alike)) / 8;
  if (g_edge_window[slot] == key) [[likely]]
    return CountRepeat(slot);
  CountOrAppendEdge(key, tag, opcode);
}

// Compiled code is entered at `to`. Mostly the last edge led there, and only says so: then this is
// true. So it is where nothing has been interpreted since the last entry, which marked the last
// edge, mostly where a routine's return led straight into its caller.
inline bool trace_entry_at_last_edge(uint32_t to) {
  using namespace trace_detail;
  InterpEdgeEntry& last = *g_edge_last;
  const uint64_t steps = g_itrace_recent.written;
  if (last.to() == to) {
    last.entered |= kEnteredAt;
    g_steps_at_entry = steps;
    return true;
  }
  if (steps != g_steps_at_entry || last.entered == 0) return false;
  last.entered |= kEnteredAgain;
  return true;
}

// Else it is entered from `from`, where the opcode is `opcode`, as a frame goes on after the
// `length` bytes at `after` that it handed over, or kNoEdgeAddress: the one instruction that it
// handed back, or a wait. When the last edge led there, and the interpreter has just run what lies
// there, the edge says so; else the entry is an edge.
inline constexpr uint32_t kNoEdgeAddress = ~uint32_t{0};
// Whether the last edge says so, and the entry needs no edge.
inline bool trace_entry_marks_last_edge(uint32_t after, uint8_t length = 1) {
  using namespace trace_detail;
  InterpEdgeEntry& last = *g_edge_last;
  g_steps_at_entry = g_itrace_recent.written;
  if (last.to() != after || g_itrace_recent.Latest(1).pc24 - after >= length) return false;
  last.entered |= length == 1 ? kEnteredAfter : kEnteredPastWait;
  return true;
}
inline void trace_entry_elsewhere(uint32_t from, uint32_t to, uint8_t opcode, uint32_t after,
                                  uint8_t length = 1) {
  if (!trace_entry_marks_last_edge(after, length)) trace_edge(from, to, EdgeKind::kAotCall, opcode);
}

// Why the resume or unwind address changed.
enum class ResumeSite : uint8_t {
  kIrqPending,
  kDeadline,
  kD9Irq,
  kD9Deadline,
  kQuiescent,
  kStablePoll,
  kJoypadWait,
  kNestedHandoff,
  kYieldFlag,
  kWai,
  kDeadlineUnwind,
  kYieldUnwind,
  kYieldPrimitive,
  kStepCap,
  kExternal,
  kRollback,
};
enum class ResumeChange : uint8_t { kSet, kUnwindArm, kUnwindConsume, kRestore };

struct ResumeRingEntry {
  uint32_t previous_pc24, new_pc24;
  int32_t frame;
  uint16_t s;
  ResumeSite site;
  ResumeChange change;
  uint8_t bridge_depth, scheduler_depth;
};
extern TraceRing<ResumeRingEntry, 1024> g_resume_ring;
