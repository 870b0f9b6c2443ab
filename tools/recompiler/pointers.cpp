#include "recompiler/pointers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"
#include "machine/bus/bus.h"
#include "recompiler/guesses.h"

namespace {

using enum Mnemonic;

// How far from a store of an address the store of its bank may be: in instructions of the same
// widths, or in bytes where the bank may be stored under other widths.
constexpr size_t kBankDistance = 6;
constexpr uint32_t kBankBytes = 18;

bool AlwaysJumps(const Instruction& instruction) {
  const Flow flow = instruction.flow();
  return flow == Flow::kJump || (flow == Flow::kBranch && !instruction.form.conditional());
}

// The code found so far, one instruction per address and widths, in address order.
class Listing {
 public:
  // With `only_sure`, the doubtful code is left out.
  Listing(const Program& program, ReturnWalks& walks, bool only_sure = false)
      : program_(program),
        walks_(walks),
        image_(program.image),
        read_bytes_(program.image.bytes().size()),
        covered_(program.image.bytes().size()),
        covered_in_bank_(kMirrorBit),
        jump_ends_(program.image.bytes().size() + 1) {
    // Of an instruction read in a bank and its mirror, the copy in code that is not doubtful is
    // the one listed, as the bank of what its tables lead to is its own.
    for (const bool doubtful : {false, true}) {
      if (doubtful && only_sure) break;
      for (const auto& [entry, routine] : program.routines) {
        for (const auto& [at, block] : routine.blocks) {
          if (block.doubtful != doubtful) continue;
          const Location plain{at.pc24 & ~kMirrorBit, at.mode};
          for (int i = 0; i < block.instruction.form.length; ++i) {
            read_bytes_[block.instruction.offset + i] = true;
            if (doubtful) continue;
            covered_[block.instruction.offset + i] = true;
            covered_in_bank_[advance_in_bank(plain.pc24, i)] = true;
          }
          if (!read_.insert(plain).second) continue;
          instructions_.push_back(block.instruction);
          if (AlwaysJumps(block.instruction))
            jump_ends_[block.instruction.offset + block.instruction.form.length] = true;
          banks_.insert(bank_of(plain.pc24));
        }
      }
    }
    std::ranges::sort(instructions_, {}, [](const Instruction& i) { return i.at; });
  }

  const std::vector<Instruction>& instructions() const { return instructions_; }
  const Program& program() const { return program_; }
  const Image& image() const { return image_; }
  ReturnWalks& walks() const { return walks_; }

  // Whether the bytes at pc24 are code that has been read, doubtful or not.
  bool Covers(uint32_t pc24) const {
    const std::optional<uint32_t> offset = image_.Offset(pc24);
    return offset && read_bytes_[*offset];
  }
  bool ReadsOffset(uint32_t offset) const { return read_bytes_[offset]; }
  // The same by code that is not doubtful, read in pc24's bank or the one that differs from it in
  // bit 23, which a routine of either bank serves: the ROM's other mirrors need routines of their
  // own.
  bool FirmlyCovers(uint32_t pc24) const { return covered_in_bank_[pc24 & ~kMirrorBit]; }
  // Whether the bytes at `offset` are code that the vectors, calls, jumps or pointers found lead
  // to under widths that they give it. A word in ROM may lead anywhere, and a guess of widths may
  // run on misaligned over a table: code read only so ends no table.
  bool CoversOffset(uint32_t offset) const { return covered_[offset]; }
  // Whether an instruction at pc24 has been read under these widths.
  bool Reads(Location at) const { return read_.contains({at.pc24 & ~kMirrorBit, at.mode}); }
  // Whether code that has been read ends just before `offset` by a jump or a branch that always
  // goes elsewhere.
  bool JumpEndsBefore(uint32_t offset) const { return jump_ends_[offset]; }
  bool InCodeBank(uint32_t pc24) const { return banks_.contains(bank_of(pc24 & ~kMirrorBit)); }

 private:
  const Program& program_;
  ReturnWalks& walks_;
  const Image& image_;
  std::vector<Instruction> instructions_;
  std::set<Location> read_;            // Of those instructions, in the low banks.
  std::vector<bool> read_bytes_;       // By image offset.
  std::vector<bool> covered_;          // The same, by code that is not doubtful.
  std::vector<bool> covered_in_bank_;  // The same by address, bit 23 clear.
  std::vector<bool> jump_ends_;        // By the image offset just past the jump.
  std::set<uint8_t> banks_;            // Low banks.
};

// As the routines found so far read it, where one returns past the data after its call.
bool DecodesUnderSomeWidths(const Listing& listing, uint32_t pc24) {
  const Program& program = listing.program();
  return std::ranges::any_of(std::array{kM0X0, kM0X1, kM1X0, kM1X1}, [&](uint8_t mode) {
    return DecodesAsRoutine(program.image, {pc24, mode}, &program, &listing.walks());
  });
}

bool IsLoad(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  return (mnemonic == kLda || mnemonic == kLdx || mnemonic == kLdy) &&
         (instruction.form.mode == AddrMode::kImmediateM ||
          instruction.form.mode == AddrMode::kImmediateX);
}

bool IsStore(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  return (mnemonic == kSta || mnemonic == kStx || mnemonic == kSty) &&
         instruction.form.memory_access() >= DataAccess::kWrite;
}

bool IsPush(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  return mnemonic == kPha || mnemonic == kPhx || mnemonic == kPhy;
}

bool PushesAddress(const Instruction& instruction) {
  const Mnemonic mnemonic = instruction.form.mnemonic;
  return IsPush(instruction) || mnemonic == kPea || mnemonic == kPer || mnemonic == kPei;
}

// The instruction straight after `at` in the listing, if it has been read.
const Instruction* After(const std::vector<Instruction>& listing, size_t at) {
  const Location next = listing[at].Next();
  for (size_t i = at + 1; i < listing.size() && listing[i].at.pc24 <= next.pc24; ++i)
    if (listing[i].at == next) return &listing[i];
  return nullptr;
}

// The instruction that the one at `at` goes on with, past a BRA right after it, as code that picks
// one of two constants stores whichever it picked in one place.
const Instruction* GoesOnWith(const std::vector<Instruction>& listing, size_t at) {
  const Instruction* next = After(listing, at);
  if (!next || next->form.mnemonic != kBra) return next;
  const Location target = *next->Target();
  const auto found = std::ranges::lower_bound(listing, target, {}, &Instruction::at);
  return found != listing.end() && found->at == target ? &*found : nullptr;
}

// Where a byte that code pushes or stores comes from: a constant, or the byte of a table in ROM at
// `value` for its first entry, which an index register picks from.
struct PushedByte {
  uint32_t value;
  bool indexed;
  bool padded = false;  // Read by index as a word, the bank and a zero pad byte above it.
};

bool IsIndexed(const Instruction& instruction) {
  const AddrMode mode = instruction.form.mode;
  return mode == AddrMode::kAbsoluteX || mode == AddrMode::kAbsoluteY || mode == AddrMode::kLongX;
}

uint32_t IndexedBase(const Instruction& load) {
  return load.form.mode == AddrMode::kLongX ? load.operand
                                            : (load.at.pc24 & 0xFF0000) | load.operand;
}

// The instructions read under the same widths as the one at `at`, up to kBankDistance of them
// before it and after it, in address order: the listing holds the same bytes under other widths
// between them.
std::vector<size_t> Nearby(const std::vector<Instruction>& listing, size_t at) {
  const uint8_t mode = listing[at].at.mode;
  std::vector<size_t> nearby;
  for (size_t i = at, count = 0; i-- > 0 && count < kBankDistance;)
    if (listing[i].at.mode == mode) nearby.insert(nearby.begin(), i), ++count;
  for (size_t i = at, count = 0; i < listing.size() && count < kBankDistance; ++i)
    if (listing[i].at.mode == mode) nearby.push_back(i), ++count;
  return nearby;
}

// The bank stored at `store`'s operand plus two near the load at `load`, before or after it, as
// `LDA #bank ; STA pointer+2` stores it beside an address: a constant, or the first entry of a
// table, of bytes with an 8-bit accumulator, as a long vector is built from a near word and a byte
// of a table of banks, or of words with a 16-bit one, as C code copies a far pointer of four bytes.
// With `same_widths`, it counts only the instructions read under the load's widths, as a bank
// stored after two halves lies further from the load of the first.
std::optional<PushedByte> BankBeside(const std::vector<Instruction>& listing, size_t load,
                                     const Instruction& store, bool same_widths = false) {
  std::vector<size_t> nearby;
  if (same_widths) {
    nearby = Nearby(listing, load);
  } else {
    // By address, as the listing holds code read under several widths, and from the middle of an
    // instruction, beside the load.
    const uint32_t at = listing[load].at.pc24;
    size_t first = load;
    while (first > 0 && at - listing[first - 1].at.pc24 <= kBankBytes) --first;
    for (size_t i = first; i < listing.size() && listing[i].at.pc24 <= at + kBankBytes; ++i)
      nearby.push_back(i);
  }
  for (const size_t i : nearby) {
    const Instruction* beside = After(listing, i);
    const Instruction& bank = listing[i];
    if (!beside || !IsStore(*beside) || beside->form.mode != store.form.mode ||
        beside->operand != store.operand + 2)
      continue;
    // A word's high byte is the pad above the bank: where it is not zero, the word is the next
    // field, as code stores two near pointers one after the other.
    if (IsLoad(bank) && bank.operand <= 0xFF) return PushedByte{bank.operand, false};
    if (bank.form.mnemonic == kLda && IsIndexed(bank))
      return PushedByte{IndexedBase(bank), true, !(bank.at.mode & 2)};
  }
  return std::nullopt;
}

// The indices in the listing of the instructions that run straight into the one at `at`, where they
// have been read: more than one where code read under other widths, or from the middle of an
// instruction, ends there too. With `calls`, a call to a known routine that returns there runs
// into it too.
std::vector<size_t> RunningInto(const std::vector<Instruction>& listing, size_t at,
                                bool calls = false) {
  std::vector<size_t> before;
  for (size_t i = at; i-- > 0 && listing[i].at.pc24 + 4 >= listing[at].at.pc24;) {
    const Flow flow = listing[i].flow();
    if (listing[i].Next() == listing[at].at &&
        (flow == Flow::kNone || (calls && flow == Flow::kCall && listing[i].Target())))
      before.push_back(i);
  }
  return before;
}

// The nearest of them.
std::optional<size_t> Before(const std::vector<Instruction>& listing, size_t at,
                             bool calls = false) {
  const std::vector<size_t> before = RunningInto(listing, at, calls);
  return before.empty() ? std::nullopt : std::optional<size_t>(before.front());
}

std::optional<size_t> IndexAfter(const std::vector<Instruction>& listing, size_t at) {
  const Instruction* next = After(listing, at);
  if (!next) return std::nullopt;
  return static_cast<size_t>(next - listing.data());
}

// Where the push that ends at `at` begins, and the constant that it pushes: a PEA, or a load of
// one into the accumulator and its PHA.
std::optional<std::pair<size_t, uint32_t>> PushedConstant(const std::vector<Instruction>& listing,
                                                          size_t at) {
  const Instruction& push = listing[at];
  if (push.form.mnemonic == kPea) return std::pair{at, push.operand};
  if (push.form.mnemonic != kPha) return std::nullopt;
  for (const size_t load : RunningInto(listing, at))
    if (listing[load].form.mnemonic == kLda && IsLoad(listing[load]))
      return std::pair{load, listing[load].operand};
  return std::nullopt;
}

// The banks pushed just before or just after the push of an address that begins at `first` and
// ends at `last`, as a compiler pushes the bank of a long pointer beside its address in either
// order.
std::vector<uint32_t> BanksPushedBeside(const std::vector<Instruction>& listing, size_t first,
                                        size_t last, bool after = true) {
  std::vector<uint32_t> banks;
  const auto beside = [&](std::optional<size_t> end) {
    if (!end) return;
    if (const auto pushed = PushedConstant(listing, *end); pushed && pushed->second <= 0xFF)
      banks.push_back(pushed->second << 16);
  };
  for (const size_t end : RunningInto(listing, first)) beside(end);
  if (const std::optional<size_t> next = after ? IndexAfter(listing, last) : std::nullopt) {
    if (listing[*next].form.mnemonic == kPea)
      beside(next);
    else if (IsLoad(listing[*next]))
      beside(IndexAfter(listing, *next));
  }
  return banks;
}

// The banks that a long pointer pushed as an address may lie in: those pushed beside it, or else
// the bank of the code.
std::vector<uint32_t> PushedBanks(const std::vector<Instruction>& listing, size_t first,
                                  size_t last) {
  std::vector<uint32_t> banks = BanksPushedBeside(listing, first, last);
  if (banks.empty()) banks.push_back(listing[last].at.pc24 & 0xFF0000);
  return banks;
}

// How many instructions before a return may push the address that it returns to, and how many
// entries a table for such a return may have.
constexpr size_t kPushesBeforeReturn = 8;
constexpr uint32_t kMaxReturnTableEntries = 256;

// The bytes that the straight run of `code` pushes, the last pushed last, where they are known.
// Empty when the run pulls or moves the stack, as then it is no dispatch.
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
      case kPhk: pushed.push_back(PushedByte{bank_of(instruction->at.pc24), false}); break;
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
      case kPly:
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
constexpr size_t kLongestRun = 64;

enum Register : uint8_t { kA, kX, kY, kNone };

// The register that code indexes a place by, or kNone.
Register IndexOf(AddrMode mode) {
  switch (mode) {
    case AddrMode::kDirectX:
    case AddrMode::kAbsoluteX:
    case AddrMode::kLongX: return kX;
    case AddrMode::kDirectY:
    case AddrMode::kAbsoluteY: return kY;
    default: return kNone;
  }
}

bool IsPlace(AddrMode mode) {
  return IndexOf(mode) != kNone || mode == AddrMode::kDirect || mode == AddrMode::kAbsolute ||
         mode == AddrMode::kLong;
}

// A place that code reaches through a pointer on the direct page, by a constant in Y.
bool ThroughPointer(AddrMode mode) {
  return mode == AddrMode::kIndirectY || mode == AddrMode::kIndirectLongY;
}

// What an instruction does in such a run: the register that it stores or changes, and whether it
// stores, changes memory, or leaves both alone; nothing where the run ends there.
struct RunStep {
  Register reg;
  enum { kStores, kChangesRegister, kChangesMemory, kKeeps } effect;
};

std::optional<RunStep> StepOf(const Instruction& instruction) {
  const bool accumulator = instruction.form.mode == AddrMode::kAccumulator;
  switch (instruction.form.mnemonic) {
    case kSta:
    case kStz: return RunStep{kA, RunStep::kStores};
    case kStx: return RunStep{kX, RunStep::kStores};
    case kSty: return RunStep{kY, RunStep::kStores};
    case kLda:
    case kTxa:
    case kTya:
    case kXba:
    case kAnd:
    case kOra:
    case kEor:
    case kAdc:
    case kSbc:
    case kPla: return RunStep{kA, RunStep::kChangesRegister};
    case kLdx:
    case kInx:
    case kDex:
    case kTax:
    case kTyx: return RunStep{kX, RunStep::kChangesRegister};
    case kLdy:
    case kIny:
    case kDey:
    case kTay:
    case kTxy: return RunStep{kY, RunStep::kChangesRegister};
    case kInc:
    case kDec:
    case kAsl:
    case kLsr:
    case kRol:
    case kRor:
      return accumulator ? RunStep{kA, RunStep::kChangesRegister}
                         : RunStep{kNone, RunStep::kChangesMemory};
    case kTsb:
    case kTrb: return RunStep{kNone, RunStep::kChangesMemory};
    case kClc:
    case kSec:
    case kCli:
    case kSei:
    case kCld:
    case kClv:
    case kNop:
    case kBit:
    case kCmp:
    case kCpx:
    case kCpy:
    case kPha:
    case kPhx:
    case kPhy: return RunStep{kNone, RunStep::kKeeps};
    default: return std::nullopt;
  }
}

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

// The run of code that goes straight into `back`, up to kPushesBeforeReturn instructions of it.
std::vector<const Instruction*> RunInto(const std::map<Location, const Instruction*>& falls_into,
                                        const Instruction& back) {
  std::vector<const Instruction*> run;
  for (auto before = falls_into.find(back.at);
       before != falls_into.end() && run.size() < kPushesBeforeReturn;
       before = falls_into.find(before->second->at))
    run.insert(run.begin(), before->second);
  return run;
}

std::map<Location, const Instruction*> FallsInto(const std::vector<Instruction>& code) {
  std::map<Location, const Instruction*> falls_into;
  for (const Instruction& instruction : code)
    if (instruction.flow() == Flow::kNone) falls_into[instruction.Next()] = &instruction;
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

std::vector<SplitVector> SplitVectors(const std::vector<Instruction>& code,
                                      const std::multimap<uint32_t, uint8_t>& jumps_through) {
  std::vector<SplitVector> vectors;
  // The store of the byte that the load at `at` reads by an index with an 8-bit accumulator.
  const auto copy = [&](size_t at) -> const Instruction* {
    const Instruction& load = code[at];
    const Instruction* store = After(code, at);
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
  const std::map<Location, const Instruction*> falls_into = FallsInto(code);
  for (const Instruction& back : code) {
    if (back.form.mnemonic != kRts && back.form.mnemonic != kRtl) continue;
    const std::vector<std::optional<PushedByte>> pushed = PushedBytes(RunInto(falls_into, back));
    const size_t size = back.form.mnemonic == kRtl ? 3 : 2;
    if (pushed.size() < size) continue;
    const std::optional<PushedByte> low = pushed.back(), high = pushed[pushed.size() - 2];
    if (!low || !high || !low->indexed || !high->indexed || low->value == high->value) continue;
    uint32_t returned = back.at.pc24 & 0xFF0000;
    std::optional<uint32_t> bank;
    if (const std::optional<PushedByte> pushed_bank = pushed[pushed.size() - size]; size == 3) {
      if (!pushed_bank) continue;
      if (pushed_bank->indexed)
        bank = pushed_bank->value & 0xFFFF;
      else
        returned = pushed_bank->value << 16;
    }
    vectors.push_back({low->value & 0xFFFF, high->value & 0xFFFF, bank, returned, {back.at.mode}});
  }
  return vectors;
}

void AddStoredHalves(const std::vector<Instruction>& code, std::vector<PointedEntry>& entries) {
  const std::multimap<uint32_t, uint8_t> jumps_through = JumpsThrough(code);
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
    // The halves of an address; of three bytes stored in a row, those of a long one at the lowest.
    const auto halves = [&](const Place& low) {
      return beside(low, low.Above(1)) && !(low.operand > 0 && beside(low.Above(-1), low));
    };
    for (const auto& [place, low] : stored) {
      if (!halves(place)) continue;
      const Place high = place.Above(1), bank = place.Above(2);
      // A byte beside them that begins another address is no bank.
      const bool banked = (beside(bank, high) || beside(bank, place)) && !halves(bank);
      const uint32_t in =
          banked ? uint32_t{stored.at(bank).value} << 16 : code[first].at.pc24 & 0xFF0000;
      const uint32_t address = in | stored.at(high).value << 8 | low.value;
      // Under the widths of the jumps through the place, where code jumps through it.
      const auto [from, to] = IsPlace(place.mode) && IndexOf(place.mode) == kNone
                                  ? jumps_through.equal_range(place.operand)
                                  : std::pair{jumps_through.end(), jumps_through.end()};
      if (from == to) entries.push_back({address, EntrySource::kStoredAddress, {}});
      for (auto jump = from; jump != to; ++jump)
        entries.push_back({address, EntrySource::kStoredAddress, jump->second});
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

// Whether the accumulator and its width stay as they are over `instruction`, which goes straight
// on.
bool KeepsAccumulator(const Instruction& instruction) {
  switch (instruction.form.mnemonic) {
    case kLdx:
    case kLdy:
    case kStx:
    case kSty:
    case kStz:
    case kInx:
    case kIny:
    case kDex:
    case kDey:
    case kTax:
    case kTay:
    case kPhx:
    case kPhy:
    case kPea:
    case kClc:
    case kSec:
    case kNop: return true;
    default: return false;
  }
}

// The instruction read at `at`, if any.
const Instruction* ReadAt(const std::vector<Instruction>& listing, Location at) {
  const auto found = std::ranges::lower_bound(listing, at, {}, &Instruction::at);
  return found != listing.end() && found->at == at ? &*found : nullptr;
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
    at = ReadAt(code, *target);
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
    if (banks.empty()) banks.insert(load.at.pc24 & 0xFF0000);
    for (const uint32_t bank : banks)
      entries.push_back({bank | load.operand, EntrySource::kStoredAddress, {}});
  }
}

void AddCodeAddresses(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& instruction = code[i];
    const uint32_t bank = instruction.at.pc24 & 0xFF0000;
    const Instruction* next = After(code, i);
    const Instruction* store = GoesOnWith(code, i);
    if (IsLoad(instruction) && instruction.form.length == 3 && store && IsStore(*store)) {
      const std::optional<PushedByte> stored = BankBeside(code, i, *store);
      const uint32_t target_bank = stored && !stored->indexed ? stored->value << 16 : bank;
      entries.push_back({target_bank | instruction.operand, EntrySource::kStoredAddress, {}});
    }
    // What RTS or RTL returns to is one past the address pushed.
    const auto pushed = [&](uint32_t address) {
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
    if (instruction.form.mnemonic == kPea) {
      // For an RTL, in the bank pushed just before it, as code dispatches to another bank: only
      // there where the code goes straight on to the RTL, else in the bank of the code too.
      const std::vector<uint32_t> banks = BanksPushedBeside(code, i, i, !comes_back);
      const bool banked = end && end->form.mnemonic == kRtl && !banks.empty();
      if (!banked || std::ranges::count(banks, bank) > 0) pushed(bank | instruction.operand);
      for (const uint32_t in : banks)
        if (in != bank) pushed(in | instruction.operand);
    }
    // An address pushed as an argument may be a function's, which the callee keeps and calls
    // through a pointer, under the widths that such calls have; not one to come back to, which a
    // return goes to one past.
    if (const auto argument = PushedConstant(code, i);
        argument && code[argument->first].form.length == 3 && !comes_back)
      for (const uint32_t in : PushedBanks(code, argument->first, i))
        entries.push_back({in | argument->second, EntrySource::kPushedAddress, {}});
    if (instruction.form.mnemonic == kPer)
      pushed(advance_in_bank(instruction.Next().pc24, static_cast<int16_t>(instruction.operand)));
  }
  AddStoredHalves(code, entries);
  AddAddressesInRegisters(code, entries);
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
    uint32_t target = back.form.mnemonic == kRtl ? 0 : back.at.pc24 & 0xFF0000;
    for (size_t i = 0; i < size; ++i) {
      uint32_t value = bytes[i].value;
      if (bytes[i].indexed) {
        const std::optional<uint32_t> offset = image.Offset(value + entry * stride);
        if (!offset || *offset >= lowest || (entry > 0 && listing.CoversOffset(*offset))) return;
        value = image.bytes()[*offset];
      }
      target |= (value & 0xFF) << 8 * i;
    }
    target = advance_in_bank(target, 1);
    const std::optional<uint32_t> offset = image.Offset(target);
    if (!offset ||
        !DecodesAsRoutine(image, {target, back.at.mode}, &listing.program(), &listing.walks()))
      return;
    if (start && *offset > *start) lowest = std::min(lowest, *offset);
    entries.push_back(
        {target, constant ? EntrySource::kPushedAddress : EntrySource::kRomTable, back.at.mode});
  }
}

// Returns to an address that the code before them pushed from a table, as state machines are
// dispatched by RTS or RTL.
void AddReturnTables(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  const std::map<Location, const Instruction*> falls_into = FallsInto(code);
  for (const Instruction& back : code) {
    if (back.form.mnemonic != kRts && back.form.mnemonic != kRtl) continue;
    AddReturnTargets(listing, back, RunInto(falls_into, back), entries);
  }
}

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

// Whether the load at `at` reads, and `store` stores, the byte above one that a load of the byte
// below it by the same index stores just before, as the high byte or the bank of an address that
// is read a byte at a time.
bool HighHalfOf(const std::vector<Instruction>& code, size_t at, const Instruction& store) {
  const Instruction& load = code[at];
  return std::ranges::any_of(Nearby(code, at), [&](size_t i) {
    const Instruction& below = code[i];
    const Instruction* beside = After(code, i);
    return below.at.pc24 < load.at.pc24 && below.form.mnemonic == kLda &&
           below.form.mode == load.form.mode && IndexedBase(below) + 1 == IndexedBase(load) &&
           beside && IsStore(*beside) && beside->form.mode == store.form.mode &&
           beside->operand + 1 == store.operand;
  });
}

// The table of halves whose low half the load at `at` reads and stores: the load of the high half
// by the same index and its store to the byte above follow within a few instructions. Where the
// high half lies a byte above the low one, the two are a word of a table of words.
std::optional<IndexedTable> HalvesFrom(const std::vector<Instruction>& code, size_t at,
                                       const Instruction& store) {
  const Instruction& low = code[at];
  for (const size_t i : Nearby(code, at)) {
    const Instruction& high = code[i];
    if (high.at.pc24 <= store.at.pc24) continue;
    const Instruction* beside = After(code, i);
    if (high.form.mnemonic != kLda || high.form.mode != low.form.mode || !beside ||
        !IsStore(*beside) || beside->form.mode != store.form.mode ||
        beside->operand != store.operand + 1)
      continue;
    const uint32_t from = IndexedBase(low), to = IndexedBase(high);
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
    std::optional<uint32_t> mask;
    std::optional<size_t> shift = Before(code, *i);
    for (; shift && code[*shift].form.mnemonic == kAnd &&
           code[*shift].form.mode == AddrMode::kImmediateM;
         shift = Before(code, *shift))
      mask = code[*shift].operand & mask.value_or(0xFFFF);
    uint32_t shifts = 0;
    for (; shift && code[*shift].form.mnemonic == kAsl &&
           code[*shift].form.mode == AddrMode::kAccumulator && shifts <= kMostIndexShifts;
         shift = Before(code, *shift))
      ++shifts;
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
    switch (instruction.form.mnemonic) {
      case kLda: a = value(); break;
      case kLdx: held[kX] = value(); break;
      case kLdy: held[kY] = value(); break;
      case kTax: held[kX] = a; break;
      case kTay: held[kY] = a; break;
      case kTxa: a = held[kX]; break;
      case kTya: a = held[kY]; break;
      case kTxy: held[kY] = held[kX]; break;
      case kTyx: held[kX] = held[kY]; break;
      case kInx: held[kX] = held[kX].Plus(1); break;
      case kIny: held[kY] = held[kY].Plus(1); break;
      case kDex: held[kX] = held[kX].Plus(-1u); break;
      case kDey: held[kY] = held[kY].Plus(-1u); break;
      case kClc: carry_clear = true; break;
      case kAdc:
        a = carry_clear ? Sum(a, value(), read) : Scaled::Read(read);
        carry_clear = false;
        break;
      case kAsl:
        if (mode == AddrMode::kAccumulator)
          a = a.Times(2);
        else
          stored.erase(place);
        carry_clear = false;
        break;
      case kInc:
      case kDec:
        if (mode == AddrMode::kAccumulator)
          a = a.Plus(instruction.form.mnemonic == kInc ? 1 : -1u);
        else
          stored.erase(place);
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
        break;
      }
      case kJsr:
      case kJsl:
        a = CallsMultiply(listing.program(), instruction) ? Product(a, held[kX], read)
                                                          : Scaled::Read(read);
        held[kX] = Scaled::Read(read + 1), held[kY] = Scaled::Read(read + 2);
        position += 2;
        stored.clear();
        carry_clear = false;
        break;
      default: {
        const std::optional<RunStep> step = StepOf(instruction);
        if (step && step->effect == RunStep::kChangesRegister) held[step->reg] = Scaled::Read(read);
        if (!step || step->effect == RunStep::kChangesMemory) stored.clear();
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
    const std::optional<uint32_t> low = image.Offset(table.low + table.stride * entry);
    const std::optional<uint32_t> high = image.Offset(table.high + table.stride * entry);
    const std::optional<uint32_t> byte =
        bank && bank->indexed ? image.Offset(bank->value + bank_stride * entry, 1 + bank->padded)
                              : low;
    if (!low || !high || !byte || (bank && bank->padded && image.bytes()[*byte + 1] != 0) ||
        std::ranges::any_of(std::array{*low, *high, long_words ? *byte : *low}, [&](uint32_t at) {
          return listing.CoversOffset(at) || offsets.contains(at);
        }))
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

void AddIndexedTables(const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& load = code[i];
    const Instruction* store = After(code, i);
    if (load.form.mnemonic != kLda || !IsIndexed(load) || !store || !IsStore(*store)) continue;
    std::optional<IndexedTable> table;
    const bool wide = !(load.at.mode & 2);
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

// The constant that the run of code going straight into `at` leaves in Y, where a load of one
// comes a few instructions before with nothing that changes Y between.
std::optional<uint32_t> ConstantY(const std::vector<Instruction>& code, size_t at) {
  std::optional<size_t> i = Before(code, at);
  for (size_t steps = 0; i && steps < kBankDistance; i = Before(code, *i), ++steps) {
    const Instruction& instruction = code[*i];
    const std::optional<RunStep> step = StepOf(instruction);
    if (!step) return std::nullopt;
    if (step->reg != kY || step->effect != RunStep::kChangesRegister) continue;
    if (instruction.form.mnemonic != kLdy || !IsLoad(instruction)) return std::nullopt;
    return instruction.operand;
  }
  return std::nullopt;
}

// The bank stored beside an address that the load at `load` stores by `store`, through a pointer
// by a constant in Y: a constant stored through the same pointer two bytes further on, as a
// constructor fills a far pointer in a struct that it is handed a pointer to.
std::optional<uint32_t> BankThroughPointerBeside(const std::vector<Instruction>& code, size_t load,
                                                 const Instruction& store, uint32_t y) {
  for (const size_t i : Nearby(code, load)) {
    const Instruction* beside = After(code, i);
    if (!IsLoad(code[i]) || code[i].form.mnemonic != kLda || !beside || !IsStore(*beside) ||
        beside->form.mode != store.form.mode || beside->operand != store.operand)
      continue;
    if (const std::optional<uint32_t> at =
            ConstantY(code, static_cast<size_t>(beside - code.data()));
        at && *at == y + 2)
      return code[i].operand & 0xFF;
  }
  return std::nullopt;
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
      next = next ? IndexAfter(code, *next) : std::nullopt;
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
        const std::optional<uint32_t> y = ConstantY(code, static_cast<size_t>(store - code.data()));
        if (y) bank = BankThroughPointerBeside(code, i, *store, *y);
      } else if (IsPlace(mode)) {
        const std::optional<PushedByte> beside = BankBeside(code, i, *store);
        if (beside && !beside->indexed) bank = beside->value;
      }
      if (bank)
        AddArrayEntries(image, listing, *bank << 16 | load.operand, code_bank, entries, pointer);
      // The fields that the code after the store reads through the pointer.
      for (const RecordField& field : fields)
        if (bank && pointer && field.pointer == store->operand &&
            bank_of(field.pc24) == bank_of(store->at.pc24) && field.pc24 > store->at.pc24 &&
            field.pc24 - store->at.pc24 <= kFieldDistance)
          AddRecordEntries(image, listing, *bank << 16 | load.operand, field, entries);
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
constexpr size_t kBlockMoveSetUp = 8;  // Instructions before the move.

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

// Code that nobody calls directly mostly lies between routines that have been read: after a
// return, or after a jump or a branch that always goes elsewhere.
bool FollowsAnEnd(const Image& image, const Listing& listing, uint32_t pc24) {
  const std::optional<uint32_t> offset = image.Offset(pc24);
  if (!offset || *offset == 0) return false;
  const uint8_t before = image.bytes()[*offset - 1];
  return before == 0x60 || before == 0x6B || before == 0x40 ||  // RTS, RTL, RTI
         listing.JumpEndsBefore(*offset);
}

// Whether the byte before `offset` is JSL or JML long, as where code that is copied to RAM to run
// there calls or jumps back into ROM: no routine of the ROM reads those bytes.
bool FollowsALongTransfer(const Image& image, uint32_t offset) {
  if (offset == 0) return false;
  const uint8_t before = image.bytes()[offset - 1];
  return before == 0x22 || before == 0x5C;  // JSL, JML
}

// Words in the banks that hold code point into their own bank, as the code there sees it: where
// the bank $40 above sees the same bytes, as a HiROM board's whole bank sees its upper half, into
// that bank too, whose code may lie below $8000. A word may also be an address less one, pushed
// for an RTS to go to, as tables for such a dispatch hold them. Long words may lie anywhere, and
// the operand of a long call or jump may lead to code that follows no end; but not where the ROM
// repeats the image, which only code that goes there says it does.
void AddRomWords(const Image& image, const Listing& listing, std::vector<PointedEntry>& entries) {
  std::vector<bool> read(image.bytes().size());
  const auto add = [&](uint32_t target, bool transferred = false) {
    if (listing.InCodeBank(target) && (transferred || FollowsAnEnd(image, listing, target)) &&
        !listing.Covers(target) && !image.Repeats(target))
      entries.push_back({target, EntrySource::kRomWord, {}});
  };
  for (uint32_t half = 0; half < 0x100; ++half) {
    if (!image.Offset(half << 15)) continue;
    for (uint32_t at = half << 15; at < (half + 1) << 15; ++at) {
      const std::optional<uint32_t> offset = image.Offset(at, 3);
      if (!offset || read[*offset] || listing.ReadsOffset(*offset)) continue;
      read[*offset] = true;
      const uint16_t word = LoadLe<uint16_t>(&image.bytes()[*offset]);
      const uint32_t near = (at & 0xFF0000) | word, far = image.bytes()[*offset + 2] << 16 | word;
      const bool in_whole_bank =
          image.Offset(at | 0x400000) == offset && !image.Repeats(at | 0x400000);
      const uint32_t whole = in_whole_bank ? near | 0x400000 : near;
      add(near);
      add(far, FollowsALongTransfer(image, *offset));
      if (whole != near) add(whole);
      add(advance_in_bank(near, 1));
      if (whole != near) add(advance_in_bank(whole, 1));
    }
  }
}

// Records of a game's scenes or of its kinds of enemy hold long pointers to their handlers, one
// record after another, where a handler may follow a table or a string and lie in a bank that
// nothing else leads into. A long word into the ROM is taken wherever it lies in a run of three
// such long words a record's size apart, each of which leads to bytes that decode as a routine and
// one of which points just past an end. Pictures and tables hold many runs of long words into the
// ROM by chance, and some past a byte that reads as a return, but seldom three that decode.
constexpr uint32_t kSmallestRecord = 3, kLargestRecord = 16;  // Bytes.

void AddPointerRecords(const Image& image, const Listing& listing,
                       std::vector<PointedEntry>& entries) {
  const std::span<const uint8_t> bytes = image.bytes();
  if (bytes.size() < 3) return;
  const size_t words = bytes.size() - 2;
  const auto target_at = [&](size_t offset) {
    return uint32_t{bytes[offset + 2]} << 16 | LoadLe<uint16_t>(&bytes[offset]);
  };
  // By image offset: whether the long word there points into the ROM, and just past an end.
  std::vector<bool> into_rom(words), past_end(words);
  for (size_t offset = 0; offset < words; ++offset) {
    if (listing.ReadsOffset(static_cast<uint32_t>(offset))) continue;
    const uint32_t target = target_at(offset);
    into_rom[offset] = image.Offset(target).has_value() && !image.Repeats(target);
    past_end[offset] = into_rom[offset] && FollowsAnEnd(image, listing, target);
  }
  std::map<uint32_t, bool> decodes;  // By target, under any widths.
  const auto leads_to_code = [&](size_t offset) {
    const uint32_t target = target_at(offset);
    const auto [known, added] = decodes.try_emplace(target);
    if (added) known->second = DecodesUnderSomeWidths(listing, target);
    return known->second;
  };
  const auto in_run = [&](size_t offset, size_t stride) {
    for (size_t first = offset >= 2 * stride ? offset - 2 * stride : offset % stride;
         first <= offset && first + 2 * stride < words; first += stride) {
      const size_t run[] = {first, first + stride, first + 2 * stride};
      if (std::ranges::all_of(run, [&](size_t at) { return into_rom[at]; }) &&
          std::ranges::any_of(run, [&](size_t at) { return past_end[at]; }) &&
          std::ranges::all_of(run, leads_to_code))
        return true;
    }
    return false;
  };
  for (size_t offset = 0; offset < words; ++offset) {
    if (!into_rom[offset]) continue;
    const uint32_t target = target_at(offset);
    if (listing.Covers(target)) continue;
    for (size_t stride = kSmallestRecord; stride <= kLargestRecord; ++stride) {
      if (!in_run(offset, stride)) continue;
      entries.push_back({target, EntrySource::kRomWord, {}});
      break;
    }
  }
}

// A program written by hand saves bytes on its tables of handlers: a table of offsets from a base,
// bytes or words, whose entry it loads by index and adds to the base, or a run of jumps, JMPs,
// BRLs, JMLs or BRAs, that it enters by an index times the size of one, added to the run's address.
// Either sum goes to a vector to jump through, or is pushed less one for a return: by a PHA, or by
// a routine called just then that pushes it, after PHK for an RTL. With an 8-bit accumulator the
// sum is worked out a byte at a time, and word offsets are kept as two tables of bytes. Entries of
// a table of offsets run up to the first that leads to no routine or that lies where one before it
// points; a run of jumps goes on while the same jump follows, to code, and is taken for one only
// where it has two at least.
constexpr uint32_t kMaxOffsetEntries = 64;

// Where the sum that the ADC at `at` leaves in the accumulator goes: the bank of the code that goes
// there and whether it is pushed less one, or nothing where it is neither stored nor pushed.
std::optional<std::pair<uint32_t, bool>> SumGoesTo(const std::vector<Instruction>& code,
                                                   size_t at) {
  const Instruction* next = After(code, at);
  if (!next) return std::nullopt;
  const uint32_t bank = next->at.pc24 & 0xFF0000;
  if (next->form.mnemonic == kSta && IsStore(*next)) return std::pair{bank, false};
  if (next->form.mnemonic == kPha) return std::pair{bank, true};
  if (next->form.mnemonic != kJsr && next->form.mnemonic != kJsl) return std::nullopt;
  const std::optional<Location> callee = next->Target();
  if (!callee) return std::nullopt;
  const Instruction* first = ReadAt(code, *callee);
  if (first && first->form.mnemonic == kPhk) first = ReadAt(code, first->Next());
  if (!first || first->form.mnemonic != kPha) return std::nullopt;
  const Instruction* back = ReadAt(code, first->Next());
  if (!back || (back->form.mnemonic != kRts && back->form.mnemonic != kRtl)) return std::nullopt;
  return std::pair{callee->pc24 & 0xFF0000, true};
}

// With an 8-bit accumulator, code written by hand adds a base a byte at a time: the ADC at `at`
// adds the base's low byte; then it loads the high byte of the base, or of the offset from a second
// table of bytes by an index, adds the other with the carry, and stores the two sums to the two
// bytes of a vector, or pushes the high one and then the low one for an RTS or, after PHK, an RTL.
// Between the halves the low sum may wait in memory, in X or Y or in the accumulator's high byte,
// and other work may go on that leaves the halves and the carry alone; the pushes may lie in a
// small routine that the code jumps to. The sum goes to base plus the offset (plus one where it is
// pushed), in the bank of the code.
struct HalvesAdded {
  uint32_t base;
  std::optional<uint32_t> highs;  // The first entry of the table of high bytes, where it has one.
  AddrMode high_mode;             // How that table is indexed.
};

// How far the walk from the low half's ADC to where both halves are stored or pushed goes.
constexpr int kHalvesRun = 16, kHalvesJumps = 2;

// What a byte of a register, of memory or of the stack holds as the halves are worked out.
enum class Half : uint8_t { kOther, kLow, kHighPart, kHigh };

std::optional<HalvesAdded> SumInHalves(const std::vector<Instruction>& code, size_t at) {
  using enum Half;
  const Instruction& add = code[at];
  // The accumulator's two bytes, and X's and Y's, low byte first.
  std::array<Half, 2> a{kLow, kOther}, x{kOther, kOther}, y{kOther, kOther};
  bool carry = true, x_changed = false, y_changed = false;
  std::map<std::pair<AddrMode, uint32_t>, Half> stored;
  std::vector<Half> stack;
  std::optional<uint32_t> high_byte, highs;
  AddrMode high_mode = AddrMode::kImmediateM;
  // A store by an index names another place once the index has changed.
  const auto set_x = [&](std::array<Half, 2> value) {
    x = value, x_changed = true;
    std::erase_if(stored, [](const auto& kept) {
      const AddrMode mode = kept.first.first;
      return mode == AddrMode::kAbsoluteX || mode == AddrMode::kDirectX || mode == AddrMode::kLongX;
    });
  };
  const auto set_y = [&](std::array<Half, 2> value) {
    y = value, y_changed = true;
    std::erase_if(stored, [](const auto& kept) {
      const AddrMode mode = kept.first.first;
      return mode == AddrMode::kAbsoluteY || mode == AddrMode::kDirectY ||
             mode == AddrMode::kIndirectY || mode == AddrMode::kIndirectLongY;
    });
  };
  const auto result = [&](bool pushed) -> std::optional<HalvesAdded> {
    const uint32_t sum = ((*high_byte & 0xFF) << 8 | (add.operand & 0xFF)) + (pushed ? 1 : 0);
    return HalvesAdded{(add.at.pc24 & 0xFF0000) | (sum & 0xFFFF), highs, high_mode};
  };
  const Instruction* step = After(code, at);
  for (int count = 0, jumps = 0; step && count < kHalvesRun; ++count) {
    const Instruction& op = *step;
    const bool wide_a = !(op.at.mode & 2), wide_index = !(op.at.mode & 1);
    const auto push = [&](const std::array<Half, 2>& reg, bool wide) {
      if (wide) stack.push_back(reg[1]);
      stack.push_back(reg[0]);
      return stack.size() >= 2 && stack.back() == kLow && stack[stack.size() - 2] == kHigh;
    };
    const auto store = [&](Half low, Half high, bool wide) {
      const std::pair place{op.form.mode, op.operand};
      stored[place] = low;
      if (wide) stored[{op.form.mode, op.operand + 1}] = high;
      const auto holds = [&](uint32_t operand, Half half) {
        const auto found = stored.find({op.form.mode, operand});
        return found != stored.end() && found->second == half;
      };
      return (holds(op.operand, kLow) && holds(op.operand + 1, kHigh)) ||
             (holds(op.operand - 1, kLow) && holds(op.operand, kHigh));
    };
    switch (op.form.mnemonic) {
      case kLda:
        if (wide_a) {
          a = {kOther, kOther};
        } else if (op.form.mode == AddrMode::kImmediateM) {
          a[0] = kHighPart, high_byte = op.operand, highs.reset();
        } else if (IsIndexed(op)) {
          // The table of high bytes is read by the index that read the offset.
          if (op.form.mode == AddrMode::kAbsoluteY ? y_changed : x_changed) return std::nullopt;
          a[0] = kHighPart, high_byte.reset(), highs = IndexedBase(op), high_mode = op.form.mode;
        } else {
          const auto found = stored.find({op.form.mode, op.operand});
          a[0] = found == stored.end() ? kOther : found->second;
        }
        break;
      case kAdc:
        if (wide_a || op.form.mode != AddrMode::kImmediateM || !carry || a[0] != kHighPart)
          return std::nullopt;
        a[0] = kHigh, carry = false;
        high_byte = high_byte.value_or(0) + op.operand;
        break;
      case kSta:
        if (IsStore(op) && store(a[0], a[1], wide_a)) return result(false);
        break;
      case kStx:
        if (IsStore(op) && store(x[0], x[1], wide_index)) return result(false);
        break;
      case kSty:
        if (IsStore(op) && store(y[0], y[1], wide_index)) return result(false);
        break;
      case kStz: store(kOther, kOther, wide_a); break;
      case kTax: set_x({a[0], wide_index ? a[1] : kOther}); break;
      case kTay: set_y({a[0], wide_index ? a[1] : kOther}); break;
      case kTyx: set_x(y); break;
      case kTxy: set_y(x); break;
      case kTxa: a = {x[0], wide_a ? x[1] : a[1]}; break;
      case kTya: a = {y[0], wide_a ? y[1] : a[1]}; break;
      case kXba: std::swap(a[0], a[1]); break;
      case kPha:
        if (push(a, wide_a)) return result(true);
        break;
      case kPhx:
        if (push(x, wide_index)) return result(true);
        break;
      case kPhy:
        if (push(y, wide_index)) return result(true);
        break;
      case kPhk:
      case kPhb:
      case kPhp: stack.push_back(kOther); break;
      case kLdx:
      case kInx:
      case kDex: set_x({kOther, kOther}); break;
      case kLdy:
      case kIny:
      case kDey: set_y({kOther, kOther}); break;
      case kInc:
      case kDec:
      case kTsb:
      case kTrb:
        if (op.form.mode == AddrMode::kAccumulator) return std::nullopt;
        stored.erase({op.form.mode, op.operand});
        break;
      case kCmp:
      case kCpx:
      case kCpy: carry = false; break;
      case kRep:
      case kSep:
        if (op.operand & 0x01) carry = false;
        break;
      case kBit:
      case kNop:
      case kClv:
      case kCli:
      case kSei: break;
      case kJmp:
      case kBra:
      case kBrl: {
        const std::optional<Location> target = op.Target();
        if (!target || op.form.mode == AddrMode::kAbsoluteIndirect ||
            op.form.mode == AddrMode::kAbsoluteIndirectX || ++jumps > kHalvesJumps)
          return std::nullopt;
        step = ReadAt(code, *target);
        continue;
      }
      default: return std::nullopt;
    }
    step = ReadAt(code, op.Next());
  }
  return std::nullopt;
}

// The load by index of the offset that the ADC at `at` adds, past a CLC, and whether the offset is
// a byte, where an AND #$FF keeps only the low byte of the word loaded.
std::optional<std::pair<const Instruction*, bool>> OffsetAdded(const std::vector<Instruction>& code,
                                                               size_t at) {
  std::optional<size_t> before = Before(code, at);
  if (before && code[*before].form.mnemonic == kClc) before = Before(code, *before);
  if (!before) return std::nullopt;
  bool bytes = false;
  if (const Instruction& mask = code[*before]; mask.form.mnemonic == kAnd &&
                                               mask.form.mode == AddrMode::kImmediateM &&
                                               mask.operand == 0xFF) {
    bytes = true;
    before = Before(code, *before);
    if (!before) return std::nullopt;
  }
  const Instruction& load = code[*before];
  if (load.form.mnemonic != kLda || !IsIndexed(load) || load.at.mode != code[at].at.mode)
    return std::nullopt;
  return std::pair{&load, bytes};
}

// The entries of a table of offsets whose low bytes lie from `lows` on, `stride` apart, and whose
// high bytes lie from `highs` on where they have them: a byte above each low one, or a second
// table of bytes by the same index.
void AddOffsetEntries(const Image& image, const Listing& listing, uint32_t lows,
                      std::optional<uint32_t> highs, uint32_t stride, uint32_t base,
                      std::vector<PointedEntry>& entries) {
  std::set<uint32_t> targets;  // By image offset.
  for (uint32_t entry = 0; entry < kMaxOffsetEntries; ++entry) {
    const std::optional<uint32_t> low = image.Offset(lows + stride * entry),
                                  high = image.Offset(highs.value_or(lows) + stride * entry);
    if (!low || !high || listing.CoversOffset(*low) || listing.CoversOffset(*high) ||
        targets.contains(*low) || targets.contains(*high))
      break;
    const uint32_t offset =
        highs ? image.bytes()[*low] | image.bytes()[*high] << 8 : image.bytes()[*low];
    const uint32_t target = (base & 0xFF0000) | ((base + offset) & 0xFFFF);
    const std::optional<uint32_t> target_offset = image.Offset(target);
    if (!target_offset || !DecodesUnderSomeWidths(listing, target)) break;
    targets.insert(*target_offset);
    entries.push_back({target, EntrySource::kRomTable, {}});
  }
}

// The size of the jump at pc24, where it is one that a run of jumps is made of, and it leads to
// code.
std::optional<uint32_t> JumpInRun(const Image& image, const Listing& listing, uint32_t pc24,
                                  uint8_t opcode) {
  const std::optional<Instruction> jump = Decode(image, {pc24, kM1X1});
  if (!jump || jump->opcode != opcode) return std::nullopt;
  const std::optional<Location> target = jump->Target();
  if (!target || !image.Offset(target->pc24) || !DecodesUnderSomeWidths(listing, target->pc24))
    return std::nullopt;
  return jump->form.length;
}

void AddJumpRun(const Image& image, const Listing& listing, uint32_t base,
                std::vector<PointedEntry>& entries) {
  const std::optional<uint32_t> offset = image.Offset(base);
  if (!offset) return;
  const uint8_t opcode = image.bytes()[*offset];
  if (opcode != 0x4C && opcode != 0x82 && opcode != 0x5C && opcode != 0x80) return;
  std::vector<uint32_t> run;
  for (uint32_t at = base; run.size() < kMaxOffsetEntries;) {
    const std::optional<uint32_t> length = JumpInRun(image, listing, at, opcode);
    if (!length) break;
    run.push_back(at);
    at += *length;
  }
  if (run.size() < 2) return;
  for (const uint32_t at : run) entries.push_back({at, EntrySource::kRomTable, {}});
}

void AddOffsetsAndJumpRuns(const Image& image, const Listing& listing,
                           std::vector<PointedEntry>& entries) {
  const std::vector<Instruction>& code = listing.instructions();
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& add = code[i];
    if (add.form.mnemonic != kAdc || add.form.mode != AddrMode::kImmediateM) continue;
    if (add.at.mode & 2) {
      const std::optional<HalvesAdded> halves = SumInHalves(code, i);
      if (!halves) continue;
      const auto offset = OffsetAdded(code, i);
      if (offset && !offset->second &&
          (!halves->highs || halves->high_mode == offset->first->form.mode))
        AddOffsetEntries(image, listing, IndexedBase(*offset->first), halves->highs, 1,
                         halves->base, entries);
      else if (!offset && !halves->highs)
        AddJumpRun(image, listing, halves->base, entries);
      continue;
    }
    const std::optional<std::pair<uint32_t, bool>> goes = SumGoesTo(code, i);
    if (!goes) continue;
    const uint32_t base = goes->first | ((add.operand + (goes->second ? 1 : 0)) & 0xFFFF);
    if (const auto offset = OffsetAdded(code, i)) {
      const uint32_t lows = IndexedBase(*offset->first);
      if (offset->second)
        AddOffsetEntries(image, listing, lows, std::nullopt, 1, base, entries);
      else
        AddOffsetEntries(image, listing, lows, lows + 1, 2, base, entries);
    } else {
      AddJumpRun(image, listing, base, entries);
    }
  }
}

}  // namespace

// What the code in `listing` shows of where other code lies.
void AddShownEntries(const Image& image, const Listing& listing,
                     std::vector<PointedEntry>& entries) {
  AddCodeAddresses(listing, entries);
  AddReturnTables(listing, entries);
  AddIndexedTables(listing, entries);
  AddPointedArrays(image, listing, entries);
  AddOffsetsAndJumpRuns(image, listing, entries);
}

std::vector<PointedEntry> PointedEntries(const Program& program, ReturnWalks& walks) {
  const Listing listing(program, walks);
  std::vector<PointedEntry> found;
  AddShownEntries(program.image, listing, found);
  AddRomWords(program.image, listing, found);
  AddPointerRecords(program.image, listing, found);
  // What only doubtful code shows is as blind as the words that led to that code.
  const Listing sure_listing(program, walks, true);
  std::vector<PointedEntry> sure;
  AddShownEntries(program.image, sure_listing, sure);
  std::set<std::tuple<uint32_t, EntrySource, int>> shown_by_sure;
  for (const PointedEntry& entry : sure)
    shown_by_sure.insert({entry.pc24, entry.source, entry.mode.value_or(-1)});
  for (PointedEntry& entry : found)
    entry.blind = !shown_by_sure.contains({entry.pc24, entry.source, entry.mode.value_or(-1)});
  // The bytes that a block move copies are read as words, however sure the move is.
  AddCopiedPointers(program.image, listing, found);
  std::vector<PointedEntry> entries;
  std::set<std::pair<uint32_t, int>> seen;
  for (const PointedEntry& entry : found) {
    if (!program.image.Offset(entry.pc24)) continue;
    // Code that has been read under some widths may still be entered under the widths given. What
    // a word in ROM led to may be data, and an entry of a table may still lead into it.
    const bool covered = entry.source == EntrySource::kRomWord ? listing.Covers(entry.pc24)
                                                               : listing.FirmlyCovers(entry.pc24);
    const bool read = entry.mode ? listing.Reads({entry.pc24, *entry.mode}) : covered;
    if (read && entry.blind) continue;
    if (seen.insert({entry.pc24, entry.mode.value_or(-1)}).second) {
      entries.push_back(entry);
      entries.back().read = read;
      entries.back().read_doubtfully =
          read && entry.mode && !sure_listing.Reads({entry.pc24, *entry.mode});
    }
  }
  std::ranges::stable_sort(entries, {}, &PointedEntry::source);
  return entries;
}

std::vector<uint8_t> PointerWidths(const Program& program) {
  std::set<uint8_t> modes;
  for (const auto& [entry, routine] : program.routines) {
    for (auto at = routine.blocks.begin(); at != routine.blocks.end(); ++at) {
      const Instruction& instruction = at->second.instruction;
      const bool computed = instruction.form.computed_transfer();
      const bool returns = instruction.flow() == Flow::kReturn && instruction.form.mnemonic != kRti;
      if (computed || (returns && at != routine.blocks.begin() &&
                       PushesAddress(std::prev(at)->second.instruction)))
        modes.insert(instruction.at.mode);
    }
  }
  if (modes.empty()) return {kM0X0, kM0X1, kM1X0, kM1X1};
  return {modes.begin(), modes.end()};
}
