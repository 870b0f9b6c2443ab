/*
 * Turns a guest address and the live register widths into a compiled routine, then runs it or
 * falls back to the interpreter. Selecting a program keeps views of its tables, which must outlive
 * their selection, and builds a hash index over the routine rows and another over the resume
 * labels. A routine lookup tries the address itself, then its mirror, and accepts a row in work
 * RAM only while the live bytes hash to its guard's value. Labels also get a bitmap per bank and a
 * cache of entered ones, both renewed whenever the label table changes.
 */
#include "execution/compiled/dispatch.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdlib>
#include <span>
#include <vector>

#include "execution/bridge/interp_bus.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/parked_frames.h"
#include "execution/compiled/tier_dispatch.h"
#include "machine/bus/bus.h"
#include "machine/cart/cart.h"

namespace {

using dispatch_detail::g_resume_index;
using dispatch_detail::g_resumes;
using dispatch_detail::ResumeKey;
using dispatch_detail::RowIndex;

// Set before main(), so constant-initialised.
constinit std::span<const DispatchEntry> s_dispatch;
// Found by binary search, so the rows must ascend by pc24. The dispatch rows are hashed and need
// no order.
constinit std::span<const RamRoutineGuard> s_guards;
constinit RowIndex s_dispatch_index;
// One bitmap per bank that has labels: 65,536 offsets times 4 width modes is 262,144 bits, or
// 4,096 words. g_label_banks points into this storage, so resizing it means refilling those
// pointers.
std::vector<std::array<uint64_t, 0x10000 * 4 / 64>> s_label_bits;

uint64_t s_not_found;

// Where no routine is entered at a label: low work RAM, and the banks of work RAM, in which
// aot_resume_find() finds nothing.
bool NoLabelEntered(uint32_t pc24) {
  return interp_is_low_ram(pc24) || dispatch_detail::IsWorkRamBank(pc24);
}

// The first pass only numbers the banks that need a bitmap, so that the storage is sized once,
// before pointers into it are taken. Mirror bits are set without asking the cartridge, so a set
// bit means only that a lookup is worthwhile.
void MarkLabels() {
  std::array<int, 256> bank_bits;
  bank_bits.fill(-1);
  int banks = 0;
  for (const AotResumeEntry& label : g_resumes)
    for (const uint32_t pc24 : {label.pc24, label.pc24 ^ kMirrorBit})
      if (!NoLabelEntered(pc24) && bank_bits[bank_of(pc24)] < 0) bank_bits[bank_of(pc24)] = banks++;
  s_label_bits.assign(banks, {});
  for (const AotResumeEntry& label : g_resumes) {
    for (const uint32_t pc24 : {label.pc24, label.pc24 ^ kMirrorBit}) {
      if (NoLabelEntered(pc24)) continue;
      // Must agree with aot_label_may_be_at(). Offset $8001 with mode 2 gives bit 0x20006, which
      // is bit 6 of word 0x800.
      const uint32_t bit = offset_of(pc24) << 2 | (label.mode & 3);
      s_label_bits[bank_bits[bank_of(pc24)]][bit >> 6] |= uint64_t{1} << (bit & 63);
    }
  }
  for (int bank = 0; bank < 256; ++bank)
    dispatch_detail::g_label_banks[bank] =
        bank_bits[bank] < 0 ? nullptr : s_label_bits[bank_bits[bank]].data();
}

const Cart* LoadedCart() {
  return g_snes && g_snes->cart && g_snes->cart->rom ? g_snes->cart : nullptr;
}

// Compares where the two addresses land in the ROM, not the values there, since different bytes
// may be equal. An address with no ROM behind it has no mirror.
bool MirrorsSameByte(const Cart* cart, uint32_t pc24) {
  const uint8_t* byte = cart_getRomPtr(cart, bank_of(pc24), offset_of(pc24));
  return byte && byte == cart_getRomPtr(cart, bank_of(pc24 ^ kMirrorBit), offset_of(pc24));
}

template <typename Row>
const Row* FindRow(std::span<const Row> table, uint32_t pc24) {
  const auto row = std::ranges::lower_bound(table, pc24, {}, &Row::pc24);
  return row != table.end() && row->pc24 == pc24 ? &*row : nullptr;
}

const DispatchEntry* DispatchRow(uint32_t pc24) {
  const uint32_t row = s_dispatch_index.Find(pc24);
  return row == RowIndex::kNoRow ? nullptr : &s_dispatch[row];
}

const DispatchEntry* MirrorRow(uint32_t pc24) {
  const DispatchEntry* row = DispatchRow(pc24 ^ kMirrorBit);
  return row && dispatch_has_mirror(pc24) ? row : nullptr;
}

// Settles for the first row that exists, whether or not its routine can run now.
const DispatchEntry* RowOrMirror(uint32_t pc24) {
  const DispatchEntry* row = DispatchRow(pc24);
  return row ? row : MirrorRow(pc24);
}

bool IsWorkRam(uint32_t pc24) { return bus_wram_offset(bank_of(pc24), offset_of(pc24)) >= 0; }

// The offset wraps within the guard's bank: two bytes from $7EFFFF are read at $7EFFFF and
// $7E0000.
uint32_t LiveFingerprint(const RamRoutineGuard& guard) {
  uint32_t hash = Fnv1a32({});
  for (uint32_t i = 0; i < guard.length; ++i) {
    const uint8_t byte = cpu_peek8(bank_of(guard.pc24), offset_of(guard.pc24 + i));
    hash = Fnv1a32({&byte, 1}, hash);
  }
  return hash;
}

// Counts a refusal of pc24 and returns the count. Addresses beyond the table share its first row.
uint64_t CountRefusal(uint32_t pc24) {
  static struct {
    uint32_t pc24;
    uint64_t count;
  } notes[32];
  for (auto& note : notes) {
    // A zero count marks a free row, which this address claims. Rows are never released, so no
    // later row can already hold it.
    if (note.count == 0) note.pc24 = pc24;
    if (note.pc24 == pc24) return ++note.count;
  }
  return ++notes[0].count;
}

// A routine in work RAM without a guard record is refused too, as nothing vouches for its bytes.
bool RamGuardBlocks(uint32_t pc24) {
  const RamRoutineGuard* guard = FindRow(s_guards, pc24);
  const uint32_t live = guard ? LiveFingerprint(*guard) : 0;
  if (guard && live == guard->fnv) return false;

  const uint64_t count = CountRefusal(pc24);
  // Reports only at counts 1, 2, 4, 8 and so on, so 1,000 refusals of one address print 10
  // messages.
  if (!std::has_single_bit(count)) return true;
  if (guard)
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot "
                 "(expected FNV %08X, got %08X); running interpreter floor [x%" PRIu64 "]\n",
                 pc24, guard->fnv, live, count);
  else
    std::fprintf(stderr,
                 "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, "
                 "running interpreter floor [x%" PRIu64 "]\n",
                 pc24, count);
  std::fflush(stderr);
  return true;
}

// The variant is checked first, so a missing one costs no hashing and counts no refusal. The guard
// is looked up by the row's own address, which for a mirror is not the one asked for.
CompiledRoutine UsableRoutine(const DispatchEntry* row, uint8_t mode) {
  if (!row || !row->routines[mode]) return nullptr;
  return IsWorkRam(row->pc24) && RamGuardBlocks(row->pc24) ? nullptr : row->routines[mode];
}

CompiledRoutine FindAndCount(CpuState* cpu, uint32_t pc24) {
  const CompiledRoutine routine = cpu_dispatch_find(cpu, pc24);
  ++(routine ? dispatch_detail::g_found : s_not_found);
  return routine;
}

// From the first row of a key: that row's routine, or the routine given if a row of the key holds
// it.
CompiledRoutine LabelFrom(uint32_t row, CompiledRoutine routine) {
  if (row == RowIndex::kNoRow) return nullptr;
  if (!routine) return g_resumes[row].routine;
  const auto key = [](const AotResumeEntry& label) { return ResumeKey(label.pc24, label.mode); };
  // Relies on rows with equal keys being adjacent, since the index gives only the first of them.
  for (const uint32_t first = key(g_resumes[row]);
       row < g_resumes.size() && key(g_resumes[row]) == first; ++row)
    if (g_resumes[row].routine == routine) return routine;
  return nullptr;
}

}  // namespace

void cpu_select_program(const DispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count) {
  s_dispatch = {table, table ? count : 0};
  s_dispatch_index.Build(s_dispatch, [](const DispatchEntry& row) { return row.pc24; });
  s_guards = {guards, guards ? guard_count : 0};
  // Drops the previous program's labels, so the new ones must be selected after this call, not
  // before.
  cpu_select_program_resumes(nullptr, 0);
}

void cpu_select_program_resumes(const AotResumeEntry* table, uint32_t count) {
  g_resumes = {table, table ? count : 0};
  g_resume_index.Build(g_resumes,
                       [](const AotResumeEntry& row) { return ResumeKey(row.pc24, row.mode); });
  MarkLabels();
  // The cache is keyed by address and widths alone, so entries left here could return routines of
  // the previous program.
  dispatch_detail::g_entered_labels.fill({});
  aot_resume_note_points(static_cast<uint32_t>(g_resumes.size()));
}

uint32_t cpu_aot_resume_count() { return static_cast<uint32_t>(g_resumes.size()); }
uint32_t cpu_dispatch_entry_count() { return static_cast<uint32_t>(s_dispatch.size()); }

uint32_t cpu_dispatch_entry_pc(uint32_t index) {
  return index < s_dispatch.size() ? s_dispatch[index].pc24 : 0;
}

bool dispatch_has_full_hirom_mirror(uint32_t pc24) {
  const Cart* cart = LoadedCart();
  // Dropping bit 7 lets $C0-$FD share the test with $40-$7D. Banks $7E and $7F stay out, being
  // work RAM.
  const int bank = bank_of(pc24) & 0x7F;
  return cart && cart->type == CartType::kHiRom && bank >= 0x40 && bank <= 0x7D &&
         MirrorsSameByte(cart, pc24);
}

bool dispatch_has_mirror(uint32_t pc24) {
  // True of the upper halves of banks $00-$3F and $80-$BF: $808000 passes, while $C08000 has bit
  // 22 set and $002000 lacks bit 15. Without a cartridge, those halves count as mirrored.
  if ((pc24 & 0x408000) != 0x8000) return dispatch_has_full_hirom_mirror(pc24);
  const Cart* cart = LoadedCart();
  return !cart || MirrorsSameByte(cart, pc24);
}

bool cpu_dispatch_pc_matches(uint32_t a, uint32_t b) {
  const uint32_t difference = (a ^ b) & kAddressMask;
  return difference == 0 || (difference == kMirrorBit && dispatch_has_mirror(a & kAddressMask));
}

CompiledRoutine cpu_dispatch_find(CpuState* cpu, uint32_t pc24) {
  pc24 &= kAddressMask;
  const uint8_t mode = cpu_width_mode(cpu);
  const CompiledRoutine routine = UsableRoutine(DispatchRow(pc24), mode);
  // The mirror is also tried when the address has a row of its own but that row lacks this mode or
  // is refused by its guard.
  return routine ? routine : UsableRoutine(MirrorRow(pc24), mode);
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24) {
  const DispatchEntry* row = RowOrMirror(pc24 & kAddressMask);
  return row ? row->inline_arg_bytes : 0;
}

// Hashes the guarded bytes itself rather than through RamGuardBlocks(), so asking for a reason
// neither counts a refusal nor prints one.
const char* cpu_dispatch_entry_reason(uint32_t pc24, uint32_t mode) {
  pc24 &= kAddressMask;
  const DispatchEntry* row = RowOrMirror(pc24);
  if (!row) return "missing_entry";
  if (!row->routines[mode & 3]) return "missing_exact_variant";
  if (IsWorkRam(pc24)) {
    const RamRoutineGuard* guard = FindRow(s_guards, pc24);
    if (!guard) return "ram_guard_missing";
    if (LiveFingerprint(*guard) != guard->fnv) return "ram_guard_mismatch";
  }
  return "compiled_entry_available_check_policy";
}

RecompResult cpu_dispatch_pc_paired(CpuState* cpu, uint32_t pc24, uint8_t hrv) {
  const CompiledRoutine routine = FindAndCount(cpu, pc24);
  if (!routine) return 0;
  // Set only once a routine is found, so a failed dispatch leaves hrv as it was.
  cpu->hrv = hrv;
  return routine(cpu);
}

RecompResult cpu_dispatch_pc_from(CpuState* cpu, uint32_t target, uint16_t s_after, uint32_t site) {
  target &= kAddressMask;
  // Reached by a return rather than a call, so no pushed bytes are reported.
  cpu->hrv = 0;
  cpu->PB = bank_of(target);
  if (const CompiledRoutine routine = FindAndCount(cpu, target)) return routine(cpu);
  // A row without a usable routine still marks a known entry, and takes a different interpreter
  // path from an address with no row.
  if (RowOrMirror(target)) return interp_tier_dispatch_popped_return(cpu, target, site, s_after);
  return interp_tier_dispatch_rewritten_return(cpu, target, site);
}

// Keys hold the address shifted left by 2, so flipping the mirror bit there leaves the mode
// untouched.
CompiledRoutine dispatch_detail::FindLabelFurther(uint32_t pc24, uint32_t key, uint32_t row,
                                                  CompiledRoutine routine) {
  if (const CompiledRoutine found = LabelFrom(row, routine)) return found;
  // There is seldom a row at the mirror, so the cartridge is asked last.
  const uint32_t mirror = g_resume_index.Find(key ^ ResumeKey(kMirrorBit, 0));
  return mirror != RowIndex::kNoRow && dispatch_has_mirror(pc24) ? LabelFrom(mirror, routine)
                                                                 : nullptr;
}

CompiledRoutine dispatch_detail::FindLabelToEnter(CpuState* cpu, uint32_t pc24) {
  const CompiledRoutine routine = aot_resume_find(cpu, pc24, nullptr);  // None in emulation mode.
  // Only hits are kept; an address without a label is searched for again each time.
  if (routine) Remember(g_entered_labels, pc24, WidthsWord(cpu), routine);
  return routine;
}

void cpu_aot_resume_miss(CpuState* cpu, uint32_t key) {
  // Undoes ResumeKey(): key 0x20006 prints as $8001 m1x0.
  std::fprintf(stderr, "[aot_resume] no case for $%04X m%ux%u in %s (PB=$%02X)\n", key >> 2,
               key >> 1 & 1, key & 1, g_last_recomp_func ? g_last_recomp_func : "?", cpu->PB);
  std::abort();
}

// Selecting another program does not reset these totals.
void cpu_dispatch_found_totals(uint64_t* found, uint64_t* not_found) {
  if (found) *found = dispatch_detail::g_found;
  if (not_found) *not_found = s_not_found;
}

void CpuDispatchLogDumpJson(std::FILE* out) {
  // Ends with a comma, so the caller must write another member after it.
  std::fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n",
             out);
}
