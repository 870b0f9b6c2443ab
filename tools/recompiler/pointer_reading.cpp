#include "recompiler/pointer_reading.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "machine/bus/bus.h"
#include "recompiler/guesses.h"

namespace pointer_reading {

using enum Mnemonic;

bool AlwaysJumps(const Instruction& instruction) {
  const Flow flow = instruction.flow();
  return flow == Flow::kJump || (flow == Flow::kBranch && !instruction.form.conditional());
}

namespace {

// Where the code that is not doubtful covers an address under each of the widths that its routine
// is read with: where each routine of one entry, under its widths, reads an instruction over the
// address in its bank or the one that differs from it in bit 23. By address, bit 23 clear.
std::vector<bool> CoveredUnderEveryWidths(const Program& program) {
  std::map<uint32_t, uint32_t> routines_at;  // By the entry's address.
  // The address, bit 23 clear, the entry's address and the routine, once for each.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> covering;
  uint32_t index = 0;
  for (const auto& [entry, routine] : program.routines) {
    ++routines_at[entry.pc24];
    for (const auto& [at, block] : routine.blocks) {
      if (block.doubtful) continue;
      // Bytes past the end of the bank are not the instruction's.
      for (int i = 0; i < block.instruction.form.length && offset_of(at.pc24) + i <= 0xFFFF; ++i)
        covering.emplace_back((at.pc24 + i) & ~kMirrorBit, entry.pc24, index);
    }
    ++index;
  }
  std::ranges::sort(covering);
  covering.erase(std::ranges::unique(covering).begin(), covering.end());
  std::vector<bool> covered(kMirrorBit);
  const auto same_group = [](const auto& one, const auto& other) {
    return std::get<0>(one) == std::get<0>(other) && std::get<1>(one) == std::get<1>(other);
  };
  for (auto group = covering.begin(); group != covering.end();) {
    const auto end = std::find_if_not(group, covering.end(),
                                      [&](const auto& each) { return same_group(each, *group); });
    const auto [plain, entry, routine] = *group;
    if (static_cast<uint32_t>(end - group) == routines_at[entry]) covered[plain] = true;
    group = end;
  }
  return covered;
}

}  // namespace

Listing::Listing(const Program& program, ReturnWalks& walks)
    : Listing(program, walks, false, CoveredUnderEveryWidths(program)) {}

Listing Listing::SureOnly() const {
  return Listing(program_, walks_, true, covered_under_every_widths_);
}

Listing::Listing(const Program& program, ReturnWalks& walks, bool only_sure,
                 std::vector<bool> covered_under_every_widths)
    : program_(program),
      walks_(walks),
      image_(program.image),
      read_(kMirrorBit << 2),
      read_bytes_(program.image.bytes().size()),
      covered_(program.image.bytes().size()),
      covered_in_bank_(kMirrorBit),
      begins_in_bank_(kMirrorBit),
      jump_ends_(program.image.bytes().size() + 1),
      covered_under_every_widths_(std::move(covered_under_every_widths)) {
  // Of an instruction read in a bank and its mirror, the copy in code that is not doubtful is
  // the one listed, as the bank of what its tables lead to is its own.
  std::vector<std::pair<Location, const Block*>> doubtful;
  for (const auto& [entry, routine] : program.routines)
    for (const auto& [at, block] : routine.blocks) {
      if (!block.doubtful)
        List(at, block);
      else if (!only_sure)
        doubtful.emplace_back(at, &block);
    }
  for (const auto& [at, block] : doubtful) List(at, *block);
  std::ranges::sort(instructions_, {}, [](const Instruction& i) { return i.at; });
}

void Listing::List(Location at, const Block& block) {
  const Instruction& instruction = block.instruction;
  const uint32_t plain = at.pc24 & ~kMirrorBit;
  if (!block.doubtful) begins_in_bank_[plain] = true;
  for (int i = 0; i < instruction.form.length; ++i) {
    read_bytes_[instruction.offset + i] = true;
    if (block.doubtful) continue;
    covered_[instruction.offset + i] = true;
    covered_in_bank_[advance_in_bank(plain, i)] = true;
  }
  if (read_[ReadIndex(at)]) return;
  read_[ReadIndex(at)] = true;
  instructions_.push_back(instruction);
  if (AlwaysJumps(instruction)) jump_ends_[instruction.offset + instruction.form.length] = true;
  banks_.insert(bank_of(plain));
}

namespace {

bool IsWidthChange(const Instruction& instruction) {
  return instruction.form.mnemonic == kRep || instruction.form.mnemonic == kSep;
}

// Whether the code between two instructions, going on from the one before to the other, calls,
// jumps or returns, as a byte stored before a call through a long vector is that call's bank, not
// the bank of an address stored to the vector after it, and a byte stored after a call is not the
// bank of an address stored before it. The code may go on in the mirror bank, whose copy the
// listing may keep, so addresses are compared without bit 23.
bool CallsBetween(const std::vector<Instruction>& listing, const Instruction& one,
                  const Instruction& other) {
  const bool in_order = (one.at.pc24 & ~kMirrorBit) <= (other.at.pc24 & ~kMirrorBit);
  const Instruction& from = in_order ? one : other;
  const uint32_t end = (in_order ? other : one).at.pc24 & ~kMirrorBit;
  const Instruction* at = &from;
  for (size_t step = 0; at && (at->at.pc24 & ~kMirrorBit) < end && step < kBankBytes; ++step) {
    const Flow flow = at->flow();
    if (flow == Flow::kCall || flow == Flow::kJump || flow == Flow::kReturn) return true;
    at = After(listing, static_cast<size_t>(at - listing.data()));
  }
  return false;
}

}  // namespace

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

const Instruction* After(const std::vector<Instruction>& listing, size_t at) {
  const Location next = listing[at].Next();
  for (size_t i = at + 1; i < listing.size() && listing[i].at.pc24 <= next.pc24; ++i)
    if (listing[i].at == next) return &listing[i];
  return ReadAt(listing, {next.pc24 ^ kMirrorBit, next.mode});
}

const Instruction* GoesOnWith(const std::vector<Instruction>& listing, size_t at) {
  const Instruction* next = After(listing, at);
  if (!next || next->form.mnemonic != kBra) return next;
  return ReadInEitherBank(listing, *next->Target());
}

bool IsIndexed(const Instruction& instruction) {
  const AddrMode mode = instruction.form.mode;
  return mode == AddrMode::kAbsoluteX || mode == AddrMode::kAbsoluteY || mode == AddrMode::kLongX;
}

uint32_t IndexedBase(const Instruction& load) {
  return load.form.mode == AddrMode::kLongX ? load.operand
                                            : (load.at.pc24 & 0xFF0000) | load.operand;
}

uint32_t IndexedBaseBeside(const Instruction& load, const Instruction& other) {
  const uint32_t base = IndexedBase(load);
  return load.form.mode == AddrMode::kLongX ? base : SeenFrom(other.at.pc24, base);
}

uint32_t SeenFrom(uint32_t from, uint32_t pc24) {
  return bank_of(pc24) == bank_of(from ^ kMirrorBit) ? pc24 ^ kMirrorBit : pc24;
}

std::vector<size_t> Nearby(const std::vector<Instruction>& listing, size_t at) {
  const uint8_t mode = listing[at].at.mode;
  // Up to kBankDistance before `from`, and from `from` on, in `bank` if one is given.
  const auto around = [&](size_t from, std::optional<uint32_t> bank, std::vector<size_t>& before,
                          std::vector<size_t>& after) {
    const auto in_bank = [&](size_t i) { return !bank || bank_of(listing[i].at.pc24) == *bank; };
    for (size_t i = from, count = 0; i-- > 0 && count < kBankDistance && in_bank(i);)
      if (listing[i].at.mode == mode) before.push_back(i), ++count;
    for (size_t i = from, count = 0; i < listing.size() && count < kBankDistance && in_bank(i); ++i)
      if (listing[i].at.mode == mode) after.push_back(i), ++count;
  };
  std::vector<size_t> before, after;
  around(at, std::nullopt, before, after);
  // And in the bank that differs from it in bit 23, whose copy of the same bytes the listing may
  // keep from some address on, as code read there goes on over them too.
  const uint32_t mirror = listing[at].at.pc24 ^ kMirrorBit;
  const auto in_mirror =
      std::ranges::lower_bound(listing, Location{mirror, 0}, {}, &Instruction::at);
  around(static_cast<size_t>(in_mirror - listing.begin()), bank_of(mirror), before, after);
  // In address order as the bank of `at` sees it.
  const auto address = [&](size_t i) { return SeenFrom(listing[at].at.pc24, listing[i].at.pc24); };
  std::ranges::sort(before, {}, address);
  std::ranges::sort(after, {}, address);
  std::vector<size_t> nearby(before.end() - std::min(before.size(), kBankDistance), before.end());
  nearby.insert(nearby.end(), after.begin(), after.begin() + std::min(after.size(), kBankDistance));
  return nearby;
}

std::optional<PushedByte> BankBeside(const std::vector<Instruction>& listing, size_t load,
                                     const Instruction& store, bool same_widths) {
  std::vector<size_t> nearby;
  if (same_widths) {
    nearby = Nearby(listing, load);
  } else {
    // By address, as the listing holds code read under several widths, and from the middle of an
    // instruction, beside the load: in its bank and in the one that differs in bit 23, whose copy
    // of the same bytes the listing may keep from some address on.
    const uint32_t at = listing[load].at.pc24;
    for (const uint32_t in : {at, at ^ kMirrorBit}) {
      const uint32_t from = in - std::min(in, kBankBytes);
      for (auto i = std::ranges::lower_bound(listing, Location{from, 0}, {}, &Instruction::at);
           i != listing.end() && i->at.pc24 <= in + kBankBytes; ++i)
        nearby.push_back(static_cast<size_t>(i - listing.begin()));
    }
    // In address order as the load's bank sees it.
    std::ranges::stable_sort(nearby, {},
                             [&](size_t i) { return SeenFrom(at, listing[i].at.pc24); });
  }
  for (const size_t i : nearby) {
    const Instruction* beside = After(listing, i);
    const Instruction& bank = listing[i];
    if (!beside || !IsStore(*beside) || beside->form.mode != store.form.mode ||
        beside->operand != store.operand + 2 || CallsBetween(listing, *beside, listing[load]))
      continue;
    // A word's high byte is the pad above the bank: where it is not zero, the word is the next
    // field, as code stores two near pointers one after the other.
    if (IsLoad(bank) && bank.operand <= 0xFF) return PushedByte{bank.operand, false};
    if (bank.form.mnemonic == kLda && IsIndexed(bank))
      return PushedByte{IndexedBase(bank), true, !(bank.at.mode & 2)};
  }
  return std::nullopt;
}

std::vector<size_t> RunningInto(const std::vector<Instruction>& listing, size_t at, bool calls) {
  const Location to = listing[at].at;
  const auto runs_into = [&](const Instruction& instruction) {
    const Flow flow = instruction.flow();
    const Location next = instruction.Next();
    return next.mode == to.mode && ((next.pc24 ^ to.pc24) & ~kMirrorBit) == 0 &&
           (flow == Flow::kNone || (calls && flow == Flow::kCall && instruction.Target()));
  };
  std::vector<size_t> before;
  for (size_t i = at; i-- > 0 && listing[i].at.pc24 + 4 >= to.pc24;)
    if (runs_into(listing[i])) before.push_back(i);
  // And in the bank that differs from it in bit 23, whose copy the listing may keep instead, as
  // After() goes on there.
  const uint32_t mirror = to.pc24 ^ kMirrorBit;
  const auto from = std::ranges::lower_bound(listing, Location{mirror - std::min(mirror, 4u), 0},
                                             {}, &Instruction::at);
  for (auto i = from; i != listing.end() && i->at.pc24 < mirror; ++i)
    if (runs_into(*i)) before.push_back(static_cast<size_t>(i - listing.begin()));
  return before;
}

std::optional<size_t> Before(const std::vector<Instruction>& listing, size_t at, bool calls) {
  const std::vector<size_t> before = RunningInto(listing, at, calls);
  return before.empty() ? std::nullopt : std::optional<size_t>(before.front());
}

std::optional<size_t> IndexAfter(const std::vector<Instruction>& listing, size_t at) {
  const Instruction* next = After(listing, at);
  if (!next) return std::nullopt;
  return static_cast<size_t>(next - listing.data());
}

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

std::vector<uint32_t> BanksPushedBeside(const std::vector<Instruction>& listing, size_t first,
                                        size_t last, bool after) {
  std::vector<uint32_t> banks;
  const auto beside = [&](std::optional<size_t> end) {
    if (!end) return;
    if (const auto pushed = PushedConstant(listing, *end); pushed && pushed->second <= 0xFF)
      banks.push_back(pushed->second << 16);
  };
  for (size_t end : RunningInto(listing, first)) {
    // Past the REP or SEP that puts back the widths in which the rest is pushed.
    while (IsWidthChange(listing[end])) {
      const std::optional<size_t> before = Before(listing, end);
      if (!before) break;
      end = *before;
    }
    beside(end);
  }
  if (const std::optional<size_t> next = after ? IndexAfter(listing, last) : std::nullopt) {
    if (listing[*next].form.mnemonic == kPea)
      beside(next);
    else if (IsLoad(listing[*next]))
      beside(IndexAfter(listing, *next));
  }
  return banks;
}

std::vector<uint32_t> PushedBanks(const std::vector<Instruction>& listing, size_t first,
                                  size_t last) {
  std::vector<uint32_t> banks = BanksPushedBeside(listing, first, last);
  if (banks.empty()) banks.push_back(listing[last].at.pc24 & 0xFF0000);
  return banks;
}

namespace {

// How far from a load of a constant its store into a field may lie, in instructions.
constexpr size_t kFieldRun = 4;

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

}  // namespace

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
    case kTxy:
    case kTyx:
    case kPhx:
    case kPhy:
    case kPea:
    case kClc:
    case kSec:
    case kNop: return true;
    default: return false;
  }
}

std::optional<PointedField> StoredInField(const std::vector<Instruction>& code, size_t at) {
  if (code[at].form.mnemonic != kLda) return std::nullopt;
  std::optional<uint32_t> in_y = ConstantY(code, at);
  const Instruction* next = GoesOnWith(code, at);
  for (size_t step = 0; next && step < kFieldRun; ++step) {
    const AddrMode mode = next->form.mode;
    if (next->form.mnemonic == kSta) {
      const bool far = mode == AddrMode::kIndirectLong || mode == AddrMode::kIndirectLongY;
      if (mode == AddrMode::kIndirect || mode == AddrMode::kIndirectLong)
        return PointedField{far, next->operand, 0};
      if (!ThroughPointer(mode) || !in_y) return std::nullopt;
      return PointedField{far, next->operand, *in_y};
    }
    if (!KeepsAccumulator(*next)) return std::nullopt;
    const Mnemonic mnemonic = next->form.mnemonic;
    if (mnemonic == kLdy)
      in_y = mode == AddrMode::kImmediateX ? std::optional(next->operand) : std::nullopt;
    else if (mnemonic == kIny || mnemonic == kDey || mnemonic == kTay || mnemonic == kTxy)
      in_y.reset();
    next = GoesOnWith(code, static_cast<size_t>(next - code.data()));
  }
  return std::nullopt;
}

std::optional<uint32_t> StoredInFieldBeside(const std::vector<Instruction>& code, size_t at,
                                            const PointedField& field, int32_t bytes) {
  for (const size_t i : Nearby(code, at)) {
    if (i == at || !IsLoad(code[i])) continue;
    const std::optional<PointedField> other = StoredInField(code, i);
    if (other && other->far == field.far && other->pointer == field.pointer &&
        other->offset == ((field.offset + bytes) & 0xFFFF))
      return code[i].operand;
  }
  return std::nullopt;
}

const Instruction* ReadAt(const std::vector<Instruction>& listing, Location at) {
  const auto found = std::ranges::lower_bound(listing, at, {}, &Instruction::at);
  return found != listing.end() && found->at == at ? &*found : nullptr;
}

const Instruction* ReadInEitherBank(const std::vector<Instruction>& listing, Location at) {
  if (const Instruction* found = ReadAt(listing, at)) return found;
  return ReadAt(listing, {at.pc24 ^ kMirrorBit, at.mode});
}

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

bool ThroughPointer(AddrMode mode) {
  return mode == AddrMode::kIndirectY || mode == AddrMode::kIndirectLongY;
}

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

}  // namespace pointer_reading
