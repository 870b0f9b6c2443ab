#include "recompiler/inline_data.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "execution/interpreter/cpu_state.h"
#include "recompiler/guesses.h"
#include "recompiler/pointer_reading.h"

namespace {

constexpr int kLongestRoutine = 64;  // Instructions.
constexpr int kMostVisits = 8 * kLongestRoutine;
constexpr int kMostBytesPast = 32;
constexpr int kDeepestCalls = 8;  // Of calls within calls that a walk steps over.
constexpr size_t kMostEntries = 64;
// Where the data after a call may end: a string's terminator lies within so many bytes.
constexpr uint32_t kLongestString = 256;

// What a byte of a register or of memory is known to hold: a half of the return address plus
// `offset`, its bank, or a half of S at the entry plus `offset`; a half of the caller's direct
// page, or the flags pushed under the widths `offset`, so that pulling them back restores them.
// Where the return address has an amount added that the routine worked out, such as the length of a
// string that it read, or one of several where ways meet, the byte `varies`, and `offset` is the
// least of it.
enum class Holds : uint8_t {
  kUnknown,
  kReturnLow,
  kReturnHigh,
  kReturnBank,
  kStackLow,
  kStackHigh,
  kCallersDirectLow,
  kCallersDirectHigh,
  kFlags
};

struct Byte {
  Holds holds = Holds::kUnknown;
  int offset = 0;
  bool varies = false;
  bool operator==(const Byte&) const = default;
};

// What a byte holds on either of two ways that meet.
Byte Join(const Byte& a, const Byte& b) {
  if (a == b) return a;
  const bool from_return =
      a.holds == b.holds && (a.holds == Holds::kReturnLow || a.holds == Holds::kReturnHigh);
  return from_return ? Byte{a.holds, std::min(a.offset, b.offset), true} : Byte{};
}

struct Word {
  Byte low, high;
  bool operator==(const Word&) const = default;
};

void JoinWord(Word& word, const Word& other) {
  word.low = Join(word.low, other.low);
  word.high = Join(word.high, other.high);
}

Word Pair(Holds low, int offset) {
  const Holds high = low == Holds::kReturnLow ? Holds::kReturnHigh : Holds::kStackHigh;
  return {{low, offset}, {high, offset}};
}

// A word whose halves make one of the two known values, with `offset` added to it.
std::optional<Word> Plus(const Word& word, int offset) {
  const bool pair =
      word.low.offset == word.high.offset &&
      ((word.low.holds == Holds::kReturnLow && word.high.holds == Holds::kReturnHigh) ||
       (word.low.holds == Holds::kStackLow && word.high.holds == Holds::kStackHigh));
  if (!pair || word.low.varies != word.high.varies) return std::nullopt;
  Word sum = word;
  sum.low.offset += offset;
  sum.high.offset += offset;
  return sum;
}

bool IsReturn(const Word& word) {
  const std::optional<Word> pair = Plus(word, 0);
  return pair && pair->low.holds == Holds::kReturnLow;
}

// Memory is named by space and address: the stack from S at the entry, the direct page while it is
// the caller's, and absolute addresses while the data bank is.
enum Space : int64_t { kStackSpace = 1, kDirectSpace = 2, kAbsoluteSpace = 3 };
constexpr int64_t Address(Space space, int64_t address) {
  return space << 32 | (address & 0xFFFFFFFF);
}

enum Register { kA, kX, kY };

constexpr Word kCallersDirect{{Holds::kCallersDirectLow}, {Holds::kCallersDirectHigh}};

int64_t SpaceOf(int64_t address) { return address >> 32; }
int64_t OffsetIn(int64_t address) { return static_cast<int32_t>(address & 0xFFFFFFFF); }

}  // namespace

// What the walk of a routine found: what it returns past, or that it returns as usual, and then
// what a caller's walk must forget when it steps over a call to it.
struct ReturnWalks::Walked {
  DataPast past;
  bool as_usual = false;  // To the caller's next bytes, with S as it found it, every way.
  bool long_return = false;
  std::set<uint8_t> exit_modes;
  std::set<int64_t> changes;      // Memory that it may write; the stack from S at its entry.
  bool changes_unplaced = false;  // It writes through a direct page that is not the stack.
  bool changes_bank = false;
  bool leaves_direct = false;  // It returns with a direct page of its own.
};

namespace {

class Walk {
 public:
  Walk() {
    memory_[Address(kStackSpace, 1)] = {Holds::kReturnLow, 0};
    memory_[Address(kStackSpace, 2)] = {Holds::kReturnHigh, 0};
    memory_[Address(kStackSpace, 3)] = {Holds::kReturnBank, 0};
  }

  // False where the routine does what the walk cannot follow.
  bool Step(const Instruction& instruction);

  // The bytes past the call that the return goes to, once the walk has come to it.
  DataPast Past(const Instruction& ret) const {
    const Byte low = Load(kStackSpace, s_ + 1), high = Load(kStackSpace, s_ + 2);
    const bool long_return = ret.form.mnemonic == Mnemonic::kRtl;
    if (s_ != 0 || !IsReturn({low, high}) ||
        (long_return && Load(kStackSpace, s_ + 3).holds != Holds::kReturnBank))
      return {};
    if (low.offset <= 0) return {};
    if (low.varies) return {.varies = true};
    if (low.offset > kMostBytesPast) return {};
    return {.bytes = static_cast<uint16_t>(low.offset)};
  }

  // Takes in what `other` knows, where another way comes to the same instruction. False where the
  // two cannot be told as one, with S or the direct page elsewhere.
  bool Join(const Walk& other, bool& changed) {
    if (s_ != other.s_ || direct_is_callers_ != other.direct_is_callers_) return false;
    const Walk before = *this;
    for (size_t r = 0; r < registers_.size(); ++r) JoinWord(registers_[r], other.registers_[r]);
    JoinWord(direct_, other.direct_);
    if (carry_ != other.carry_) carry_.reset();
    changes_.insert(other.changes_.begin(), other.changes_.end());
    changes_unplaced_ |= other.changes_unplaced_;
    changes_bank_ |= other.changes_bank_;
    flags_lost_ |= other.flags_lost_;
    if (pulled_widths_ != other.pulled_widths_) pulled_widths_.reset();
    for (auto known = memory_.begin(); known != memory_.end();) {
      const auto theirs = other.memory_.find(known->first);
      known->second =
          theirs == other.memory_.end() ? Byte{} : ::Join(known->second, theirs->second);
      known = known->second.holds == Holds::kUnknown ? memory_.erase(known) : std::next(known);
    }
    changed = !(before == *this);
    return true;
  }

  bool operator==(const Walk&) const = default;

  // Whether the return is to the caller's next bytes, with S as it was at the entry.
  bool ReturnsAsUsual(const Instruction& ret) const {
    const Byte low = Load(kStackSpace, s_ + 1), high = Load(kStackSpace, s_ + 2);
    const bool long_return = ret.form.mnemonic == Mnemonic::kRtl;
    return s_ == 0 && IsReturn({low, high}) && low.offset == 0 && !low.varies && !flags_lost_ &&
           (!long_return || Load(kStackSpace, s_ + 3).holds == Holds::kReturnBank);
  }

  // Adds to what a routine found at one of its returns what it changed on the way there.
  void AddChangesTo(ReturnWalks::Walked& walked) const {
    walked.changes.insert(changes_.begin(), changes_.end());
    walked.changes_unplaced |= changes_unplaced_;
    walked.changes_bank |= changes_bank_;
    walked.leaves_direct |= !direct_is_callers_;
  }

  // Past a call `size` bytes long to a routine that returns as usual: what it may have changed
  // is no longer known, registers and the stack below S among it, and is changed here too.
  void StepOver(const ReturnWalks::Walked& callee, int size) {
    registers_ = {};
    carry_.reset();
    std::erase_if(memory_, [&](const auto& known) {
      return SpaceOf(known.first) == kStackSpace && OffsetIn(known.first) <= s_;
    });
    for (const int64_t changed : callee.changes) {
      const int64_t offset = OffsetIn(changed);
      switch (SpaceOf(changed)) {
        case kStackSpace: Forget(kStackSpace, s_ - size + offset); break;
        case kDirectSpace:
          if (direct_is_callers_) {
            Forget(kDirectSpace, offset);
          } else if (const std::optional<Word> d = Plus(direct_, 0);
                     d && d->low.holds == Holds::kStackLow) {
            Forget(kStackSpace, d->low.offset + offset);
          } else {
            ForgetUnplaced();
          }
          break;
        default: Forget(kAbsoluteSpace, offset); break;
      }
    }
    if (callee.changes_unplaced) ForgetUnplaced();
    if (callee.changes_bank) ForgetBank();
    if (callee.leaves_direct) {
      direct_ = {};
      direct_is_callers_ = false;
    }
  }

  // The widths that a PLP restored, where it pulled what a PHP pushed.
  std::optional<uint8_t> PulledWidths() const { return pulled_widths_; }

  // Whether the return address is off the stack with nothing in its place, so that what the walk
  // comes to next never goes back to the caller's next bytes.
  bool DroppedReturn() const { return s_ >= 2; }

 private:
  Byte Load(Space space, int64_t address) const {
    const auto known = memory_.find(Address(space, address));
    return known == memory_.end() ? Byte{} : known->second;
  }

  // Where an operand in the direct page, on the stack or at an absolute address lies.
  std::optional<std::pair<Space, int64_t>> Where(const Instruction& instruction) const {
    switch (instruction.form.mode) {
      case AddrMode::kStack: return std::pair{kStackSpace, s_ + int64_t{instruction.operand}};
      case AddrMode::kAbsolute: return std::pair{kAbsoluteSpace, int64_t{instruction.operand}};
      case AddrMode::kDirect:
        if (direct_is_callers_) return std::pair{kDirectSpace, int64_t{instruction.operand}};
        if (const std::optional<Word> d = Plus(direct_, 0); d && d->low.holds == Holds::kStackLow)
          return std::pair{kStackSpace, d->low.offset + int64_t{instruction.operand}};
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  Word LoadWord(Space space, int64_t address, int width, Word into) const {
    into.low = Load(space, address);
    if (width == 2) into.high = Load(space, address + 1);
    return into;
  }

  void StoreWord(Space space, int64_t address, int width, const Word& word) {
    for (int i = 0; i < width; ++i) {
      memory_[Address(space, address + i)] = i == 0 ? word.low : word.high;
      if (space != kStackSpace || address + i > 0) changes_.insert(Address(space, address + i));
    }
  }

  // A write that the caller's walk must forget too.
  void Forget(Space space, int64_t address) {
    memory_.erase(Address(space, address));
    if (space != kStackSpace || address > 0) changes_.insert(Address(space, address));
  }

  // A direct page elsewhere than the stack points at memory other than the stack.
  void ForgetUnplaced() {
    std::erase_if(memory_, [](const auto& known) { return SpaceOf(known.first) != kStackSpace; });
    changes_unplaced_ = true;
  }

  void ForgetBank() {
    std::erase_if(memory_,
                  [](const auto& known) { return SpaceOf(known.first) == kAbsoluteSpace; });
    changes_bank_ = true;
  }

  void Push(const Word& word, int width) {
    if (width == 2) memory_[Address(kStackSpace, s_--)] = word.high;
    memory_[Address(kStackSpace, s_--)] = word.low;
  }

  Word Pull(int width, Word into) {
    into = LoadWord(kStackSpace, s_ + 1, width, into);
    s_ += width;
    return into;
  }

  // An 8-bit index register has a high byte of zero.
  void Set(Register r, Word word, int width) {
    if (width == 1) word.high = r == kA ? registers_[kA].high : Byte{};
    registers_[r] = word;
  }

  // A transfer between registers, as wide as the one that it goes to, or 16 bits into an index
  // register from the accumulator.
  void Transfer(Register from, Register to, int width) { Set(to, registers_[from], width); }

  std::array<Word, 3> registers_{};
  Word direct_{};
  bool direct_is_callers_ = true;
  int64_t s_ = 0;  // From S at the entry.
  std::optional<bool> carry_;
  std::map<int64_t, Byte> memory_;
  // What the walk has written on its way, for the walks of its callers.
  std::set<int64_t> changes_;
  bool changes_unplaced_ = false, changes_bank_ = false;
  bool flags_lost_ = false;  // A PLP pulled flags that no PHP of this routine pushed.
  std::optional<uint8_t> pulled_widths_;
};

bool Walk::Step(const Instruction& instruction) {
  using enum Mnemonic;
  const InstructionForm& form = instruction.form;
  const int m = instruction.at.mode & 2 ? 1 : 2, x = instruction.at.mode & 1 ? 1 : 2;
  const Mnemonic mnemonic = form.mnemonic;
  const std::optional<std::pair<Space, int64_t>> where = Where(instruction);
  const std::optional<bool> carry = std::exchange(carry_, std::nullopt);
  pulled_widths_.reset();
  const bool stores = mnemonic == kSta || mnemonic == kStx || mnemonic == kSty ||
                      mnemonic == kStz || data_access(mnemonic) == DataAccess::kModify;
  if (stores && !where && form.mode == AddrMode::kDirect) ForgetUnplaced();
  switch (mnemonic) {
    case kPha: Push(registers_[kA], m); return true;
    case kPhx: Push(registers_[kX], x); return true;
    case kPhy: Push(registers_[kY], x); return true;
    case kPhd: Push(direct_is_callers_ ? kCallersDirect : direct_, 2); return true;
    case kPhp: Push({{Holds::kFlags, instruction.at.mode}}, 1); return true;
    case kPhb:
    case kPhk: Push({}, 1); return true;
    case kPea:
    case kPei:
    case kPer: Push({}, 2); return true;
    case kPla: Set(kA, Pull(m, registers_[kA]), m); return true;
    case kPlx: Set(kX, Pull(x, {}), x); return true;
    case kPly: Set(kY, Pull(x, {}), x); return true;
    case kPld:
      direct_ = Pull(2, {});
      direct_is_callers_ = direct_ == kCallersDirect;
      if (direct_is_callers_) direct_ = {};
      return true;
    case kPlp: {
      const Byte flags = Pull(1, {}).low;
      if (flags.holds == Holds::kFlags)
        pulled_widths_ = static_cast<uint8_t>(flags.offset);
      else
        flags_lost_ = true;
      return true;
    }
    case kPlb:
      Pull(1, {});
      ForgetBank();
      return true;
    case kTsc: registers_[kA] = Pair(Holds::kStackLow, static_cast<int>(s_)); return true;
    case kTcs: {
      const std::optional<Word> s = Plus(registers_[kA], 0);
      if (!s || s->low.holds != Holds::kStackLow) return false;
      s_ = s->low.offset;
      return true;
    }
    case kTcd:
      direct_ = registers_[kA];
      direct_is_callers_ = false;
      return true;
    case kTdc: registers_[kA] = direct_is_callers_ ? Word{} : direct_; return true;
    case kTax: Transfer(kA, kX, x); return true;
    case kTay: Transfer(kA, kY, x); return true;
    case kTxa: Transfer(kX, kA, m); return true;
    case kTya: Transfer(kY, kA, m); return true;
    case kTxy: Transfer(kX, kY, x); return true;
    case kTyx: Transfer(kY, kX, x); return true;
    case kXba: std::swap(registers_[kA].low, registers_[kA].high); return true;
    case kClc: carry_ = false; return true;
    case kSec: carry_ = true; return true;
    case kRep:
    case kSep:
      carry_ = instruction.operand & kFlagC ? std::optional{mnemonic == kSep} : carry;
      return true;
    case kAdc:
    case kSbc: {
      std::optional<Word> sum;
      if (form.mode == AddrMode::kImmediateM && m == 2 && carry) {
        const int operand = static_cast<int>(instruction.operand);
        sum = Plus(registers_[kA], mnemonic == kAdc ? operand + *carry : -operand - !*carry);
      } else if (mnemonic == kAdc && m == 2 && where) {
        // An amount added to the return address, or the return address added to one: the length
        // of the data after the call that the routine read, a byte at least.
        const Word operand = LoadWord(where->first, where->second, 2, {});
        if (IsReturn(registers_[kA]) != IsReturn(operand))
          sum = Word{{Holds::kReturnLow, 1, true}, {Holds::kReturnHigh, 1, true}};
      }
      registers_[kA] = sum.value_or(Word{});
      return true;
    }
    case kInc:
    case kDec:
    case kInx:
    case kIny:
    case kDex:
    case kDey: {
      const int by = mnemonic == kInc || mnemonic == kInx || mnemonic == kIny ? 1 : -1;
      const Register r = mnemonic == kInx || mnemonic == kDex   ? kX
                         : mnemonic == kIny || mnemonic == kDey ? kY
                                                                : kA;
      if (form.mode != AddrMode::kAccumulator && form.mode != AddrMode::kImplied) break;
      registers_[r] = (r == kA ? m : x) == 2 ? Plus(registers_[r], by).value_or(Word{}) : Word{};
      carry_ = carry;
      return true;
    }
    case kLda:
    case kLdx:
    case kLdy: {
      const Register r = mnemonic == kLda ? kA : mnemonic == kLdx ? kX : kY;
      const int width = r == kA ? m : x;
      Set(r, where ? LoadWord(where->first, where->second, width, registers_[r]) : Word{}, width);
      carry_ = carry;
      return true;
    }
    case kSta:
    case kStx:
    case kSty:
    case kStz: {
      const Register r = mnemonic == kSty ? kY : mnemonic == kStx ? kX : kA;
      if (where)
        StoreWord(where->first, where->second, form.width,
                  mnemonic == kStz ? Word{} : registers_[r]);
      carry_ = carry;
      return true;
    }
    case kNop:
    case kCld:
    case kCli:
    case kClv:
    case kSed:
    case kSei: carry_ = carry; return true;
    case kBit: carry_ = carry; return true;
    case kCmp:
    case kCpx:
    case kCpy: return true;
    case kAnd:
    case kOra:
    case kEor:
      carry_ = carry;
      registers_[kA] = {};
      return true;
    default: break;
  }
  // What changes memory in place, or the accumulator: shifts and the rest of the increments.
  if (data_access(mnemonic) == DataAccess::kModify) {
    if (form.mode == AddrMode::kAccumulator)
      registers_[kA] = {};
    else if (where)
      StoreWord(where->first, where->second, form.width, {});
    return true;
  }
  return false;
}

// Takes in the data that one way through a routine returns past, which must agree with what the
// other ways return past; false where it does not, or where some way returns as usual.
bool AddPast(const DataPast& here, const ReturnWalks::Walked& found,
             std::optional<DataPast>& past) {
  if (here == DataPast{} || found.as_usual ||
      (past && here != *past && !(here.varies && past->bytes) && !(past->varies && here.bytes)))
    return false;
  if (!past || here.varies) past = here;
  return true;
}

}  // namespace

ReturnWalks::ReturnWalks(const Image& image) : image_(image) {}
ReturnWalks::~ReturnWalks() = default;

DataPast ReturnWalks::DataReturnedPast(Location entry) {
  cut_short_ = false;
  const Walked* walked = WalkOf(entry, 0);
  return walked ? walked->past : DataPast{};
}

// Each way through the routine is walked, where ways meet with what both know, round its loops
// until nothing new is learnt; every return must go past the same data, or every one go back as
// usual. A call on the way is walked into once, and where the callee returns as usual the walk
// goes on after the call under each widths that it returns with; a call to a routine that cannot
// be read, to one that calls back into a routine being walked or that lies too deep, ends the walk.
// Null where the routine cannot be read.
const ReturnWalks::Walked* ReturnWalks::WalkOf(Location entry, int depth) {
  if (const auto known = walked_.find(entry); known != walked_.end()) return known->second.get();
  if (depth == kDeepestCalls) {
    cut_short_ = true;
    return nullptr;
  }
  walked_[entry] = nullptr;
  const bool cut_before = std::exchange(cut_short_, false);
  Walked found;
  const bool read = [&] {
    std::map<Location, Walk> before{{entry, Walk{}}};
    std::vector<Location> pending{entry};
    std::optional<DataPast> past;
    for (int visit = 0; !pending.empty(); ++visit) {
      if (visit == kMostVisits || before.size() > kLongestRoutine) return false;
      const Location at = pending.back();
      pending.pop_back();
      const std::optional<Instruction> instruction = Decode(image_, at);
      if (!instruction) return false;
      Walk walk = before.at(at);
      const Mnemonic mnemonic = instruction->form.mnemonic;
      if (mnemonic == Mnemonic::kRts || mnemonic == Mnemonic::kRtl) {
        const bool long_return = mnemonic == Mnemonic::kRtl;
        if (walk.ReturnsAsUsual(*instruction)) {
          if (past || (found.as_usual && found.long_return != long_return)) return false;
          found.as_usual = true;
          found.long_return = long_return;
          found.exit_modes.insert(at.mode);
          walk.AddChangesTo(found);
          continue;
        }
        const DataPast here = walk.Past(*instruction);
        if (!AddPast(here, found, past)) return false;
        continue;
      }
      const Flow flow = instruction->flow();
      const std::optional<Location> target = instruction->Target();
      // A dispatcher that reads the bytes after its call and puts its return address back past
      // them may go on through a pointer to the handler that they pick, which returns there.
      if (flow == Flow::kJump && !target) {
        const DataPast here = walk.Past(*instruction);
        if (here == DataPast{} || !AddPast(here, found, past)) return false;
        continue;
      }
      std::vector<Location> next;
      if (flow == Flow::kNone) {
        if (!walk.Step(*instruction)) return false;
        next = {instruction->Next()};
        if (const std::optional<uint8_t> widths = walk.PulledWidths()) next.front().mode = *widths;
      } else if ((flow == Flow::kBranch || flow == Flow::kJump) && target) {
        next = {*target};
        if (instruction->form.conditional()) next.push_back(instruction->Next());
      } else if (flow == Flow::kCall && target) {
        const Walked* callee = WalkOf(*target, depth + 1);
        if (!callee || !callee->as_usual || callee->long_return != (mnemonic == Mnemonic::kJsl))
          return false;
        walk.StepOver(*callee, callee->long_return ? 3 : 2);
        for (const uint8_t mode : callee->exit_modes)
          next.push_back({instruction->Next().pc24, mode});
      } else {
        return false;
      }
      for (const Location to : next) {
        const auto [known, fresh] = before.try_emplace(to, walk);
        bool changed = fresh;
        if (!fresh && !known->second.Join(walk, changed)) return false;
        if (changed) pending.push_back(to);
      }
    }
    found.past = past.value_or(DataPast{});
    return past || found.as_usual;
  }();
  // What a walk cut short found depends on where it began, and is not kept.
  const bool cut = std::exchange(cut_short_, cut_before || cut_short_);
  if (cut) {
    walked_.erase(entry);
    return nullptr;
  }
  std::unique_ptr<Walked>& kept = walked_[entry];
  if (read) kept = std::make_unique<Walked>(std::move(found));
  return kept.get();
}

namespace {

// How many bytes an entry of the table after the call is, as a dispatcher shows it by what it does
// to the index in A before it uses it: doubled by `ASL` for words, or also added to a copy of
// itself (`STA t`, `ASL`, `ADC t`) for long words, before it moves the index to X or Y or adds it
// to the return address. Anything else done to the accumulator leaves it untold.
class IndexScale {
 public:
  void Step(const Instruction& instruction) {
    using enum Mnemonic;
    if (used_ || lost_) return;
    const InstructionForm& form = instruction.form;
    const bool place = form.mode == AddrMode::kDirect || form.mode == AddrMode::kAbsolute;
    const auto kept = place ? copies_.find(instruction.operand) : copies_.end();
    const std::optional<int> copy =
        kept == copies_.end() ? std::nullopt : std::optional<int>(kept->second);
    switch (form.mnemonic) {
      case kAnd:
        if (form.mode != AddrMode::kImmediateM) a_.reset();
        break;
      case kAsl:
        if (form.mode != AddrMode::kAccumulator)
          copies_.erase(instruction.operand);
        else if (a_)
          *a_ *= 2;
        break;
      case kSta:
      case kStx:
      case kSty:
      case kStz:
        if (place && a_ && form.mnemonic == kSta)
          copies_[instruction.operand] = *a_;
        else if (place)
          copies_.erase(instruction.operand);
        break;
      case kAdc:
        // The index added to a copy of itself grows, and to a constant stays as it was; added to
        // anything else, such as the return address, it is used.
        if (form.mode == AddrMode::kImmediateM) break;
        if (a_ && copy)
          *a_ += *copy;
        else
          Use(a_ ? a_ : copy);
        break;
      case kLda: a_ = copy; break;
      case kTax:
      case kTay: Use(a_); break;
      case kRep:
      case kSep:
      case kPhp:
      case kPlp:
      case kPha: break;
      default:
        if (!pointer_reading::KeepsAccumulator(instruction)) a_.reset();
    }
    if (!a_ && copies_.empty()) lost_ = true;
  }

  // The size of an entry, where the index was used so.
  std::optional<uint8_t> EntrySize() const { return used_; }

 private:
  void Use(std::optional<int> scale) {
    if (!scale) return;
    if (*scale == 2 || *scale == 3)
      used_ = static_cast<uint8_t>(*scale);
    else
      lost_ = true;
  }

  std::optional<int> a_ = 1;
  std::map<uint32_t, int> copies_;  // Places that hold the index so scaled.
  std::optional<uint8_t> used_;
  bool lost_ = false;
};

}  // namespace

// A dispatcher mostly checks the index first, and branches away where it is out of range: to a
// return with the return address pulled, which goes back to the caller's caller, to a default
// handler, or to a second table. Each way that a branch or a jump leads is walked, within one
// budget of steps; the table follows the call where some way ends in a jump through a pointer
// with the return address dropped and none may go back to the caller's next bytes.
std::optional<InlineTable> TableAfterCall(const Image& image, Location entry) {
  struct Way {
    Walk walk;
    IndexScale scale;
    Location at;
  };
  std::vector<Way> ways{{Walk{}, IndexScale{}, entry}};
  std::set<uint32_t> branched;  // The branches walked both ways, which a loop comes back to.
  std::optional<InlineTable> found;
  std::set<std::optional<uint8_t>> sizes;  // As each way that jumps scaled its index.
  for (int step = 0; step < kLongestRoutine && !ways.empty(); ++step) {
    Way& way = ways.back();
    const std::optional<Instruction> instruction = Decode(image, way.at);
    if (!instruction) return std::nullopt;
    const Flow flow = instruction->flow();
    const std::optional<Location> target = instruction->Target();
    if (flow == Flow::kJump && !target) {
      if (!way.walk.DroppedReturn()) return std::nullopt;
      found = found.value_or(InlineTable{way.at.mode});
      sizes.insert(way.scale.EntrySize());
      ways.pop_back();
    } else if (flow == Flow::kReturn) {
      // Back to the caller's caller, or else into the table.
      const Mnemonic mnemonic = instruction->form.mnemonic;
      if (mnemonic == Mnemonic::kRti || !way.walk.DroppedReturn()) return std::nullopt;
      ways.pop_back();
    } else if ((flow == Flow::kJump || flow == Flow::kBranch) && target) {
      const Location to = *target;
      if (flow == Flow::kBranch && instruction->form.conditional()) {
        if (!branched.insert(way.at.pc24).second) return std::nullopt;
        Way taken{way.walk, way.scale, to};
        way.at = instruction->Next();
        ways.push_back(std::move(taken));
      } else {
        way.at = to;
      }
    } else if (flow != Flow::kNone || !way.walk.Step(*instruction)) {
      return std::nullopt;
    } else {
      way.scale.Step(*instruction);
      way.at = instruction->Next();
      // A PLP takes back the widths that the routine saved by its own PHP.
      if (const std::optional<uint8_t> widths = way.walk.PulledWidths()) way.at.mode = *widths;
    }
  }
  if (!ways.empty() || !found) return std::nullopt;
  if (sizes.size() == 1) found->entry_size = *sizes.begin();
  return found;
}

std::vector<Location> InlineTableTargets(const Image& image, const Instruction& call,
                                         const InlineTable& table, const Program& known,
                                         ReturnWalks& walks) {
  const uint8_t mode = table.mode;
  const uint32_t first = call.Next().pc24;
  // The entries up to the first that leads to no routine or into the table itself.
  const auto read = [&](uint32_t size) {
    std::vector<Location> targets;
    for (uint32_t at = first; targets.size() < kMostEntries; at = advance_in_bank(at, size)) {
      const std::optional<uint32_t> offset = image.Offset(at, size);
      if (!offset) break;
      const uint8_t* entry = &image.bytes()[*offset];
      const uint32_t target = size == 2 ? (first & 0xFF0000) | LoadLe<uint16_t>(entry)
                                        : entry[2] << 16 | LoadLe<uint16_t>(entry);
      const uint32_t end = advance_in_bank(at, size);
      const bool into_table = bank_of(target) == bank_of(first) &&
                              offset_of(target) >= offset_of(first) &&
                              offset_of(target) < offset_of(end);
      if (into_table || !DecodesAsRoutine(image, {target, mode}, &known, &walks)) break;
      targets.push_back({target, mode});
    }
    return targets;
  };
  if (table.entry_size) return read(*table.entry_size);
  std::vector<Location> near = read(2), far = read(3);
  const bool long_call = call.form.mnemonic == Mnemonic::kJsl;
  if (far.size() > near.size() || (far.size() == near.size() && long_call)) return far;
  return near;
}

std::vector<Location> EndsOfDataAfter(const Image& image, const Instruction& call) {
  const Location next = call.Next();
  std::vector<Location> ends;
  const std::optional<uint32_t> count = image.Offset(next.pc24, 1);
  if (!count) return ends;
  ends.push_back({advance_in_bank(next.pc24, 1 + image.bytes()[*count]), next.mode});
  for (uint32_t length = 0; length < kLongestString; ++length) {
    const std::optional<uint32_t> offset = image.Offset(advance_in_bank(next.pc24, length), 1);
    if (!offset) break;
    if (image.bytes()[*offset] != 0) continue;
    const Location after_zero{advance_in_bank(next.pc24, length + 1), next.mode};
    if (after_zero != ends.front()) ends.push_back(after_zero);
    break;
  }
  return ends;
}

Location AfterCall(const Instruction& call, uint16_t bytes_past) {
  const Location next = call.Next();
  return {advance_in_bank(next.pc24, bytes_past), next.mode};
}
