/*
 * Holds the storage of the three trace rings and prints them as text, oldest entry first. The
 * inline recorders in the header fill the rings; what is left here is the slower path for an edge
 * whose tag matches a slot but whose key does not. The dumps only read the rings, so they can be
 * repeated without disturbing the recording. The step dump also prints the other two rings after
 * its own.
 */
#include "execution/coverage/trace.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

TraceRing<InterpStepEntry, 8192> g_itrace_recent;
TraceRing<InterpEdgeEntry, 16384> g_interp_edges;
TraceRing<ResumeRingEntry, 1024> g_resume_ring;

namespace {

// Indexed by the value of EdgeKind, which starts at 1, so slot 0 is a placeholder; a new kind
// needs its name at the same position.
constexpr std::array kEdgeKindNames = {"?",      "branch",   "jump",     "call", "return",
                                       "vector", "external", "aot_call", "entry"};
constexpr std::array kSiteNames = {
    "irq_pending",     "deadline",    "d9_irq",          "d9_deadline",
    "quiescent",       "stable_poll", "joypad_wait",     "nested_handoff",
    "yield_flag",      "wai",         "deadline_unwind", "yield_unwind",
    "yield_primitive", "step_cap",    "external",        "rollback"};
constexpr std::array kChangeNames = {"set", "unwind_arm", "unwind_consume", "restore"};

const char* NameOf(const auto& names, auto value) {
  const auto index = static_cast<size_t>(value);
  return index < names.size() ? names[index] : "?";
}

// What an edge says of compiled code entered straight after it: where, and whether again.
std::string EnteredText(uint8_t entered) {
  // The bits for at and after one step together give " then compiled, there and after one step";
  // the first alone gives just " then compiled".
  std::vector<std::string> places;
  if (entered & kEnteredAt) places.emplace_back("there");
  if (entered & kEnteredAfter) places.emplace_back("after one step");
  if (entered & kEnteredPastWait) places.emplace_back("past the wait");
  if (places.empty()) return "";
  std::string text = " then compiled";
  if (places.size() == 1 && places[0] != "there") text += ' ' + places[0];
  if (places.size() > 1) {
    text += ", " + places[0];
    for (size_t index = 1; index < places.size(); ++index)
      text += (index + 1 < places.size() ? ", " : " and ") + places[index];
  }
  return entered & kEnteredAgain ? text + ", and again after it" : text;
}

// How many entries a dump shows when 0 asks for all.
int CountToShow(uint64_t held, int64_t asked) {
  // The count is signed, so a negative one also asks for everything held.
  return static_cast<int>(asked >= 1 ? std::min<uint64_t>(held, asked) : held);
}

}  // namespace

const char* edge_kind_name(EdgeKind kind) { return NameOf(kEdgeKindNames, kind); }

std::array<uint64_t, 8> trace_detail::g_edge_window;
uint64_t trace_detail::g_edge_tags;
// Points at a zeroed entry before the first edge, so the inline code can follow it without a null
// check.
constinit InterpEdgeEntry* trace_detail::g_edge_last = g_interp_edges.entries.data();

// No real step count equals this, so nothing passes for a repeated entry before the first one.
uint64_t trace_detail::g_steps_at_entry = ~uint64_t{0};

void trace_detail::CountOrAppendEdge(uint64_t key, uint64_t tag, uint8_t opcode) {
  // Unused slots hold 0, which matches no key.
  for (uint64_t slot = 0; slot < g_edge_window.size(); ++slot)
    if (g_edge_window[slot] == key) return CountRepeat(slot);
  AppendEdge(key, tag, opcode);
}

void interp_bridge_dump_recent(int n, std::FILE* out) {
  if (!out) out = stderr;
  const int count = CountToShow(g_itrace_recent.Held(), n);
  std::fprintf(out, "[interp_recent] last %d interp steps (of %" PRIu64 " total):\n", count,
               g_itrace_recent.written);
  for (int age = count; age > 0; --age) {
    const InterpStepEntry& step = g_itrace_recent.Latest(age);
    std::fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", step.frame, step.pc24, step.opcode,
                 step.s);
  }
  // A quarter as many edges as steps: 200 gives 50, while 3 stays 3, since dividing would give 0
  // and so ask for all.
  interp_bridge_dump_recent_edges(static_cast<uint32_t>(n >= 4 ? n / 4 : n), out);
  interp_bridge_dump_resume_ring(64, out);
}

void interp_bridge_dump_recent_edges(uint32_t n, std::FILE* out) {
  if (!out) out = stderr;
  const int count = CountToShow(g_interp_edges.Held(), n);
  std::fprintf(out, "[interp_edges] last %d control transfers (of %" PRIu64 " recorded):\n", count,
               g_interp_edges.written);
  // Edges stand in the order they were first seen, so a repeated one may have a later last frame
  // than those printed below it.
  for (int age = count; age > 0; --age) {
    const InterpEdgeEntry& edge = g_interp_edges.Latest(age);
    std::fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u%s\n", edge.first_frame,
                 edge.last_frame, edge_kind_name(edge.kind()), edge.from(), edge.to(), edge.opcode,
                 edge.s, edge.repeats, EnteredText(edge.entered).c_str());
  }
}

void interp_bridge_dump_resume_ring(uint32_t n, std::FILE* out) {
  if (!out) out = stderr;
  // Unlike in the other two dumps, 0 here prints the heading and no entries.
  const int count = static_cast<int>(std::min<uint64_t>(n, g_resume_ring.Held()));
  std::fprintf(out, "[interp_resume] last %d resume-PC writes (of %" PRIu64 " total):\n", count,
               g_resume_ring.written);
  for (int age = count; age > 0; --age) {
    const ResumeRingEntry& entry = g_resume_ring.Latest(age);
    std::fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", entry.frame,
                 NameOf(kSiteNames, entry.site), NameOf(kChangeNames, entry.change),
                 entry.previous_pc24, entry.new_pc24, entry.s, entry.bridge_depth,
                 entry.scheduler_depth);
  }
}
