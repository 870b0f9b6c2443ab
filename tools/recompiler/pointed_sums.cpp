// Handlers that code reaches by adding an offset, or an index times a jump's size, to a base.
#include "recompiler/pointer_reading.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace pointer_reading {

using enum Mnemonic;

namespace {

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
// there and whether it is pushed less one, or nothing where it is neither stored nor pushed. The
// code runs on in the ADC's bank, though the listing may keep what follows it in its copy of the
// bank that differs in bit 23; a routine that JSL calls returns into its own.
std::optional<std::pair<uint32_t, bool>> SumGoesTo(const std::vector<Instruction>& code,
                                                   size_t at) {
  const Instruction* next = After(code, at);
  if (!next) return std::nullopt;
  const uint32_t bank = code[at].at.pc24 & 0xFF0000;
  if (next->form.mnemonic == kSta && IsStore(*next)) return std::pair{bank, false};
  if (next->form.mnemonic == kPha) return std::pair{bank, true};
  if (next->form.mnemonic != kJsr && next->form.mnemonic != kJsl) return std::nullopt;
  const std::optional<Location> callee = next->Target();
  if (!callee) return std::nullopt;
  const Instruction* first = ReadInEitherBank(code, *callee);
  if (first && first->form.mnemonic == kPhk) first = ReadInEitherBank(code, first->Next());
  if (!first || first->form.mnemonic != kPha) return std::nullopt;
  const Instruction* back = ReadInEitherBank(code, first->Next());
  if (!back || (back->form.mnemonic != kRts && back->form.mnemonic != kRtl)) return std::nullopt;
  return std::pair{next->form.mnemonic == kJsl ? callee->pc24 & 0xFF0000 : bank, true};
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
  uint32_t high_byte =
      0;  // What the ADC of the high byte adds to; 0 where that comes from a table.
  std::optional<uint32_t> highs;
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
    const uint32_t sum = ((high_byte & 0xFF) << 8 | (add.operand & 0xFF)) + (pushed ? 1 : 0);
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
          a[0] = kHighPart, high_byte = 0, highs = IndexedBase(op), high_mode = op.form.mode;
        } else {
          const auto found = stored.find({op.form.mode, op.operand});
          a[0] = found == stored.end() ? kOther : found->second;
        }
        break;
      case kAdc:
        if (wide_a || op.form.mode != AddrMode::kImmediateM || !carry || a[0] != kHighPart)
          return std::nullopt;
        a[0] = kHigh, carry = false;
        high_byte += op.operand;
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
        step = ReadInEitherBank(code, *target);
        continue;
      }
      default: return std::nullopt;
    }
    step = ReadInEitherBank(code, op.Next());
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

}  // namespace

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

}  // namespace pointer_reading
