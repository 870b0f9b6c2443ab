// Tables in ROM that code reads an entry of by index, arrays and records of function pointers, and
// the initialised data that a block move copies to work RAM.
#include "recompiler/pointer_reading.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

namespace pointer_reading {

using enum Mnemonic;

namespace {

// A table of near words in ROM that code reads an entry of by index and stores, as a game copies
// the handler of its state, its menu's action or its command to a vector in work RAM and goes
// there later, or copies the whole list to a table in work RAM: its entries lead to code in the
// bank of the code that reads them, or in the bank that a load beside it stores above the word, a
// constant or a byte of a table picked by an index, as a long vector is built from a near word and
// a bank byte. With an 8-bit accumulator the word is read as its halves, by the same index, each
// stored to its half of the vector: from two tables of bytes, which each end where the other
// begins, or from one table of words a byte at a time. A bank read by the same index from the byte
// just above a word is the third byte of an entry of long words, as such a table is read a byte at
// a time, or as a word and then its bank. Where the index is shifted just before it is moved to the
// index register, entries lie a record apart, as long words padded to four bytes do. The table is
// taken to lie in the bank of the code, as its data bank mostly is then. Entries run up to the
// first that leads to no routine or that lies where one before it points.
constexpr uint32_t kMaxIndexedTableEntries = 64;
constexpr uint32_t kMostMaskedEntries = 1024;  // Where a mask on the index says how many.

// Where the entries of a table read by index lie: the low byte of each, and its high byte
// `high - low` further on, `stride` bytes from one entry to the next; and the load of the last
// half read, which a load of the bank may follow.
struct IndexedTable {
  uint32_t low, high, stride, count;
  size_t last_load;
};

// Whether the load at `at` reads, and `store` stores, the `size` bytes above those that a load of
// the bytes below them by the same index stores just before: the high byte or the bank of an
// address that is read a byte at a time, or the bank and its pad byte of a far pointer that is
// read as two words, the second of which is no near address.
bool HighHalfOf(const std::vector<Instruction>& code, size_t at, const Instruction& store,
                uint32_t size = 1) {
  const Instruction& load = code[at];
  return std::ranges::any_of(Nearby(code, at), [&](size_t i) {
    const Instruction& below = code[i];
    const Instruction* beside = After(code, i);
    return (below.at.pc24 & ~kMirrorBit) < (load.at.pc24 & ~kMirrorBit) &&
           below.form.mnemonic == kLda && below.form.mode == load.form.mode &&
           IndexedBaseBeside(below, load) + size == IndexedBase(load) && beside &&
           IsStore(*beside) && beside->form.mode == store.form.mode &&
           beside->operand + size == store.operand;
  });
}

// Whether the word that the load at `at` reads by index is the bank and pad byte of a far pointer
// whose address the code copies just before: the first entry's high byte is the pad, zero.
bool BankWordOfFarPointer(const Listing& listing, size_t at, const Instruction& store) {
  const std::optional<uint32_t> pad =
      listing.image().Offset(IndexedBase(listing.instructions()[at]) + 1);
  return pad && listing.image().bytes()[*pad] == 0 &&
         HighHalfOf(listing.instructions(), at, store, 2);
}

// The table of halves whose low half the load at `at` reads and stores: the load of the high half
// by the same index and its store to the byte above follow within a few instructions. Where the
// high half lies a byte above the low one, the two are a word of a table of words.
std::optional<IndexedTable> HalvesFrom(const std::vector<Instruction>& code, size_t at,
                                       const Instruction& store) {
  const Instruction& low = code[at];
  for (const size_t i : Nearby(code, at)) {
    const Instruction& high = code[i];
    // By address without bit 23, as the listing may keep some of the code in the other bank's copy.
    if ((high.at.pc24 & ~kMirrorBit) <= (store.at.pc24 & ~kMirrorBit)) continue;
    const Instruction* beside = After(code, i);
    if (high.form.mnemonic != kLda || high.form.mode != low.form.mode || !beside ||
        !IsStore(*beside) || beside->form.mode != store.form.mode ||
        beside->operand != store.operand + 1)
      continue;
    const uint32_t from = IndexedBase(low), to = IndexedBaseBeside(high, low);
    if (bank_of(from) != bank_of(to) || from == to) return std::nullopt;
    // Halves a byte apart are those of one word.
    if (to == from + 1) return IndexedTable{from, to, 2, kMaxIndexedTableEntries, i};
    const uint32_t count = to > from ? to - from : from - to;
    return IndexedTable{from, to, 1, std::min(count, kMaxIndexedTableEntries), i};
  }
  return std::nullopt;
}

// How far back from a load by index the code that computes the index may lie, and the most times
// that it may be shifted to pick a record.
constexpr size_t kIndexDistance = 8;
constexpr uint32_t kMostIndexShifts = 4;

// How far apart the entries lie that the load at `at` reads by index, where the code before it
// shows: an index shifted left n times just before it moves to the index register picks records of
// 2^n bytes, as `ASL ; ASL ; TAX` picks a long word padded to four bytes; and the mask that keeps
// it in the table after the shifts, as `AND #$01FC` keeps it in a table of 128 such words. A mask
// alone that clears the index's low bits, as `AND #$000C` does for an index already scaled, picks
// records as large as its lowest bit. Nothing where the index comes from anywhere else, or where
// the run before the load does not go straight on.
struct ShownIndex {
  uint32_t stride;
  std::optional<uint32_t> mask;
};

std::optional<ShownIndex> IndexStride(const std::vector<Instruction>& code, size_t at) {
  const Register index = IndexOf(code[at].form.mode);
  if (index == kNone) return std::nullopt;
  const Mnemonic transfer = index == kX ? kTax : kTay;
  std::optional<size_t> i = Before(code, at);
  for (size_t steps = 0; i && steps < kIndexDistance; i = Before(code, *i), ++steps) {
    const Instruction& instruction = code[*i];
    if (instruction.form.mnemonic == kRep || instruction.form.mnemonic == kSep) continue;
    const std::optional<RunStep> step = StepOf(instruction);
    if (!step) return std::nullopt;
    if (step->reg != index || step->effect != RunStep::kChangesRegister) continue;
    if (instruction.form.mnemonic != transfer) return std::nullopt;
    // A mask after the shifts, as `AND #$01FC` keeps the index in the table, leaves the records
    // where they were.
    const std::vector<Instruction> run =
        MasksAndShiftsBefore(instruction, [&](const Instruction& after) {
          const std::optional<size_t> before =
              Before(code, static_cast<size_t>(ReadAt(code, after.at) - code.data()));
          return before ? std::optional<Instruction>(code[*before]) : std::nullopt;
        });
    auto shift = run.begin();
    std::optional<uint32_t> mask;
    for (; shift != run.end() && shift->form.mnemonic == kAnd; ++shift)
      mask = shift->operand & mask.value_or(0xFFFF);
    const auto shifts = static_cast<uint32_t>(
        std::ranges::find(shift, run.end(), kAnd,
                          [](const Instruction& step) { return step.form.mnemonic; }) -
        shift);
    // Without shifts, a mask that clears the low bits of the index keeps it to records.
    const uint32_t aligned = mask ? *mask & (~*mask + 1) : 0;
    if (shifts == 0 && aligned >= 2 && aligned <= uint32_t{1} << kMostIndexShifts)
      return ShownIndex{aligned, mask};
    if (shifts == 0 || shifts > kMostIndexShifts) return std::nullopt;
    return ShownIndex{uint32_t{1} << shifts, mask};
  }
  return std::nullopt;
}

// A C compiler scales the index of an array of structs to its record by shifts and adds, by the
// CPU's multiplier or by a call to its library's multiply, and adds the offset of the field that
// it reads, as `(i << 1) + (i << 2) + 2` reads the second word of records of six bytes. What such a
// run of code leaves in a register is followed as `scale` times a number that the code read, plus
// `offset`: the number is told apart by where the code read it, and is none for a constant. What
// the run does that is not followed leaves a number read there; two numbers added leave another.
constexpr size_t kScaleRun = 24;         // Instructions before the load.
constexpr uint32_t kLargestStride = 64;  // Bytes.
constexpr size_t kMultiplyBlocks = 48;   // Instructions of a library's multiply, at most.

struct Scaled {
  uint32_t read = 0;  // Where the number was read, counted from 1; 0 for a constant.
  uint32_t scale = 0, offset = 0;

  static Scaled Read(uint32_t at) { return {at, 1, 0}; }
  static Scaled Constant(uint32_t value) { return {0, 0, value}; }
  bool constant() const { return read == 0; }
  Scaled Times(uint32_t factor) const { return {read, scale * factor, offset * factor}; }
  Scaled Plus(uint32_t value) const { return {read, scale, offset + value}; }
};

// The sum, where it is one number scaled, else a number read at `at`.
Scaled Sum(const Scaled& a, const Scaled& b, uint32_t at) {
  if (!a.constant() && !b.constant() && a.read != b.read) return Scaled::Read(at);
  return {a.constant() ? b.read : a.read, a.scale + b.scale, a.offset + b.offset};
}

// The product, where one factor is a constant, else a number read at `at`.
Scaled Product(const Scaled& a, const Scaled& b, uint32_t at) {
  if (b.constant()) return a.Times(b.offset);
  if (a.constant()) return b.Times(a.offset);
  return Scaled::Read(at);
}

// The multiplier's registers, by their address in the low banks.
enum class Multiplier : uint8_t { kNone, kFirst, kSecond, kProduct };

Multiplier MultiplierAt(const Instruction& instruction) {
  const AddrMode mode = instruction.form.mode;
  if (mode != AddrMode::kAbsolute &&
      !(mode == AddrMode::kLong && (instruction.operand & 0x400000) == 0))
    return Multiplier::kNone;
  switch (instruction.operand & 0xFFFF) {
    case 0x4202: return Multiplier::kFirst;    // WRMPYA
    case 0x4203: return Multiplier::kSecond;   // WRMPYB
    case 0x4216: return Multiplier::kProduct;  // RDMPYL
    default: return Multiplier::kNone;
  }
}

// Whether the routine that `call` calls is small and multiplies, as a library's multiply does: by
// shifts and adds round a loop, or on the CPU's multiplier.
bool CallsMultiply(const Program& program, const Instruction& call) {
  const std::optional<Location> target = call.Target();
  const Routine* callee = target ? program.Find(*target) : nullptr;
  if (!callee || callee->blocks.size() > kMultiplyBlocks) return false;
  bool adds = false, shifts = false, loops = false, multiplier = false;
  for (const auto& [at, block] : callee->blocks) {
    const Instruction& instruction = block.instruction;
    const Mnemonic mnemonic = instruction.form.mnemonic;
    adds |= mnemonic == kAdc;
    shifts |= mnemonic == kAsl || mnemonic == kLsr || mnemonic == kRol || mnemonic == kRor;
    loops |= instruction.form.conditional() && instruction.Target()->pc24 <= at.pc24;
    multiplier |= MultiplierAt(instruction) == Multiplier::kSecond;
  }
  return (adds && shifts && loops) || multiplier;
}

// What the index register of the load at `at` holds, as the run of code going straight into it
// computes it.
Scaled IndexAt(const Listing& listing, size_t at) {
  const std::vector<Instruction>& code = listing.instructions();
  std::vector<size_t> run;
  // Through calls, as a library's multiply is one.
  for (std::optional<size_t> i = Before(code, at, true); i && run.size() < kScaleRun;
       i = Before(code, *i, true))
    run.insert(run.begin(), *i);
  run.push_back(at);
  // The registers, the places that the run stored to, and the multiplier's factors.
  std::array<Scaled, 3> held{Scaled::Read(1), Scaled::Read(2), Scaled::Read(3)};
  std::map<std::pair<AddrMode, uint32_t>, Scaled> stored;
  Scaled first = Scaled::Read(4), second = Scaled::Read(5);
  bool carry_clear = false;
  // The most that the accumulator, and each place that the run stored it to, can hold, where a
  // mask or a constant says: an ASL of no more than half the width leaves the carry clear, as code
  // that scales a masked index adds without a CLC.
  std::optional<uint32_t> a_most;
  std::map<std::pair<AddrMode, uint32_t>, uint32_t> stored_most;
  uint32_t position = 5;
  for (const size_t i : run) {
    const Instruction& instruction = code[i];
    const uint32_t read = ++position;
    const bool narrow = instruction.at.mode & 2;
    const AddrMode mode = instruction.form.mode;
    const bool immediate = mode == AddrMode::kImmediateM || mode == AddrMode::kImmediateX;
    const auto place = std::pair{mode, instruction.operand};
    const auto value = [&]() {
      if (immediate) return Scaled::Constant(instruction.operand);
      if (MultiplierAt(instruction) == Multiplier::kProduct) return Product(first, second, read);
      const auto found = stored.find(place);
      return found != stored.end() ? found->second : Scaled::Read(read);
    };
    Scaled& a = held[kA];
    const auto most = [&]() -> std::optional<uint32_t> {
      if (immediate) return instruction.operand;
      const auto found = stored_most.find(place);
      return found != stored_most.end() ? std::optional(found->second) : std::nullopt;
    };
    const std::optional<uint32_t> a_before = a_most;
    switch (instruction.form.mnemonic) {
      case kLda:
        a = value();
        a_most = most();
        break;
      case kAnd:
        a = Scaled::Read(read);
        if (immediate) a_most = std::min(instruction.operand, a_before.value_or(0xFFFF));
        carry_clear = false;
        break;
      case kLdx: held[kX] = value(); break;
      case kLdy: held[kY] = value(); break;
      case kTax: held[kX] = a; break;
      case kTay: held[kY] = a; break;
      case kTxa:
        a = held[kX];
        a_most = std::nullopt;
        break;
      case kTya:
        a = held[kY];
        a_most = std::nullopt;
        break;
      case kTxy: held[kY] = held[kX]; break;
      case kTyx: held[kX] = held[kY]; break;
      case kInx: held[kX] = held[kX].Plus(1); break;
      case kIny: held[kY] = held[kY].Plus(1); break;
      case kDex: held[kX] = held[kX].Plus(-1u); break;
      case kDey: held[kY] = held[kY].Plus(-1u); break;
      case kClc: carry_clear = true; break;
      case kAdc:
        a = carry_clear ? Sum(a, value(), read) : Scaled::Read(read);
        a_most =
            carry_clear && a_before && most() ? std::optional(*a_before + *most()) : std::nullopt;
        carry_clear = false;
        break;
      case kAsl:
        if (mode == AddrMode::kAccumulator) {
          a = a.Times(2);
          carry_clear = a_before && *a_before < (narrow ? 0x80u : 0x8000u);
          a_most = carry_clear ? std::optional(*a_before * 2) : std::nullopt;
        } else {
          stored.erase(place);
          carry_clear = false;
        }
        break;
      case kInc:
      case kDec:
        if (mode == AddrMode::kAccumulator) {
          a = a.Plus(instruction.form.mnemonic == kInc ? 1 : -1u);
          a_most = std::nullopt;
        } else {
          stored.erase(place);
          stored_most.erase(place);
        }
        break;
      case kSta:
      case kStx:
      case kSty:
      case kStz: {
        const Scaled& from = instruction.form.mnemonic == kStz   ? Scaled::Constant(0)
                             : instruction.form.mnemonic == kStx ? held[kX]
                             : instruction.form.mnemonic == kSty ? held[kY]
                                                                 : a;
        const Multiplier multiplier = MultiplierAt(instruction);
        // A byte to each factor; a word to the first sets both, as its halves.
        if (multiplier == Multiplier::kFirst && narrow) first = from;
        if (multiplier == Multiplier::kSecond && narrow) second = from;
        if (multiplier == Multiplier::kFirst && !narrow) {
          first = from.constant() ? Scaled::Constant(from.offset & 0xFF) : Scaled::Read(read);
          second = from.constant() ? Scaled::Constant(from.offset >> 8 & 0xFF) : first;
        }
        stored[place] = from;
        stored_most.erase(place);
        if (instruction.form.mnemonic == kSta && a_before) stored_most[place] = *a_before;
        break;
      }
      case kJsr:
      case kJsl:
        a = CallsMultiply(listing.program(), instruction) ? Product(a, held[kX], read)
                                                          : Scaled::Read(read);
        held[kX] = Scaled::Read(read + 1), held[kY] = Scaled::Read(read + 2);
        position += 2;
        stored.clear();
        stored_most.clear();
        a_most = std::nullopt;
        carry_clear = false;
        break;
      default: {
        const std::optional<RunStep> step = StepOf(instruction);
        if (step && step->effect == RunStep::kChangesRegister) held[step->reg] = Scaled::Read(read);
        if (!step || (step->effect == RunStep::kChangesRegister && step->reg == kA))
          a_most = std::nullopt;
        if (!step || step->effect == RunStep::kChangesMemory) stored.clear(), stored_most.clear();
        if (!step || step->effect != RunStep::kKeeps) carry_clear = false;
        const Mnemonic mnemonic = instruction.form.mnemonic;
        if (mnemonic == kCmp || mnemonic == kCpx || mnemonic == kCpy || mnemonic == kSec)
          carry_clear = false;
      }
    }
  }
  const Register index = IndexOf(code[at].form.mode);
  return held[index == kNone ? kY : index];
}

// The record that the load at `at` picks a field of, where the code before it scales the index by
// a constant other than a power of two, or adds a field's offset: the record's size, and the
// field's offset in it.
struct ScaledIndex {
  uint32_t stride, offset;
};

std::optional<ScaledIndex> RecordIndex(const Listing& listing, size_t at) {
  const Scaled index = IndexAt(listing, at);
  if (index.constant() || index.scale < 2 || index.scale > kLargestStride ||
      (std::has_single_bit(index.scale) && index.offset == 0))
    return std::nullopt;
  return ScaledIndex{index.scale, (index.offset & 0xFFFF) % index.scale};
}

// The bank of a far pointer that a record holds, where the code that copies its address by the
// load at `at` and `store` copies the word above it, the bank and its pad byte, by the same index
// to the word above the address's, as a C compiler copies a far function pointer to a slot.
std::optional<PushedByte> BankWordBeside(const std::vector<Instruction>& code, size_t at,
                                         const Instruction& store) {
  const Instruction& load = code[at];
  for (const size_t i : Nearby(code, at)) {
    const Instruction* beside = After(code, i);
    if (code[i].form.mnemonic == kLda && code[i].form.mode == load.form.mode &&
        IndexedBase(code[i]) == IndexedBase(load) + 2 && beside && IsStore(*beside) &&
        beside->form.mode == store.form.mode && beside->operand == store.operand + 2)
      return PushedByte{IndexedBase(load) + 2, true};
  }
  return std::nullopt;
}

// The entries of the table that the load at `at` reads, in the bank that `bank` gives.
std::vector<uint32_t> IndexedTableTargets(const Listing& listing, size_t at, IndexedTable table,
                                          const std::optional<PushedByte>& bank,
                                          const std::optional<ScaledIndex>& record) {
  const Image& image = listing.image();
  const std::vector<Instruction>& code = listing.instructions();
  const Instruction& load = code[at];
  // A bank just above the word lies in the same entry, and entries are long words then.
  const bool long_words =
      bank && bank->indexed && table.high == table.low + 1 && bank->value == table.low + 2;
  if (long_words) table.stride = 3;
  // The index steps by the records' size where the code shows it. A bank from a table of its own
  // is picked a byte at a time, mostly by an index of its own.
  const std::optional<ShownIndex> index = IndexStride(code, at);
  std::optional<uint32_t> shown = index ? std::optional(index->stride) : std::nullopt;
  if (record) shown = record->stride;
  if (shown && *shown >= table.stride) {
    // Two tables of halves end where the other begins, as many records on.
    if (table.stride == 1 && table.count < kMaxIndexedTableEntries)
      table.count = (table.count + *shown - 1) / *shown;
    table.stride = *shown;
    // A mask says how far the table goes.
    if (index && index->mask && !record && index->stride == table.stride)
      table.count = std::min(*index->mask / *shown + 1, kMostMaskedEntries);
  }
  const uint32_t bank_stride = long_words ? table.stride : 1;
  std::vector<uint32_t> targets;
  std::set<uint32_t> offsets;  // Of the targets.
  for (uint32_t entry = 0; entry < table.count; ++entry) {
    const uint32_t low_at = table.low + table.stride * entry,
                   high_at = table.high + table.stride * entry,
                   byte_at = bank && bank->indexed ? bank->value + bank_stride * entry : low_at;
    const std::optional<uint32_t> low = image.Offset(low_at), high = image.Offset(high_at);
    const std::optional<uint32_t> byte =
        bank && bank->indexed ? image.Offset(byte_at, 1 + bank->padded) : low;
    // The table ends where code lies, not where a routine read under widths that it was not
    // written for runs on over it, as that routine's other widths part from it before.
    const auto ends = [&](uint32_t at, uint32_t offset) {
      return offsets.contains(offset) ||
             (listing.CoversOffset(offset) && listing.CoversUnderEveryWidths(at));
    };
    if (!low || !high || !byte || (bank && bank->padded && image.bytes()[*byte + 1] != 0) ||
        ends(low_at, *low) || ends(high_at, *high) || (long_words && ends(byte_at, *byte)))
      break;
    uint32_t target_bank = load.at.pc24 & 0xFF0000;
    if (bank && !bank->indexed) target_bank = bank->value << 16;
    if (bank && bank->indexed) target_bank = uint32_t{image.bytes()[*byte]} << 16;
    const uint32_t target = target_bank | image.bytes()[*high] << 8 | image.bytes()[*low];
    const std::optional<uint32_t> offset = image.Offset(target);
    if (!offset || !DecodesUnderSomeWidths(listing, target)) break;
    offsets.insert(*offset);
    targets.push_back(target);
  }
  return targets;
}

// An array of function pointers in ROM, as a C compiler lays it out, whose long address code loads
// as an immediate pair and stores to a pointer on the direct page that it reads through by
// LDA [pointer],Y, or pushes beside its bank as an argument: far entries of four bytes, an address,
// its bank and a zero pad byte, or else near words that lead into the bank of the code that names
// the array. Entries run up to the first that leads to no routine, or that lies where one before
// it points, as the functions mostly follow their array or lie elsewhere.
void AddArrayEntries(const Image& image, const Listing& listing, uint32_t array, uint32_t code_bank,
                     std::vector<PointedEntry>& entries, bool near_too = true) {
  for (const bool far : {true, false}) {
    if (!far && !near_too) return;
    const uint32_t size = far ? 4 : 2;
    std::set<uint32_t> targets;  // By image offset.
    for (uint32_t entry = 0; entry < kMaxIndexedTableEntries; ++entry) {
      const std::optional<uint32_t> at = image.Offset(array + size * entry, size);
      if (!at || listing.CoversOffset(*at) ||
          std::ranges::any_of(targets, [&](uint32_t t) { return t >= *at && t < *at + size; }))
        break;
      const std::span<const uint8_t> bytes = image.bytes().subspan(*at, size);
      if (far && bytes[3] != 0) break;
      const uint32_t bank = far ? uint32_t{bytes[2]} << 16 : code_bank;
      const uint32_t target = bank | LoadLe<uint16_t>(bytes.data());
      const std::optional<uint32_t> offset = image.Offset(target);
      if (!offset || !DecodesUnderSomeWidths(listing, target)) break;
      targets.insert(*offset);
      entries.push_back({target, EntrySource::kRomTable, {}});
    }
    if (!targets.empty()) return;  // Far entries are not read again as near ones.
  }
}

// A field of the records of an array that code reads through a pointer on the direct page by
// LDA [pointer],Y, with Y a record's offset plus the field's, and stores, as a function pointer is
// copied to a slot to call through: a far one where the word two bytes on, read after two INYs,
// goes two bytes above it, else a near one into the bank of the code that reads it.
struct RecordField {
  uint32_t pointer;
  ScaledIndex index;
  bool far;
  uint32_t pc24;  // Of the load.
};

// How far after the store of an array's address to a pointer the code may read through it.
constexpr uint32_t kFieldDistance = 256;  // Bytes.

std::vector<RecordField> RecordFields(const Listing& listing) {
  const std::vector<Instruction>& code = listing.instructions();
  std::vector<RecordField> fields;
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& load = code[i];
    const Instruction* store = After(code, i);
    if (load.form.mnemonic != kLda || load.form.mode != AddrMode::kIndirectLongY ||
        (load.at.mode & 2) || !store || !IsStore(*store))
      continue;
    const std::optional<ScaledIndex> index = RecordIndex(listing, i);
    if (!index) continue;
    // The bank's word: INY, INY, the load through the same pointer and its store.
    std::array<const Instruction*, 4> bank{};
    std::optional<size_t> next = static_cast<size_t>(store - code.data());
    for (const Instruction*& step : bank) {
      if (next) next = IndexAfter(code, *next);
      step = next ? &code[*next] : nullptr;
    }
    const bool far = bank[3] && bank[0]->form.mnemonic == kIny && bank[1]->form.mnemonic == kIny &&
                     bank[2]->form.mnemonic == kLda && bank[2]->form.mode == load.form.mode &&
                     bank[2]->operand == load.operand && IsStore(*bank[3]) &&
                     bank[3]->form.mode == store->form.mode &&
                     bank[3]->operand == store->operand + 2;
    fields.push_back({load.operand, *index, far, load.at.pc24});
  }
  return fields;
}

// The function pointers of `field` in the records of the array at `array`, up to the first that
// leads to no routine, or that lies where one before it points.
void AddRecordEntries(const Image& image, const Listing& listing, uint32_t array,
                      const RecordField& field, std::vector<PointedEntry>& entries) {
  const uint32_t size = field.far ? 4 : 2;
  std::set<uint32_t> targets;  // By image offset.
  for (uint32_t entry = 0; entry < kMaxIndexedTableEntries; ++entry) {
    const std::optional<uint32_t> at =
        image.Offset(array + field.index.offset + field.index.stride * entry, size);
    if (!at || listing.CoversOffset(*at) ||
        std::ranges::any_of(targets, [&](uint32_t t) { return t >= *at && t < *at + size; }))
      return;
    const std::span<const uint8_t> bytes = image.bytes().subspan(*at, size);
    if (field.far && bytes[3] != 0) return;
    const uint32_t bank = field.far ? uint32_t{bytes[2]} << 16 : field.pc24 & 0xFF0000;
    const uint32_t target = bank | LoadLe<uint16_t>(bytes.data());
    const std::optional<uint32_t> offset = image.Offset(target);
    if (!offset || !DecodesUnderSomeWidths(listing, target)) return;
    targets.insert(*offset);
    entries.push_back({target, EntrySource::kRomTable, {}});
  }
}

// Instructions before a block move that set it up.
constexpr size_t kBlockMoveSetUp = 8;

}  // namespace

void AddIndexedTables(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& load = code[i];
    const Instruction* store = After(code, i);
    if (load.form.mnemonic != kLda || !IsIndexed(load) || !store || !IsStore(*store)) continue;
    std::optional<IndexedTable> table;
    const bool wide = !(load.at.mode & 2);
    if (wide && BankWordOfFarPointer(listing, i, *store)) continue;
    if (wide)  // A word, with a 16-bit accumulator.
      table = IndexedTable{IndexedBase(load), IndexedBase(load) + 1, 2, kMaxIndexedTableEntries, i};
    else if (!HighHalfOf(code, i, *store))
      table = HalvesFrom(code, i, *store);
    if (!table) continue;
    const std::optional<ScaledIndex> record = RecordIndex(listing, i);
    std::optional<PushedByte> bank = BankBeside(code, table->last_load, *store, !wide);
    // A word copied beside the address by an index may be the bank of a far pointer, or the next
    // field of a record: the first reading that leads anywhere holds.
    std::vector<uint32_t> targets;
    if (bank && bank->padded) {
      targets = IndexedTableTargets(listing, i, *table, bank, record);
      bank.reset();
    }
    if (!bank && record && wide) bank = BankWordBeside(code, i, *store);
    if (targets.empty()) targets = IndexedTableTargets(listing, i, *table, bank, record);
    for (const uint32_t target : targets) entries.push_back({target, EntrySource::kRomTable, {}});
  }
}

// Where code that reads through pointers on the direct page stores the long address of an array
// as an immediate pair: to a pointer that it reads through by LDA [pointer],Y, or to a field of a
// struct, by its address and an index or through a pointer to the struct, which is copied to such
// a pointer later, as an object points at its class's methods. Only the far entries of an array
// that a field points at are read, as such a field as often points at data.
void AddPointedArrays(const Image& image, const Listing& listing,
                      std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  std::set<uint32_t> read_through;  // Direct-page pointers that code reads by [pointer],Y.
  for (const Instruction& instruction : code)
    if (instruction.form.mode == AddrMode::kIndirectLongY) read_through.insert(instruction.operand);
  if (read_through.empty()) return;
  const std::vector<RecordField> fields = RecordFields(listing);
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& load = code[i];
    const uint32_t code_bank = load.at.pc24 & 0xFF0000;
    const Instruction* store = After(code, i);
    if (IsLoad(load) && load.form.length == 3 && store && IsStore(*store)) {
      const AddrMode mode = store->form.mode;
      const bool pointer = mode == AddrMode::kDirect && read_through.contains(store->operand);
      std::optional<uint32_t> bank;
      if (ThroughPointer(mode)) {
        if (const std::optional<PointedField> field = StoredInField(code, i))
          if (const auto above = StoredInFieldBeside(code, i, *field, 2)) bank = *above & 0xFF;
      } else if (IsPlace(mode)) {
        const std::optional<PushedByte> beside = BankBeside(code, i, *store);
        if (beside && !beside->indexed) bank = beside->value;
      }
      if (bank)
        AddArrayEntries(image, listing, *bank << 16 | load.operand, code_bank, entries, pointer);
      // The fields that the code after the store reads through the pointer, as the store's bank
      // sees them, which the code that reads them runs in.
      if (bank && pointer) {
        for (RecordField field : fields) {
          field.pc24 = SeenFrom(store->at.pc24, field.pc24);
          if (field.pointer == store->operand && bank_of(field.pc24) == bank_of(store->at.pc24) &&
              field.pc24 > store->at.pc24 && field.pc24 - store->at.pc24 <= kFieldDistance)
            AddRecordEntries(image, listing, *bank << 16 | load.operand, field, entries);
        }
      }
    }
    if (const auto argument = PushedConstant(code, i);
        argument && code[argument->first].form.length == 3)
      for (const uint32_t bank : BanksPushedBeside(code, argument->first, i))
        AddArrayEntries(image, listing, bank | argument->second, code_bank, entries);
  }
}

// What a block move copies from ROM to work RAM, where the run of code going straight into it
// loads the source's address into X and the count less one into the accumulator as constants, as
// the start-up code of a C library copies the initial values of the initialised data: the long
// function pointers among them, four bytes of an address, its bank and a zero pad byte wherever
// they lie, lead to code outside the copied bytes. The game reads them only from the copy.
void AddCopiedPointers(const Image& image, const Listing& listing,
                       std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  for (size_t at = 0; at < code.size(); ++at) {
    const Instruction& move = code[at];
    if (move.form.mnemonic != kMvn) continue;
    const uint32_t from_bank = (move.operand >> 8) << 16, to_bank = move.operand & 0xFF;
    std::optional<uint32_t> source, count, destination;
    bool source_known = false, count_known = false, destination_known = false;
    std::optional<size_t> i = Before(code, at);
    for (size_t steps = 0; i && steps < kBlockMoveSetUp; i = Before(code, *i), ++steps) {
      const Instruction& instruction = code[*i];
      const Mnemonic mnemonic = instruction.form.mnemonic;
      if (mnemonic == kPhb || mnemonic == kRep || mnemonic == kSep) continue;
      const std::optional<RunStep> step = StepOf(instruction);
      if (!step) break;
      if (step->effect != RunStep::kChangesRegister) continue;
      // A constant of the register's whole width, the nearest load of it to the move.
      const bool wide = !(instruction.at.mode & (step->reg == kA ? 2 : 1));
      const std::optional<uint32_t> constant =
          IsLoad(instruction) && wide ? std::optional<uint32_t>(instruction.operand) : std::nullopt;
      if (step->reg == kA && !count_known) count = constant, count_known = true;
      if (step->reg == kX && !source_known) source = constant, source_known = true;
      if (step->reg == kY && !destination_known) destination = constant, destination_known = true;
    }
    if (!source || !count) continue;
    // Work RAM: its own banks, or its first 8 KiB as the low banks see it.
    const bool to_work_ram = to_bank == 0x7E || to_bank == 0x7F ||
                             ((to_bank & 0x40) == 0 && destination && *destination < 0x2000);
    if (!to_work_ram) continue;
    // The copy, in one piece of the ROM.
    const uint32_t first = from_bank | *source;
    const uint32_t length = std::min(*count + 1, from_bank + 0x10000 - first);
    const std::optional<uint32_t> blob = image.Offset(first, length);
    if (!blob) continue;
    for (uint32_t word = *blob; word + 4 <= *blob + length; ++word) {
      const std::span<const uint8_t> bytes = image.bytes().subspan(word, 4);
      if (bytes[3] != 0) continue;
      const uint32_t target = uint32_t{bytes[2]} << 16 | LoadLe<uint16_t>(bytes.data());
      const std::optional<uint32_t> offset = image.Offset(target);
      // The copied bytes are data, as a palette that is staged in work RAM is.
      if (offset && (*offset < *blob || *offset >= *blob + length) &&
          DecodesUnderSomeWidths(listing, target))
        entries.push_back({target, EntrySource::kRomTable, {}, true});
    }
  }
}

}  // namespace pointer_reading
