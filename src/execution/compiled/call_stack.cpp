#include "execution/compiled/call_stack.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bus/write_log.h"
#include "machine/console/snes.h"
#include "util/switches.h"

std::array<RecompLevel, kRecompStackLevels + 1> g_recomp_stack;
int g_recomp_stack_top;
int g_recomp_stack_overflow;
int g_recomp_yield_popped_top = -1;
const char* g_last_recomp_func = "(none)";
TailcallContext g_tailcall_context;
AotResumeRequest g_aot_resume;
int g_interrupt_context_depth;
int call_stack_detail::g_inline_depth;

namespace {

constexpr int kNoLevel = -1;
// The level whose writes the write log is recording.
int g_logged_level = kNoLevel;

void OpenWriteLogScope(const char* name) {
  static const char* const kChosen = SwitchText("KORVANE_WLOG_FUNC_PREFIX");
  if (g_logged_level != kNoLevel || !name || !wlog_scope_available()) return;
  if (!std::string_view(name).starts_with(kChosen ? kChosen : "vram_payload_handler_M")) return;
  g_logged_level = g_recomp_stack_top;
  wlog_scope_enter(name);
}

void CloseWriteLogScope() {
  wlog_scope_exit();
  g_logged_level = kNoLevel;
}

void AbortAtCapIfAsked(const char* name) {
  static const bool kAbort = SwitchSet("KORVANE_STACK_CAP_ABORT");
  if (!kAbort) return;
  std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
               g_recomp_stack_top);
  RecompStackDump();
  std::fflush(stderr);
  std::abort();
}

// The result with which the innermost level leaves the nearest outer level that `matches`. Levels
// entered by a jump pass a result on unchanged, so they do not count.
int LevelsToLeave(auto matches) {
  if (g_recomp_stack_overflow > 0) return -1;
  int count = 1;
  for (int level = g_recomp_stack_top - 2; level >= 0; --level) {
    if (g_recomp_stack[level].entry_s_valid && matches(g_recomp_stack[level])) return count;
    count += !g_recomp_stack[level + 1].tailcall;
  }
  return -1;
}

std::vector<std::string> TrappedNames() {
  constexpr size_t kLongestName = 63;
  std::vector<std::string> names;
  const char* text = SwitchText("KORVANE_TRAP_ANCESTOR");
  for (std::string_view rest = text ? text : ""; !rest.empty();) {
    const size_t length = std::min(rest.find(','), rest.size());
    if (length > 0) names.emplace_back(rest.substr(0, std::min(length, kLongestName)));
    rest.remove_prefix(std::min(length + 1, rest.size()));
  }
  return names;
}

bool AncestorTrapApplies() {
  static const std::vector<std::string> kNames = TrappedNames();
  static const SwitchRange kFrames = ReadSwitchRange("KORVANE_TRAP_ANCESTOR_FRAMES", 10);
  if (kNames.empty() || (kFrames.last > 0 && !kFrames.Contains(snes_frame_counter))) return false;
  for (int level = 0; level < g_recomp_stack_top; ++level) {
    const char* name = g_recomp_stack[level].name;
    for (const std::string& part : kNames)
      if (name && std::string_view(name).find(part) != std::string_view::npos) return true;
  }
  return false;
}

void PrintAncestorTrap(uint16_t s, int skip) {
  std::fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter, s,
               g_recomp_stack_top, skip);
  for (int index = g_recomp_stack_top - 1; index >= 0; --index) {
    const RecompLevel& level = g_recomp_stack[index];
    std::fprintf(stderr, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", index, level.entry_s,
                 level.return_frame, level.name ? level.name : "?", level.tailcall ? " (tail)" : "",
                 index == g_recomp_stack_top - 1 ? "   <- innermost" : "",
                 s != 0 && level.entry_s == s ? "   <== MATCH" : "");
  }
  std::fflush(stderr);
}

const RecompLevel* LevelWithFrame(uint32_t level) {
  const bool has_frame = level < kRecompStackLevels && g_recomp_stack[level].entry_s_valid;
  return has_frame ? &g_recomp_stack[level] : nullptr;
}

}  // namespace

RecompLevel& call_stack_detail::PushSlow(const char* name) {
  g_inline_depth = wlog_configured() ? 0 : kRecompStackLevels;
  g_last_recomp_func = name;
  if (g_recomp_stack_top == kRecompStackLevels) {
    AbortAtCapIfAsked(name);
    ++g_recomp_stack_overflow;
    return g_recomp_stack[kRecompStackLevels];
  }
  if (wlog_configured()) OpenWriteLogScope(name);
  return PushLevel(name);
}

int call_stack_detail::PopSlow() {
  if (g_recomp_stack_overflow > 0) {
    --g_recomp_stack_overflow;
    g_last_recomp_func = g_recomp_stack[kRecompStackLevels - 1].name;
    return g_recomp_yield_popped_top = kRecompStackLevels;
  }
  if (g_recomp_stack_top == 0) {
    g_last_recomp_func = "(none)";
    return g_recomp_yield_popped_top = 0;
  }
  if (g_recomp_stack_top - 1 == g_logged_level) CloseWriteLogScope();
  return PopLevel();
}

void RecompStackDumpLevels() {
  for (int age = 0; age < g_recomp_stack_top; ++age) {
    const char* name = g_recomp_stack[g_recomp_stack_top - 1 - age].name;
    std::fprintf(stderr, "  [%d] %s\n", age, name ? name : "?");
  }
}

void RecompStackDump() {
  std::fprintf(stderr, "Recomp call stack (%d deep):\n", g_recomp_stack_top);
  RecompStackDumpLevels();
}

bool cpu_entry_frame(uint32_t index, uint16_t* entry_s, uint8_t* hrv, int* tail) {
  const RecompLevel* level = LevelWithFrame(index);
  if (!level) return false;
  *entry_s = level->entry_s;
  *hrv = level->hrv;
  *tail = level->tailcall;
  return true;
}

RecompRoutine cpu_entry_frame_fn(uint32_t index) {
  const RecompLevel* level = LevelWithFrame(index);
  return level ? level->routine : nullptr;
}

void cpu_guest_scope_unwind() {
  if (g_logged_level != kNoLevel) CloseWriteLogScope();
  g_recomp_stack_top = 0;
  g_recomp_stack_overflow = 0;
  g_interrupt_context_depth = 0;
  g_tailcall_context.valid = false;
  g_aot_resume.pc = 0;
}

int cpu_resolve_ancestor_skip(uint16_t s) {
  const int skip = LevelsToLeave([s](const RecompLevel& level) { return level.entry_s == s; });
  if (AncestorTrapApplies()) PrintAncestorTrap(s, skip);
  return skip;
}

int cpu_resolve_post_return_skip(uint16_t s) {
  return LevelsToLeave([s](const RecompLevel& level) {
    return static_cast<uint16_t>(level.entry_s + level.return_frame) == s;
  });
}

void RecompStackBalDumpStderr() {
  std::fputs("=== stack-balance auditor: disabled ===\n", stderr);
  std::fflush(stderr);
}

void RecompStackBalDumpJson(std::FILE* out) {
  std::fputs("  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n", out);
}
