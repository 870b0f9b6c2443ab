// From a guest address and the live register widths to compiled code.
//
// The lookups read the tables that program_sources.h has put in force, through indexes built when
// they are, and try an address's mirror (bit 23 flipped) when both reach the same ROM byte. A
// routine in work RAM is offered only while its bytes are those that it was compiled from.
#pragma once

#include <cstdint>
#include <cstdio>

#include "execution/compiled/call_stack.h"
#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"

// Puts tables in force, with no resume rows until cpu_select_program_resumes().
void cpu_select_program(const DispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count);
void cpu_select_program_resumes(const AotResumeEntry* table, uint32_t count);

uint32_t cpu_aot_resume_count();
uint32_t cpu_dispatch_entry_count();
// The address of a dispatch row; 0 beyond the last.
uint32_t cpu_dispatch_entry_pc(uint32_t index);

// Whether pc24 ^ $800000 reaches the same ROM byte, and so may stand for pc24.
bool dispatch_has_mirror(uint32_t pc24);
// The same for the full banks of a HiROM cartridge alone.
bool dispatch_has_full_hirom_mirror(uint32_t pc24);
// The same address, or mirrors of each other.
bool cpu_dispatch_pc_matches(uint32_t a, uint32_t b);

// The routine that may run at pc24 under the live widths, or null.
CompiledRoutine cpu_dispatch_find(CpuState* cpu, uint32_t pc24);
inline bool cpu_dispatch_has_entry(CpuState* cpu, uint32_t pc24) {
  return cpu_dispatch_find(cpu, pc24) != nullptr;
}
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24);
// Why an address has or has not a usable routine, for coverage capture.
const char* cpu_dispatch_entry_reason(uint32_t pc24, uint32_t mode);

// Runs the routine of a call that has pushed `hrv` bytes; 0 when there is none. The caller sets PB.
RecompResult cpu_dispatch_pc_paired(CpuState* cpu, uint32_t pc24, uint8_t hrv);
// Goes on at `target` after a compiled return at `site` that did not come back to its caller: in
// compiled code if there is any, else in the interpreter.
RecompResult cpu_dispatch_pc_from(CpuState* cpu, uint32_t target, uint16_t s_after, uint32_t site);

// `routine` (or, given null, any routine) if it has a label at pc24 for the live widths.
CompiledRoutine aot_resume_find(CpuState* cpu, uint32_t pc24, CompiledRoutine routine);
inline CompiledRoutine cpu_aot_resume_variant(CpuState* cpu, uint32_t pc24,
                                              CompiledRoutine routine) {
  return routine ? aot_resume_find(cpu, pc24, routine) : nullptr;
}
// Enters `routine` at that label, as the frame that was first entered with `entry_s` and `hrv`.
inline RecompResult cpu_dispatch_resume_paired(CpuState* cpu, uint32_t pc24, uint16_t entry_s,
                                               uint8_t hrv, CompiledRoutine routine) {
  cpu_arm_aot_resume(pc24, entry_s, hrv);
  cpu->hrv = hrv;
  const RecompResult result = routine(cpu);
  cpu_take_aot_resume(&entry_s, &hrv);  // In case the routine did not.
  return result;
}
// A routine was resumed at a key (address * 4 + mode) that it has no label for. Aborts.
[[noreturn]] void cpu_aot_resume_miss(CpuState* cpu, uint32_t key);

// Dispatches that found a routine and that did not. Either pointer may be null.
void cpu_dispatch_found_totals(uint64_t* found, uint64_t* not_found);
// The "dispatch_log" member of the post-mortem report. No log of dispatches is kept, so it says so.
void CpuDispatchLogDumpJson(std::FILE* out);
