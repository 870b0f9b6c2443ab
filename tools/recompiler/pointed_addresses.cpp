// Addresses that code stores, pushes or hands over in registers, and the tables that a return
// goes to an entry of.
#include "recompiler/pointer_reading.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

#include "recompiler/guesses.h"

namespace pointer_reading {

using enum Mnemonic;

namespace {

// How many instructions before a return may push the address that it returns to, and how many
// entries a table for such a return may have.
constexpr size_t kPushesBeforeReturn = 8;
constexpr uint32_t kMaxReturnTableEntries = 256;

// The bank that a straight run of code goes on in, up to `last`: that of its first instruction, as
// the listing may keep the rest of it, `last` among it, in the copy of the bank that differs in
// bit 23, which the run does not go into. A PHK in it pushes that bank, and an RTS at its end goes
// back into it.
uint32_t RunsIn(const Instruction& last, std::span<const Instruction* const> run) {
  return (run.empty() ? last : *run.front()).at.pc24 & 0xFF0000;
}

// The bytes that the straight run of `code` pushes, the last pushed last, where they are known.
// A pull takes back what the run pushed last, as `PHK`, `PLB` sets the data bank on the way; the
// run is empty where it pulls more than it pushed, or moves the stack, as then it is no dispatch.
std::vector<std::optional<PushedByte>> PushedBytes(std::span<const Instruction* const> code) {
  std::vector<std::optional<PushedByte>> pushed;
  std::optional<PushedByte> low, high;  // The accumulator's bytes.
  const auto push_unknown = [&](int bytes) { pushed.insert(pushed.end(), bytes, std::nullopt); };
  for (const Instruction* instruction : code) {
    const bool narrow = instruction->at.mode & 2;  // An 8-bit accumulator.
    const bool narrow_index = instruction->at.mode & 1;
    const uint32_t operand = instruction->operand;
    switch (instruction->form.mnemonic) {
      case kLda:
        if (instruction->form.mode == AddrMode::kImmediateM) {
          low = PushedByte{operand & 0xFF, false};
          if (!narrow) high = PushedByte{operand >> 8, false};
        } else if (IsIndexed(*instruction)) {
          // A table beside the code, as the data bank mostly is the program bank then.
          const uint32_t base = IndexedBase(*instruction);
          low = PushedByte{base, true};
          if (!narrow) high = PushedByte{base + 1, true};
        } else {
          low = high = std::nullopt;
        }
        break;
      case kPha:
        if (!narrow) pushed.push_back(high);
        pushed.push_back(low);
        break;
      case kPhk: pushed.push_back(PushedByte{RunsIn(*instruction, code) >> 16, false}); break;
      case kPhb:
      case kPhp: push_unknown(1); break;
      case kPhx:
      case kPhy: push_unknown(narrow_index ? 1 : 2); break;
      case kPhd:
      case kPea:
      case kPei:
      case kPer: push_unknown(2); break;
      case kXba: std::swap(low, high); break;
      case kPla:
      case kPlb:
      case kPld:
      case kPlp:
      case kPlx:
      case kPly: {
        const Mnemonic mnemonic = instruction->form.mnemonic;
        const size_t bytes = mnemonic == kPla                       ? (narrow ? 1 : 2)
                             : mnemonic == kPlx || mnemonic == kPly ? (narrow_index ? 1 : 2)
                             : mnemonic == kPld                     ? 2
                                                                    : 1;
        if (pushed.size() < bytes) return {};
        pushed.resize(pushed.size() - bytes);
        if (mnemonic == kPla) low = high = std::nullopt;
        break;
      }
      case kTcs:
      case kTxs: return {};
      // These leave the accumulator as it is.
      case kRep:
      case kSep:
      case kClc:
      case kSec:
      case kCld:
      case kSed:
      case kSei:
      case kCli:
      case kNop:
      case kTax:
      case kTay:
      case kLdx:
      case kLdy:
      case kInx:
      case kIny:
      case kDex:
      case kDey: break;
      default: low = high = std::nullopt;
    }
  }
  return pushed;
}

// Addresses that code stores a byte at a time, as a program written by hand with 8-bit registers
// sets a vector: each half loaded as a constant and stored to its byte of one place, by the same
// base and index or through the same pointer by a constant in Y, in either order and with other
// work between, and the bank from a third byte stored above them, else the bank of the code; or
// to the same slot of two arrays that code copies to a vector, or pushes for a return (below). The
// run of code that stores them is followed while it goes straight on, keeps the direct page and
// the data bank, and leaves the registers that it does not load alone.
constexpr size_t kHalvesDistance = 8;  // Instructions from the store of one byte to the next.
constexpr uint8_t kJmlOpcode = 0x5C, kJmpOpcode = 0x4C;
constexpr size_t kLongestRun = 64;

// The bytes that a run beginning at `first` stores as constants, by place, each with the position
// in the run of its store and how many such stores came before it. The instructions that it reads
// are marked in `in_run`.
struct StoredByte {
  uint8_t value;
  size_t position, order;
};
// A byte of memory as code names it: by its addressing mode and operand, and where it is indexed,
// by how many times the run changed the index before. Through a pointer, the operand is the
// constant in Y and `pointer` the pointer's place.
struct Place {
  AddrMode mode;
  uint32_t operand, index_changes, pointer = 0;
  auto operator<=>(const Place&) const = default;

  Place Above(int64_t bytes) const {
    Place above = *this;
    above.operand = static_cast<uint32_t>(operand + bytes);
    return above;
  }
};

std::map<Place, StoredByte> StoredBytes(const std::vector<Instruction>& code, size_t first,
                                        std::vector<bool>& in_run) {
  std::map<Place, StoredByte> stored;
  std::array<std::optional<uint8_t>, 3> held;  // Constants in A, X and Y, with 8-bit widths.
  std::array<uint32_t, 3> changes{};           // Of A, X and Y.
  size_t position = 0, order = 0;
  for (std::optional<size_t> at = first; at && position < kLongestRun;
       at = IndexAfter(code, *at), ++position) {
    const Instruction& instruction = code[*at];
    const std::optional<RunStep> step = StepOf(instruction);
    if (!step) break;
    in_run[*at] = true;
    const AddrMode mode = instruction.form.mode;
    const Register index = IndexOf(mode);
    Place place{mode, instruction.operand, index == kNone ? 0 : changes[index]};
    if (ThroughPointer(mode)) place = {mode, held[kY].value_or(0), 0, instruction.operand};
    const bool named = IsPlace(mode) || (ThroughPointer(mode) && held[kY]);
    if (step->effect == RunStep::kChangesRegister) {
      const bool constant = IsLoad(instruction) && instruction.form.length == 2;
      held[step->reg] =
          constant ? std::optional<uint8_t>(instruction.operand & 0xFF) : std::nullopt;
      // What is stored by that register as an index from here on is in another place.
      ++changes[step->reg];
    } else if (step->effect == RunStep::kChangesMemory && named) {
      stored.erase(place);
    } else if (step->effect == RunStep::kStores && named) {
      const bool narrow = instruction.at.mode & (step->reg == kA ? 2 : 1);
      const std::optional<uint8_t> value =
          instruction.form.mnemonic == kStz ? std::optional<uint8_t>(0) : held[step->reg];
      if (narrow && value) {
        stored[place] = {*value, position, order++};
      } else {
        stored.erase(place);
        stored.erase(place.Above(1));
      }
    }
  }
  return stored;
}

// Arrays of bytes, one for each half of an address and maybe one for its bank, that code copies
// by one index to the bytes of a vector, as a game that keeps its objects as arrays of fields
// copies the slot's handler to go through it, or pushes for a return to go to. The arrays are
// named by the low 16 bits of their operands, as work RAM is seen from every low bank.
struct SplitVector {
  uint32_t low, high;
  std::optional<uint32_t> bank;
  // For a return, which goes one past the address: its bank, or the one pushed.
  std::optional<uint32_t> returned;
  // The widths of the jumps through the vector, or of the return; none where no jump was read.
  std::vector<uint8_t> modes;
};

// What goes straight on into each place, by its address with bit 23 clear, as the listing may keep
// the copy of the bank that differs in bit 23 for some of a run. More than one instruction may:
// code read from the middle of another instruction, under widths or from an entry that it was not
// written for, can end where the real one does.
using FallingInto = std::multimap<Location, const Instruction*>;

Location Plain(Location at) { return {at.pc24 & ~kMirrorBit, at.mode}; }

// Each run of code that goes straight into `back`, up to kPushesBeforeReturn instructions of it,
// as far back as it goes. More than one may, and each is read: a misread that ends where the real
// code does, from the middle of one of its instructions, from past a BRK's signature or from a
// guess that began before it, may go back as far as the real code or further.
std::vector<std::vector<const Instruction*>> RunsInto(const FallingInto& falls_into,
                                                      const Instruction& back) {
  std::vector<std::vector<const Instruction*>> runs;
  std::vector<const Instruction*> run;  // Nearest `back` first.
  const auto walk = [&](const auto& self, Location at) -> void {
    const auto [first, end] = falls_into.equal_range(Plain(at));
    if (first == end || run.size() == kPushesBeforeReturn) {
      runs.emplace_back(run.rbegin(), run.rend());
      return;
    }
    for (auto before = end; before != first;) {
      run.push_back((--before)->second);
      self(self, run.back()->at);
      run.pop_back();
    }
  };
  walk(walk, back.at);
  return runs;
}

FallingInto FallsInto(const std::vector<Instruction>& code) {
  FallingInto falls_into;
  for (const Instruction& instruction : code)
    if (instruction.flow() == Flow::kNone)
      falls_into.emplace(Plain(instruction.Next()), &instruction);
  return falls_into;
}

// The widths of JMP (a) and JML [a], by a.
std::multimap<uint32_t, uint8_t> JumpsThrough(const std::vector<Instruction>& code) {
  std::multimap<uint32_t, uint8_t> jumps_through;
  for (const Instruction& jump : code)
    if (jump.form.mode == AddrMode::kAbsoluteIndirect ||
        jump.form.mode == AddrMode::kAbsoluteIndirectLong)
      jumps_through.emplace(jump.operand, jump.at.mode);
  return jumps_through;
}

// The places that code jumps through by JMP (a) only: near vectors, whose byte above holds no bank.
std::set<uint32_t> NearVectors(const std::vector<Instruction>& code) {
  std::set<uint32_t> near, far;
  for (const Instruction& jump : code)
    if (jump.form.mode == AddrMode::kAbsoluteIndirect)
      near.insert(jump.operand);
    else if (jump.form.mode == AddrMode::kAbsoluteIndirectLong)
      far.insert(jump.operand);
  std::erase_if(near, [&](uint32_t place) { return far.contains(place); });
  return near;
}

std::vector<SplitVector> SplitVectors(const std::vector<Instruction>& code,
                                      const std::multimap<uint32_t, uint8_t>& jumps_through) {
  std::vector<SplitVector> vectors;
  // The store of the byte that the load at `at` reads by an index with an 8-bit accumulator.
  const auto copy = [&](size_t at) -> const Instruction* {
    const Instruction& load = code[at];
    const Instruction* store = After(code, at);
    // A test of the byte may come between, as a slot whose bank is zero holds no object.
    if (store && store->flow() == Flow::kBranch && store->form.conditional())
      store = After(code, static_cast<size_t>(store - code.data()));
    if (load.form.mnemonic != kLda || !(load.at.mode & 2) || IndexOf(load.form.mode) == kNone ||
        !store || store->form.mnemonic != kSta || !IsStore(*store))
      return nullptr;
    return store;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction* store = copy(i);
    if (!store) continue;
    // The array that the code around copies by the same index to the byte `bytes` above.
    const auto beside = [&](uint32_t bytes) -> std::optional<uint32_t> {
      for (const size_t j : Nearby(code, i)) {
        const Instruction* other = copy(j);
        if (other && code[j].form.mode == code[i].form.mode &&
            other->form.mode == store->form.mode && other->operand == store->operand + bytes &&
            code[j].operand != code[i].operand)
          return code[j].operand & 0xFFFF;
      }
      return std::nullopt;
    };
    const std::optional<uint32_t> high = beside(1);
    if (!high) continue;
    std::vector<uint8_t> modes;
    const auto [from, to] = jumps_through.equal_range(store->operand);
    for (auto jump = from; jump != to; ++jump) modes.push_back(jump->second);
    vectors.push_back({code[i].operand & 0xFFFF, *high, beside(2), std::nullopt, modes});
  }
  const FallingInto falls_into = FallsInto(code);
  for (const Instruction& back : code) {
    if (back.form.mnemonic != kRts && back.form.mnemonic != kRtl) continue;
    const size_t size = back.form.mnemonic == kRtl ? 3 : 2;
    for (const std::vector<const Instruction*>& run : RunsInto(falls_into, back)) {
      const std::vector<std::optional<PushedByte>> pushed = PushedBytes(run);
      if (pushed.size() < size) continue;
      const std::optional<PushedByte> low = pushed.back(), high = pushed[pushed.size() - 2];
      if (!low || !high || !low->indexed || !high->indexed || low->value == high->value) continue;
      uint32_t returned = RunsIn(back, run);
      std::optional<uint32_t> bank;
      if (const std::optional<PushedByte> pushed_bank = pushed[pushed.size() - size]; size == 3) {
        if (!pushed_bank) continue;
        if (pushed_bank->indexed)
          bank = pushed_bank->value & 0xFFFF;
        else
          returned = pushed_bank->value << 16;
      }
      vectors.push_back(
          {low->value & 0xFFFF, high->value & 0xFFFF, bank, returned, {back.at.mode}});
    }
  }
  return vectors;
}

// An address that code stores to `place`: under the widths of each jump through that place, where
// code jumps through it, since code read under other widths may have run on over where it leads;
// else under no widths said. A place that an index or a pointer names is given as none.
void AddStoredAddress(uint32_t address, std::optional<uint32_t> place,
                      const std::multimap<uint32_t, uint8_t>& jumps_through,
                      std::vector<PointedEntry>& entries) {
  const auto [from, to] = place ? jumps_through.equal_range(*place)
                                : std::pair{jumps_through.end(), jumps_through.end()};
  if (from == to) entries.push_back({address, EntrySource::kStoredAddress, {}});
  for (auto jump = from; jump != to; ++jump)
    entries.push_back({address, EntrySource::kStoredAddress, jump->second});
}

void AddStoredHalves(const std::vector<Instruction>& code,
                     const std::multimap<uint32_t, uint8_t>& jumps_through,
                     std::vector<PointedEntry>& entries) {
  const std::set<uint32_t> near_vectors = NearVectors(code);
  std::multimap<uint32_t, SplitVector> split;  // By the low bytes' array.
  for (const SplitVector& vector : SplitVectors(code, jumps_through))
    split.emplace(vector.low, vector);
  std::vector<bool> in_run(code.size());
  const auto apart = [](size_t x, size_t y) { return x > y ? x - y : y - x; };
  for (size_t first = 0; first < code.size(); ++first) {
    // A run is read from where it begins, as what runs into it lies before it.
    if (in_run[first]) continue;
    const std::map<Place, StoredByte> stored = StoredBytes(code, first, in_run);
    // Two bytes stored one after the other, with few instructions between.
    const auto beside = [&](const Place& one, const Place& other) {
      const auto a = stored.find(one), b = stored.find(other);
      if (a == stored.end() || b == stored.end()) return false;
      return apart(a->second.order, b->second.order) == 1 &&
             apart(a->second.position, b->second.position) <= kHalvesDistance;
    };
    // The opcode of a JML or a JMP stored just before the byte below `low`, as a game writes a
    // jump into work RAM for an interrupt vector that leads there: not where code jumps through
    // that place, which then holds an address whose low byte reads as the opcode; with the bank
    // of a JML stored beside its address, and nothing beside that of a JMP, as then it is a long
    // address.
    const auto jump_below = [&](const Place& low) -> std::optional<uint8_t> {
      if (low.operand == 0 || !beside(low.Above(-1), low)) return std::nullopt;
      const Place opcode_at = low.Above(-1);
      if (IsPlace(opcode_at.mode) && IndexOf(opcode_at.mode) == kNone &&
          jumps_through.contains(opcode_at.operand))
        return std::nullopt;
      const uint8_t opcode = stored.at(opcode_at).value;
      const bool banked = beside(low.Above(2), low.Above(1));
      if ((opcode == kJmlOpcode && banked) || (opcode == kJmpOpcode && !banked)) return opcode;
      return std::nullopt;
    };
    // The halves of an address; of three bytes stored in a row, those of a long one at the lowest,
    // unless the lowest is the opcode of the jump whose operand they are.
    const auto halves = [&](const Place& low) {
      return beside(low, low.Above(1)) &&
             (jump_below(low) || !(low.operand > 0 && beside(low.Above(-1), low)));
    };
    for (const auto& [place, low] : stored) {
      if (!halves(place) || jump_below(place.Above(1))) continue;
      const Place high = place.Above(1), bank = place.Above(2);
      const bool plain = IsPlace(place.mode) && IndexOf(place.mode) == kNone;
      // A byte beside them that begins another address is no bank, nor one above a near vector.
      const bool banked = (beside(bank, high) || beside(bank, place)) && !halves(bank) &&
                          !(plain && near_vectors.contains(place.operand));
      // A JMP in work RAM goes on in the bank of the code there, which an interrupt runs in bank 0.
      const std::optional<uint8_t> jump = jump_below(place);
      const uint32_t in = jump == kJmpOpcode ? 0
                          : banked           ? uint32_t{stored.at(bank).value} << 16
                                             : code[first].at.pc24 & 0xFF0000;
      const uint32_t address = in | stored.at(high).value << 8 | low.value;
      AddStoredAddress(address, plain ? std::optional(place.operand) : std::nullopt, jumps_through,
                       entries);
    }
    // The halves stored by the same index, or through the same pointer, to arrays that code copies
    // to a vector or pushes for a return; the bank from its array, or else the bank of the code or
    // of the return.
    for (const auto& [place, low] : stored) {
      const auto [from, to] = ThroughPointer(place.mode)
                                  ? std::pair{split.begin(), split.end()}
                                  : split.equal_range(place.operand & 0xFFFF);
      for (auto vector = from; vector != to; ++vector) {
        const SplitVector& arrays = vector->second;
        const auto at = [&](uint32_t array) {
          return stored.find(place.Above(int64_t{array} - arrays.low));
        };
        const auto high = at(arrays.high);
        if (high == stored.end() || apart(high->second.position, low.position) > kHalvesDistance)
          continue;
        uint32_t in = arrays.returned.value_or(code[first].at.pc24 & 0xFF0000);
        if (const auto bank = arrays.bank ? at(*arrays.bank) : stored.end(); bank != stored.end())
          in = uint32_t{bank->second.value} << 16;
        uint32_t address = in | high->second.value << 8 | low.value;
        if (arrays.returned) address = advance_in_bank(address, 1);
        if (arrays.modes.empty()) entries.push_back({address, EntrySource::kStoredAddress, {}});
        for (const uint8_t mode : arrays.modes)
          entries.push_back({address, EntrySource::kStoredAddress, mode});
      }
    }
  }
}

// A C compiler hands a function pointer over in registers, its address in the accumulator and its
// bank in X or Y: loaded as constants, just before the load of the address or a few instructions
// after it, they go on unchanged into a call or a jump, a return, a push or a store, as a setter
// takes a handler, a case of a switch returns one, or a caller keeps one. The address lies in the
// bank loaded beside it, or else in the bank of the code. A pointer to data goes the same way, as
// a library takes a buffer: one that is stored, or that the callee stores first thing, to a place
// on the direct page that code reads through is no function's.
constexpr size_t kRegisterRun = 4;

std::optional<uint32_t> BankInIndex(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  if ((mnemonic != kLdx && mnemonic != kLdy) || instruction.form.mode != AddrMode::kImmediateX ||
      instruction.operand > 0xFF)
    return std::nullopt;
  return instruction.operand << 16;
}

// Whether the accumulator goes on from `instruction` to where code keeps it or to another routine.
bool HandsOver(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  if (mnemonic == kRts || mnemonic == kRtl || mnemonic == kPha) return true;
  if (mnemonic == kSta) return IsStore(instruction);
  const Flow flow = instruction.flow();
  return (flow == Flow::kCall || flow == Flow::kJump) && instruction.Target().has_value();
}

// For a constant that the load at `at` stores in a field through a pointer: whether it is the bank
// of an address stored in the word below, and else the bank stored in the word above, where one is.
struct FieldBank {
  bool is_bank;
  std::optional<uint32_t> bank;
};

std::optional<FieldBank> BankOfField(const std::vector<Instruction>& code, size_t at) {
  const std::optional<PointedField> field = StoredInField(code, at);
  if (!field) return std::nullopt;
  if (code[at].operand <= 0xFF && StoredInFieldBeside(code, at, *field, -2))
    return FieldBank{true, std::nullopt};
  const std::optional<uint32_t> above = StoredInFieldBeside(code, at, *field, 2);
  return FieldBank{false, above && *above <= 0xFF ? std::optional(*above << 16) : std::nullopt};
}

// The places on the direct page that code reads or writes memory through: (dp), [dp] and the like.
std::set<uint32_t> DataPointers(const std::vector<Instruction>& code) {
  std::set<uint32_t> pointers;
  for (const Instruction& instruction : code) {
    const AddrMode mode = instruction.form.mode;
    if (mode == AddrMode::kIndirect || mode == AddrMode::kIndirectY ||
        mode == AddrMode::kIndirectLong || mode == AddrMode::kIndirectLongY)
      pointers.insert(instruction.operand);
  }
  return pointers;
}

// The place on the direct page where the accumulator that `handover` hands on is kept: where it
// stores it, or where the routine that it calls or jumps to stores it, past the saving of the
// flags and of the other registers and the setting of widths.
std::optional<uint32_t> KeptAt(const std::vector<Instruction>& code, const Instruction& handover) {
  const Instruction* at = &handover;
  if (handover.form.mnemonic != kSta) {
    const std::optional<Location> target = handover.Target();
    if (!target) return std::nullopt;
    at = ReadInEitherBank(code, *target);
  }
  for (size_t step = 0; at && step < kRegisterRun; ++step) {
    const Mnemonic mnemonic = at->form.mnemonic;
    if (mnemonic == kSta)
      return at->form.mode == AddrMode::kDirect ? std::optional(at->operand) : std::nullopt;
    if (mnemonic != kPhp && mnemonic != kRep && mnemonic != kSep && mnemonic != kPhb &&
        mnemonic != kPhd && !KeepsAccumulator(*at))
      return std::nullopt;
    at = After(code, static_cast<size_t>(at - code.data()));
  }
  return std::nullopt;
}

void AddAddressesInRegisters(const std::vector<Instruction>& code,
                             std::vector<PointedEntry>& entries) {
  const std::set<uint32_t> data_pointers = DataPointers(code);
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& load = code[i];
    if (load.form.mnemonic != kLda || !IsLoad(load) || load.form.length != 3) continue;
    const Instruction* next = GoesOnWith(code, i);
    // Straight into a store or a push, the address is found as stored or pushed already.
    if (!next || next->form.mnemonic == kSta || next->form.mnemonic == kPha) continue;
    std::set<uint32_t> banks;
    for (const size_t before : RunningInto(code, i))
      if (const std::optional<uint32_t> bank = BankInIndex(code[before])) banks.insert(*bank);
    bool handed_over = false;
    for (size_t step = 0; next && step < kRegisterRun; ++step) {
      if (const std::optional<uint32_t> bank = BankInIndex(*next)) banks.insert(*bank);
      handed_over = HandsOver(*next);
      if (handed_over || !KeepsAccumulator(*next)) break;
      next = GoesOnWith(code, static_cast<size_t>(next - code.data()));
    }
    if (!handed_over) continue;
    if (const std::optional<uint32_t> kept = KeptAt(code, *next);
        kept && data_pointers.contains(*kept))
      continue;
    // Into a field through a pointer, Y holds the field's offset, and the bank is stored in the
    // word above the address; a bank stored above an address is none itself.
    if (const std::optional<FieldBank> in_field = BankOfField(code, i)) {
      if (in_field->is_bank) continue;
      banks = {in_field->bank.value_or(load.at.pc24 & 0xFF0000)};
    }
    if (banks.empty()) banks.insert(load.at.pc24 & 0xFF0000);
    // Under no widths said, and under those of the code that it is handed to, as a neighbour read
    // under widths that it was not written for may have run on over where it leads.
    for (const uint32_t bank : banks) {
      entries.push_back({bank | load.operand, EntrySource::kStoredAddress, {}});
      entries.push_back({bank | load.operand, EntrySource::kStoredAddress, next->at.mode});
    }
  }
}

// Whether the constant that the load at `at` loads, and `store` stores, is the bank of an address
// that code close by stores two bytes below it, as a far pointer is stored as two words: the bank
// is no address. Above a near vector lies no bank, as a game keeps its near vector just below its
// long one, and the long vector's address may lie low in a HiROM bank.
bool StoresBankBeside(const std::vector<Instruction>& code, size_t at, const Instruction& store,
                      const std::set<uint32_t>& near_vectors) {
  if (code[at].operand > 0xFF) return false;
  return std::ranges::any_of(Nearby(code, at), [&](size_t i) {
    const Instruction* below = GoesOnWith(code, i);
    return i != at && IsLoad(code[i]) && code[i].form.length == 3 && code[i].operand > 0xFF &&
           below && IsStore(*below) && below->form.mode == store.form.mode &&
           below->operand + 2 == store.operand && !near_vectors.contains(below->operand);
  });
}

// Whether the push that ends at `at` pushes a bank beside an address that the push just before or
// just after it pushes, as code hands a far pointer over on the stack: the bank is no address.
bool PushesBankBeside(const std::vector<Instruction>& code, size_t at) {
  const std::optional<std::pair<size_t, uint32_t>> pushed = PushedConstant(code, at);
  if (!pushed || pushed->second > 0xFF) return false;
  const auto pushes_address = [&](std::optional<size_t> end) {
    const std::optional<std::pair<size_t, uint32_t>> other =
        end ? PushedConstant(code, *end) : std::nullopt;
    return other && other->second > 0xFF;
  };
  if (std::ranges::any_of(RunningInto(code, pushed->first), pushes_address)) return true;
  const std::optional<size_t> next = IndexAfter(code, at);
  if (next && code[*next].form.mnemonic == kPea) return pushes_address(next);
  return next && IsLoad(code[*next]) && pushes_address(IndexAfter(code, *next));
}

// The places that a return goes to when the run before it pushes an entry of a table in ROM: the
// word of a table less one, its halves from two tables of bytes, or for an RTL also a bank byte
// from a table or from PHK; or where it pushes the bytes of one address as constants. Entries run
// up to the first that points at no routine, that lies in code read already, or that reaches
// where an entry before it points past the table's start, as the code that a table leads to
// mostly follows it; code that it leads to before it bounds it not. Two tables of halves each end
// where the other begins.
void AddReturnTargets(const Listing& listing, const Instruction& back,
                      std::span<const Instruction* const> run, std::vector<PointedEntry>& entries) {
  const Image& image = listing.image();
  const std::vector<std::optional<PushedByte>> pushed = PushedBytes(run);
  const size_t size = back.form.mnemonic == kRtl ? 3 : 2;
  if (pushed.size() < size) return;
  std::vector<PushedByte> bytes;  // The low byte first.
  for (size_t i = 0; i < size; ++i) {
    if (!pushed[pushed.size() - 1 - i]) return;
    bytes.push_back(*pushed[pushed.size() - 1 - i]);
  }
  std::set<uint32_t> tables;
  for (const PushedByte& byte : bytes)
    if (byte.indexed) tables.insert(byte.value);
  // Constants lead to one place, as code with an 8-bit accumulator pushes an address byte by byte.
  const bool constant = tables.empty();
  // A table of words or long words is read byte after byte, tables of halves side by side.
  const bool interleaved = constant || *tables.rbegin() - *tables.begin() + 1 == tables.size();
  const uint32_t stride = interleaved ? static_cast<uint32_t>(tables.size()) : 1;
  uint32_t count = constant ? 1 : kMaxReturnTableEntries;
  for (auto table = tables.begin(); !interleaved && std::next(table) != tables.end(); ++table)
    count = std::min(count, *std::next(table) - *table);
  std::optional<uint32_t> start;  // The offset of the table's first byte.
  for (const uint32_t table : tables)
    if (const std::optional<uint32_t> offset = image.Offset(table))
      start = std::min(start.value_or(*offset), *offset);
  uint32_t lowest = UINT32_MAX;  // The offset of the lowest target past the table's start.
  for (uint32_t entry = 0; entry < count; ++entry) {
    uint32_t target = back.form.mnemonic == kRtl ? 0 : RunsIn(back, run);
    std::optional<uint32_t> entry_offset;  // Of a table of words or long words.
    for (size_t i = 0; i < size; ++i) {
      uint32_t value = bytes[i].value;
      if (bytes[i].indexed) {
        const std::optional<uint32_t> offset = image.Offset(value + entry * stride);
        if (!offset || *offset >= lowest || (entry > 0 && listing.CoversOffset(*offset))) return;
        value = image.bytes()[*offset];
        if (i == 0 && interleaved) entry_offset = *offset;
      }
      target |= (value & 0xFF) << 8 * i;
    }
    target = advance_in_bank(target, 1);
    const std::optional<uint32_t> offset = image.Offset(target);
    if (!offset ||
        !DecodesAsRoutine(image, {target, back.at.mode}, &listing.program(), &listing.walks()))
      return;
    if (start && *offset > *start) lowest = std::min(lowest, *offset);
    entries.push_back({.pc24 = target,
                       .source = constant ? EntrySource::kPushedAddress : EntrySource::kRomTable,
                       .mode = back.at.mode,
                       .return_entry = entry_offset});
  }
}

// Whether the push of an address, `push`, for an RTL has no bank pushed beside it where the same
// push read under other widths has, which the listing keeps beside it: these widths are not those
// that the code was written for, and a load read under them runs over the push of the bank. The
// other reading leads where the RTL goes.
bool PushedUnderOtherWidthsForReturn(const std::vector<Instruction>& code, size_t push,
                                     bool comes_back) {
  const auto banked = [&](size_t at) {
    return !BanksPushedBeside(code, at, at, !comes_back).empty();
  };
  if (banked(push)) return false;
  const Location at = code[push].at;
  for (uint8_t mode = 0; mode < 4; ++mode) {
    const Instruction* other = mode == at.mode ? nullptr : ReadAt(code, {at.pc24, mode});
    if (other && banked(static_cast<size_t>(other - code.data()))) return true;
  }
  return false;
}

}  // namespace

void AddCodeAddresses(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  const std::multimap<uint32_t, uint8_t> jumps_through = JumpsThrough(code);
  const std::set<uint32_t> near_vectors = NearVectors(code);
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& instruction = code[i];
    const uint32_t bank = instruction.at.pc24 & 0xFF0000;
    const Instruction* next = After(code, i);
    const Instruction* store = GoesOnWith(code, i);
    if (IsLoad(instruction) && instruction.form.length == 3 && store && IsStore(*store) &&
        !StoresBankBeside(code, i, *store, near_vectors)) {
      const bool plain = IsPlace(store->form.mode) && IndexOf(store->form.mode) == kNone;
      const std::optional<PushedByte> stored = plain && near_vectors.contains(store->operand)
                                                   ? std::nullopt
                                                   : BankBeside(code, i, *store);
      const std::optional<FieldBank> in_field = BankOfField(code, i);
      const uint32_t target_bank = in_field                     ? in_field->bank.value_or(bank)
                                   : stored && !stored->indexed ? stored->value << 16
                                                                : bank;
      if (!in_field || !in_field->is_bank)
        AddStoredAddress(target_bank | instruction.operand,
                         plain ? std::optional(store->operand) : std::nullopt, jumps_through,
                         entries);
    }
    // Where the push of a constant that the instruction is, or that it loads, ends.
    const std::optional<size_t> push =
        instruction.form.mnemonic == kPea || IsPush(instruction) ? std::optional(i)
        : IsLoad(instruction) && next && IsPush(*next)           ? IndexAfter(code, i)
                                                                 : std::nullopt;
    const bool bank_beside = push && PushesBankBeside(code, *push);
    const bool argument_of_call = push && PushedForCall(listing.image(), code[*push]);
    // What RTS or RTL returns to is one past the address pushed.
    const auto pushed = [&](uint32_t address) {
      if (bank_beside || argument_of_call) return;
      entries.push_back(
          {advance_in_bank(address, 1), EntrySource::kPushedAddress, instruction.at.mode});
    };
    if (IsLoad(instruction) && instruction.form.length == 3 && next && IsPush(*next))
      pushed(bank | instruction.operand);
    // Code goes on from an address that it pushes to come back to, or to go to, straight to the
    // return: what it pushes after the address is where it goes, and its bank. (Before a jump, the
    // address may also be an argument that the code jumped to takes.)
    const std::optional<Instruction> end =
        PushesAddress(instruction) ? PushedToComeBack(listing.image(), instruction) : std::nullopt;
    const bool comes_back = end && end->flow() == Flow::kReturn;
    const bool returns_long = comes_back && end->form.mnemonic == kRtl;
    if (instruction.form.mnemonic == kPea &&
        !(returns_long && PushedUnderOtherWidthsForReturn(code, i, comes_back))) {
      // For an RTL, in the bank pushed just before it, as code dispatches to another bank: only
      // there where the code goes straight on to the RTL, else in the bank of the code too.
      const std::vector<uint32_t> banks = BanksPushedBeside(code, i, i, !comes_back);
      const bool banked = returns_long && !banks.empty();
      if (!banked || std::ranges::count(banks, bank) > 0) pushed(bank | instruction.operand);
      for (const uint32_t in : banks)
        if (in != bank) pushed(in | instruction.operand);
    }
    // An address pushed as an argument may be a function's, which the callee keeps and calls
    // through a pointer, under the widths that such calls have; not one to come back to, which a
    // return goes to one past.
    if (const auto argument = PushedConstant(code, i);
        argument && code[argument->first].form.length == 3 && !comes_back && !bank_beside)
      for (const uint32_t in : PushedBanks(code, argument->first, i))
        entries.push_back({in | argument->second, EntrySource::kPushedAddress, {}});
    if (instruction.form.mnemonic == kPer)
      pushed(advance_in_bank(instruction.Next().pc24, static_cast<int16_t>(instruction.operand)));
  }
  AddStoredHalves(code, jumps_through, entries);
  AddAddressesInRegisters(code, entries);
}

// Returns to an address that the code before them pushed from a table, as state machines are
// dispatched by RTS or RTL.
void AddReturnTables(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  const FallingInto falls_into = FallsInto(code);
  for (const Instruction& back : code) {
    if (back.form.mnemonic != kRts && back.form.mnemonic != kRtl) continue;
    for (const std::vector<const Instruction*>& run : RunsInto(falls_into, back))
      AddReturnTargets(listing, back, run, entries);
  }
}

}  // namespace pointer_reading
