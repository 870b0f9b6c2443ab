// The recomp call stack: one level for each compiled routine and bridge run on the host's stack.
//
// A guest call between compiled routines is a host call, so the two stacks nest alike. The levels
// tell how many host frames a guest return leaves, what to park at a yield, and who is running.
// Beside them travel two single-shot messages to the next routine's prologue: the tail-call context
// ("take over my frame") and the resume request ("continue in the middle").
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "execution/interpreter/cpu_state.h"

struct RecompLevel {
  const char* name;
  RecompRoutine routine;  // Null until the prologue stores it, and for a bridge run.
  uint16_t entry_s;       // S when the frame was entered, its return address already pushed.
  uint8_t hrv;            // The size of that address, or 0.
  uint8_t return_frame;   // `hrv` as it was at the push, when that was 2 or 3; else 0.
  bool entry_s_valid;     // Not for a bridge run, nor once the frame has been handed on.
  bool tailcall;          // Entered by a jump: shares the frame of the level below.
};

inline constexpr int kRecompStackLevels = 64;
// Outermost first. The spare at the end takes what is written for levels that did not fit.
extern std::array<RecompLevel, kRecompStackLevels + 1> g_recomp_stack;
extern int g_recomp_stack_top;       // Levels in use.
extern int g_recomp_stack_overflow;  // Pushes beyond the last level that have not been popped.
// The depth after a pop, at which the popped level can still be read; -1 after a push.
extern int g_recomp_yield_popped_top;
extern const char* g_last_recomp_func;  // The innermost name, or "(none)".

// The level of the running routine. Always safe to write.
inline RecompLevel& RecompStackInnermost() {
  const bool recorded = g_recomp_stack_top > 0 && g_recomp_stack_overflow == 0;
  return g_recomp_stack[recorded ? g_recomp_stack_top - 1 : kRecompStackLevels];
}

namespace call_stack_detail {

// Pushes from this depth on go out of line: the capacity, or 0 while the write log may be watching.
extern int g_inline_depth;
RecompLevel& PushSlow(const char* name);
int PopSlow();

inline RecompLevel& PushLevel(const char* name) {
  const uint8_t hrv = g_cpu.hrv;
  const uint8_t return_frame = hrv == 2 || hrv == 3 ? hrv : 0;
  return g_recomp_stack[g_recomp_stack_top++] = {name,         nullptr, g_cpu.S, hrv,
                                                 return_frame, true,    false};
}

inline int PopLevel() {
  const int depth = --g_recomp_stack_top;
  g_last_recomp_func = depth > 0 ? g_recomp_stack[depth - 1].name : "(none)";
  return g_recomp_yield_popped_top = depth;
}

}  // namespace call_stack_detail

// Opens a level on the live S and hrv and returns it.
inline RecompLevel& RecompStackPush(const char* name) {
  g_recomp_yield_popped_top = -1;
  if (g_recomp_stack_top >= call_stack_detail::g_inline_depth) [[unlikely]]
    return call_stack_detail::PushSlow(name);
  g_last_recomp_func = name;
  return call_stack_detail::PushLevel(name);
}

inline void RecompStackPushInterpreter(const char* name) {
  RecompStackPush(name).entry_s_valid = false;
}

// Returns the new depth.
inline int RecompStackPop() {
  if (g_recomp_stack_top >= call_stack_detail::g_inline_depth || g_recomp_stack_top == 0)
      [[unlikely]]
    return call_stack_detail::PopSlow();
  return call_stack_detail::PopLevel();
}
// The pop that comes straight before a yield.
inline int RecompStackPopYield() { return RecompStackPop(); }

// Lists the levels on standard error, innermost first.
void RecompStackDump();
void RecompStackDumpLevels();

// False, or null, for a level that has no frame.
[[nodiscard]] bool cpu_entry_frame(uint32_t level, uint16_t* entry_s, uint8_t* hrv, int* tail);
RecompRoutine cpu_entry_frame_fn(uint32_t level);

struct TailcallContext {
  bool valid;
  uint16_t entry_s;
  uint8_t hrv;
};
extern TailcallContext g_tailcall_context;

inline void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t hrv) {
  g_tailcall_context = {true, entry_s, hrv};
}
// Takes the context, if one is armed, and makes the innermost level a tail level. A null `entry_s`
// says instead that the innermost level has handed its frame on.
inline bool cpu_take_tailcall_return_context(uint16_t* entry_s, uint8_t* hrv) {
  if (!entry_s) RecompStackInnermost().entry_s_valid = false;
  if (!g_tailcall_context.valid) return false;
  g_tailcall_context.valid = false;
  if (hrv) *hrv = g_tailcall_context.hrv;
  if (entry_s) {
    *entry_s = g_tailcall_context.entry_s;
    RecompLevel& level = RecompStackInnermost();
    level.tailcall = true;
    level.hrv = g_tailcall_context.hrv;
  }
  return true;
}
inline void cpu_tailcall_context_save(TailcallContext* copy) {
  if (copy) *copy = g_tailcall_context;
}
inline void cpu_tailcall_context_restore(const TailcallContext* copy) {
  if (copy) g_tailcall_context = *copy;
}

struct AotResumeRequest {
  uint32_t pc;  // 0 when none is armed.
  uint16_t entry_s;
  uint8_t hrv;
};
extern AotResumeRequest g_aot_resume;

// The next prologue goes on at `pc24`, a bank and an offset as where the interpreter stands, as the
// frame entered with `entry_s` and `hrv`; cpu_arm_aot_resume() takes an address with more bits.
inline void cpu_arm_aot_resume_at(uint32_t pc24, uint16_t entry_s, uint8_t hrv) {
  g_aot_resume = {pc24, entry_s, hrv};
}
inline void cpu_arm_aot_resume(uint32_t pc, uint16_t entry_s, uint8_t hrv) {
  cpu_arm_aot_resume_at(pc & kAddressMask, entry_s, hrv);
}
// Takes the request and returns its address; 0, with nothing written, when none is armed.
inline uint32_t cpu_take_aot_resume(uint16_t* entry_s, uint8_t* hrv) {
  const uint32_t pc = g_aot_resume.pc;
  if (pc == 0) return 0;
  g_aot_resume.pc = 0;
  *entry_s = g_aot_resume.entry_s;
  *hrv = RecompStackInnermost().hrv = g_aot_resume.hrv;
  return pc;
}
// The same into `level`, the innermost, which a prologue has just opened.
inline uint32_t cpu_take_aot_resume(RecompLevel& level) {
  const uint32_t pc = g_aot_resume.pc;
  if (pc == 0) return 0;
  g_aot_resume.pc = 0;
  level.entry_s = g_aot_resume.entry_s;
  level.hrv = g_aot_resume.hrv;
  return pc;
}

// While this is not 0, a hand-back without a return frame runs as an interrupt handler.
extern int g_interrupt_context_depth;
inline void cpu_interrupt_context_enter() { ++g_interrupt_context_depth; }
inline int cpu_interrupt_context_leave() {
  return g_interrupt_context_depth > 0 ? --g_interrupt_context_depth : 0;
}
inline bool cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

// Forgets all of the above, after a long jump has left the host frames behind.
void cpu_guest_scope_unwind();

// The result for a return that pulls the frame of an outer level, found by S before the pull; -1
// when no level was entered there.
int cpu_resolve_ancestor_skip(uint16_t s);
// The same by S after the pull.
int cpu_resolve_post_return_skip(uint16_t s);

// Gives up a transfer that could not be resolved, as if the routine had returned, and reports it.
RecompResult cpu_unresolved_abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s,
                                             uint8_t hrv);

// Members of the post-mortem report, each with its trailing comma.
void CpuUnresolvedAbandonDumpJson(std::FILE* out);
void RecompStackBalDumpJson(std::FILE* out);
void RecompStackBalDumpStderr();
