// From a guest address and the live register widths to compiled code.
//
// The lookups read the tables that program_sources.h has put in force, through indexes built when
// they are, and try an address's mirror (bit 23 flipped) when both reach the same ROM byte. A
// routine in work RAM is offered only while its bytes are those that it was compiled from.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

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
namespace dispatch_detail {
inline uint64_t g_found;  // Dispatches that found a routine.
}
// Counts such a dispatch that the caller makes itself, with the routine that cpu_dispatch_find()
// gave it.
inline void cpu_dispatch_note_found() { ++dispatch_detail::g_found; }
// Goes on at `target` after a compiled return at `site` that did not come back to its caller: in
// compiled code if there is any, else in the interpreter.
RecompResult cpu_dispatch_pc_from(CpuState* cpu, uint32_t target, uint16_t s_after, uint32_t site);

namespace dispatch_detail {
// From a key to the first row that carries it, without a search: open addressing over a power of
// two of slots, at most a third of them taken, each holding a key and its row.
class RowIndex {
 public:
  static constexpr uint32_t kNoRow = UINT32_MAX;

  template <typename Row, typename KeyOf>
  void Build(std::span<const Row> rows, KeyOf key_of) {
    int bits = 1;
    while ((size_t{1} << bits) < 3 * rows.size()) ++bits;
    storage_.assign(size_t{1} << bits, {kNoKey, kNoRow});
    slots_ = storage_.data();
    mask_ = static_cast<uint32_t>(storage_.size() - 1);
    shift_ = 32 - bits;
    for (uint32_t row = 0; row < rows.size(); ++row) {
      Slot& slot = Probe(key_of(rows[row]));
      if (slot.row == kNoRow) slot = {key_of(rows[row]), row};
    }
  }

  uint32_t Find(uint32_t key) const { return Probe(key).row; }

 private:
  static constexpr uint32_t kNoKey = UINT32_MAX;
  struct Slot {
    uint32_t key, row;
  };

  // The key's slot, or the empty one where it would go.
  Slot& Probe(uint32_t key) const {
    uint32_t at = key * 0x9E3779B1u >> shift_;
    while (slots_[at].key != key && slots_[at].key != kNoKey) at = (at + 1) & mask_;
    return slots_[at];
  }

  static constinit inline Slot s_none[2] = {{kNoKey, kNoRow}, {kNoKey, kNoRow}};
  std::vector<Slot> storage_;
  Slot* slots_ = s_none;
  uint32_t mask_ = 1;
  int shift_ = 31;
};

// The labels in force, by their key.
constinit inline std::span<const AotResumeEntry> g_resumes;
constinit inline RowIndex g_resume_index;
constexpr uint32_t ResumeKey(uint32_t pc24, uint8_t mode) { return pc24 << 2 | mode; }
// The rest of aot_resume_find(), from the first row of pc24's key (or none).
CompiledRoutine FindLabelFurther(uint32_t pc24, uint32_t key, uint32_t row,
                                 CompiledRoutine routine);

// A bit for each address and widths at which a routine of the tables in force has a label, in the
// banks that have any, outside low work RAM. A label sets its mirror's bit too.
inline std::array<const uint64_t*, 256> g_label_banks;
inline bool IsWorkRamBank(uint32_t pc24) { return (bank_of(pc24) & 0xFE) == 0x7E; }

// The bytes of m, x and e as one word, which the widths of a label in native mode give thus.
inline uint32_t WidthsWord(const CpuState* cpu) {
  static_assert(offsetof(CpuState, x) == offsetof(CpuState, m) + 1 &&
                offsetof(CpuState, e) == offsetof(CpuState, m) + 2);
  constexpr uint32_t kThree = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0});
  uint32_t word;
  std::memcpy(&word, &cpu->m, sizeof word);
  return word & kThree;
}
// By the widths + 1, as parked frames keep them; for 0 none.
constexpr auto kWidthsWords = [] {
  std::array<uint32_t, 256> words;
  words.fill(std::bit_cast<uint32_t>(std::array<uint8_t, 4>{2, 2, 2, 0}));  // Never m, x and e.
  for (uint8_t mode = 0; mode < 4; ++mode)
    words[mode + 1] = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{
        static_cast<uint8_t>(mode >> 1), static_cast<uint8_t>(mode & 1), 0, 0});
  return words;
}();

// Labels that lookups have found, by their address and WidthsWord(), so that the next time needs
// none. Putting a program in force forgets them.
struct FoundLabel {
  uint32_t pc24 = ~uint32_t{0};
  uint32_t widths = 0;
  CompiledRoutine routine = nullptr;
};
using FoundLabels = std::array<FoundLabel, 256>;
inline FoundLabel& FoundSlot(FoundLabels& found, uint32_t pc24) {
  return found[pc24 * 0x9E3779B1u >> 24];
}
// Keeps the routine found there under these widths for the next lookup.
inline void Remember(FoundLabels& found, uint32_t pc24, uint32_t widths, CompiledRoutine routine) {
  FoundSlot(found, pc24) = {pc24, widths, routine};
}
// The routine found there under these widths, or null.
inline CompiledRoutine Found(FoundLabels& found, uint32_t pc24, uint32_t widths) {
  const FoundLabel& label = FoundSlot(found, pc24);
  return label.pc24 == pc24 && label.widths == widths ? label.routine : nullptr;
}
inline FoundLabels g_entered_labels;  // By aot_label_at().
CompiledRoutine FindLabelToEnter(CpuState* cpu, uint32_t pc24);
}  // namespace dispatch_detail

// Whether the run loop may enter a routine at a label at pc24 for the live widths. When not,
// aot_resume_find() finds nothing there, or pc24 is in low work RAM, where labels are not entered;
// nor is there a bit in the banks of work RAM.
inline bool aot_label_may_be_at(const CpuState* cpu, uint32_t pc24) {
  const uint64_t* bits = dispatch_detail::g_label_banks[bank_of(pc24)];
  const uint32_t bit = offset_of(pc24) << 2 | cpu_width_mode(cpu);
  return bits && (bits[bit >> 6] >> (bit & 63) & 1);
}

// `routine` (or, given null, any routine) if it has a label at pc24 for the live widths. Compiled
// code is never resumed in work RAM or in emulation mode.
inline CompiledRoutine aot_resume_find(CpuState* cpu, uint32_t pc24, CompiledRoutine routine) {
  using namespace dispatch_detail;
  pc24 &= kAddressMask;
  if (cpu->e || IsWorkRamBank(pc24)) return nullptr;
  const uint32_t key = ResumeKey(pc24, cpu_width_mode(cpu));
  const uint32_t row = g_resume_index.Find(key);
  // Mostly the first row at the address itself answers.
  if (row != RowIndex::kNoRow) {
    const CompiledRoutine first = g_resumes[row].routine;
    if (first && (!routine || first == routine)) [[likely]]
      return first;
  }
  return FindLabelFurther(pc24, key, row, routine);
}
// aot_resume_find(cpu, pc24, nullptr) where aot_label_may_be_at() has found a bit, and so pc24 is
// not in a bank of work RAM; pc24 is a bank and an offset. Mostly the label has been entered
// before.
inline CompiledRoutine aot_label_at(CpuState* cpu, uint32_t pc24);
// The same where the label has been entered before under the live widths; else null.
inline CompiledRoutine aot_label_entered_at(const CpuState* cpu, uint32_t pc24) {
  using namespace dispatch_detail;
  return Found(g_entered_labels, pc24, WidthsWord(cpu));
}
inline CompiledRoutine aot_label_at(CpuState* cpu, uint32_t pc24) {
  if (const CompiledRoutine routine = aot_label_entered_at(cpu, pc24)) [[likely]]
    return routine;
  return dispatch_detail::FindLabelToEnter(cpu, pc24);
}
// The run's next entry at a label at pc24 under the live widths goes into `routine`, where that has
// one there, rather than into the first routine that has.
inline void aot_label_enter_next_in(CpuState* cpu, uint32_t pc24, CompiledRoutine routine) {
  using namespace dispatch_detail;
  if (aot_resume_find(cpu, pc24, routine))
    Remember(g_entered_labels, pc24, WidthsWord(cpu), routine);
}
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
