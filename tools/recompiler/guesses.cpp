#include "recompiler/guesses.h"

#include <algorithm>
#include <map>
#include <set>

#include "execution/interpreter/cpu_state.h"
#include "recompiler/inline_data.h"

namespace {

constexpr int kTrialInstructions = 24;
constexpr uint32_t kLargestTable = 256;  // Entries.
constexpr size_t kTrialRoutine = 1024;   // Instructions.
constexpr int kMostRepeats = 8;          // Of one instruction, one after another.

bool Erased(const Instruction& instruction) {
  return instruction.opcode == 0xFF && instruction.operand == 0xFFFFFF;
}

// The instructions that a trial has read, by image offset, so that one which begins inside another
// shows the bytes to be data.
class Footprint {
 public:
  // False when the instruction overlaps one read before.
  bool Take(const Instruction& instruction) {
    const uint32_t begin = instruction.offset, end = begin + instruction.form.length;
    const auto after = lengths_.lower_bound(begin);
    if (after != lengths_.end() && after->first == begin) return true;
    if (after != lengths_.end() && after->first < end) return false;
    if (after != lengths_.begin() && std::prev(after)->first + std::prev(after)->second > begin)
      return false;
    lengths_[begin] = instruction.form.length;
    return true;
  }

 private:
  std::map<uint32_t, int> lengths_;
};

bool DecodesFrom(const Image& image, Location at, const Program* known, ReturnWalks* walks) {
  using enum Mnemonic;
  std::vector<Location> pending{at};
  std::set<Location> seen;
  Footprint footprint;
  bool leaves = false, calls = false;
  std::optional<Instruction> last;
  int repeats = 0;
  while (!pending.empty() && seen.size() < kTrialRoutine) {
    const Location here = pending.back();
    pending.pop_back();
    if (!seen.insert(here).second) continue;
    const std::optional<Instruction> instruction = Decode(image, here);
    if (!instruction || !footprint.Take(*instruction) || Erased(*instruction)) return false;
    const Mnemonic mnemonic = instruction->form.mnemonic;
    if (mnemonic == kBrk || mnemonic == kCop || mnemonic == kStp || mnemonic == kWdm) return false;
    // A table of equal entries, as a picture's empty tiles, reads as one instruction many times.
    const bool repeated = last && last->opcode == instruction->opcode &&
                          last->operand == instruction->operand && last->Next() == here;
    repeats = repeated ? repeats + 1 : 0;
    if (repeats == kMostRepeats) return false;
    last = instruction;
    Location next = instruction->Next();
    if (mnemonic == kPlp) next.mode = at.mode;  // Most likely what the routine was entered with.
    const std::optional<Location> target = instruction->Target();
    switch (instruction->flow()) {
      case Flow::kBranch:
        pending.push_back(*target);
        if (instruction->form.conditional()) pending.push_back(next);
        break;
      case Flow::kJump:
        if (target && bank_of(target->pc24) == bank_of(here.pc24))
          pending.push_back(*target);
        else
          leaves = true;
        break;
      case Flow::kReturn: leaves = true; break;
      case Flow::kCall:
        // A dispatcher that picks from the table after its call never comes back there.
        if (target && TableAfterCall(image, *target)) {
          leaves = true;
          break;
        }
        calls = true;
        if (known && target) {
          // A callee that nothing has called yet is walked here, as a library routine that only
          // this code calls may take the bytes after the call.
          const Routine* callee = known->Find(*target);
          const DataPast past = callee  ? callee->past
                                : walks ? walks->DataReturnedPast(*target)
                                        : DataPast{};
          if (past != DataPast{}) {
            // Where the caller goes on past data of a length worked out there is not told.
            if (!past.varies) pending.push_back(AfterCall(*instruction, past.bytes));
            break;
          }
        }
        [[fallthrough]];
      default: pending.push_back(next);
    }
  }
  // A task's body, or a main loop, goes round for ever, and its work is done in what it calls.
  return leaves || (calls && pending.empty());
}

}  // namespace

bool DecodesAsRoutine(const Image& image, Location at, const Program* known, ReturnWalks* walks) {
  // Where a pushed address returns to, the code may first pull the flags that it pushed before the
  // address, which the widths of the push say nothing of: the rest decodes under one of them.
  const std::optional<Instruction> first = Decode(image, at);
  if (!first || first->form.mnemonic != Mnemonic::kPlp) return DecodesFrom(image, at, known, walks);
  for (uint8_t mode = 0; mode < 4; ++mode)
    if (DecodesFrom(image, {first->Next().pc24, mode}, known, walks)) return true;
  return false;
}

namespace {

// How far the code may go on from a push to the return, jump or call that it pushes for.
constexpr int kMostStepsFromPush = 8;

// The first instruction after `push` that `sets_up` does not pass, within those steps.
template <typename SetsUp>
std::optional<Instruction> PastSetUp(const Image& image, const Instruction& push, SetsUp sets_up) {
  std::optional<Instruction> at = Decode(image, push.Next());
  for (int step = 0; at && step < kMostStepsFromPush; ++step, at = Decode(image, at->Next()))
    if (!sets_up(*at)) return at;
  return std::nullopt;
}

}  // namespace

std::optional<Instruction> PushedToComeBack(const Image& image, const Instruction& push) {
  using enum Mnemonic;
  const std::optional<Instruction> end = PastSetUp(image, push, [](const Instruction& at) {
    const Mnemonic mnemonic = at.form.mnemonic;
    const bool immediate =
        at.form.mode == AddrMode::kImmediateM || at.form.mode == AddrMode::kImmediateX;
    return mnemonic == kPha || mnemonic == kPhk || mnemonic == kPhb || mnemonic == kPhp ||
           mnemonic == kPea || mnemonic == kSep || mnemonic == kRep ||
           (mnemonic == kLda && immediate);
  });
  const bool leaves = end && (end->form.mnemonic == kRts || end->form.mnemonic == kRtl ||
                              end->flow() == Flow::kJump);
  return leaves ? end : std::nullopt;
}

bool PushedForCall(const Image& image, const Instruction& push) {
  using enum Mnemonic;
  const std::optional<Instruction> end = PastSetUp(image, push, [](const Instruction& at) {
    const Mnemonic mnemonic = at.form.mnemonic;
    return mnemonic == kLda || mnemonic == kLdx || mnemonic == kLdy || mnemonic == kRep ||
           mnemonic == kSep || mnemonic == kPhk || mnemonic == kPhb || mnemonic == kPha ||
           mnemonic == kPhx || mnemonic == kPhy || mnemonic == kPea || mnemonic == kPer ||
           mnemonic == kPei;
  });
  return end && end->flow() == Flow::kCall;
}

bool LooksLikeCode(const Image& image, Location at) {
  using enum Mnemonic;
  for (int i = 0; i < kTrialInstructions; ++i) {
    const std::optional<Instruction> instruction = Decode(image, at);
    if (!instruction) return false;
    const Mnemonic mnemonic = instruction->form.mnemonic;
    if (mnemonic == kBrk || mnemonic == kStp || mnemonic == kWdm || Erased(*instruction))
      return false;
    // Beyond these the widths are unknown, or the bytes need not be code.
    if (mnemonic == kPlp ||
        (instruction->flow() != Flow::kNone && !instruction->form.conditional()))
      break;
    at = instruction->Next();
  }
  return true;
}

// A table does not say how long it is. It ends at the first word that does not lead to code, or
// where the code that it leads to begins, or after the `most` entries that the code before the jump
// lets its index reach. Unused slots often hold zero.
std::vector<Location> JumpTableTargets(const Image& image, const Instruction& jump,
                                       std::optional<uint32_t> most) {
  std::vector<Location> targets;
  const uint32_t bank = jump.at.pc24 & 0xFF0000, table = bank | jump.operand;
  // A single pointer is read from bank 0. JMP (pointer) stays in the program bank.
  if (jump.form.mode == AddrMode::kAbsoluteIndirect) {
    const std::optional<uint16_t> word = image.Word(jump.operand);
    if (word && LooksLikeCode(image, {bank | *word, jump.at.mode}))
      targets.push_back({bank | *word, jump.at.mode});
    return targets;
  }
  if (jump.form.mode == AddrMode::kAbsoluteIndirectLong) {
    const std::optional<uint16_t> word = image.Word(jump.operand);
    const std::optional<uint32_t> bank_byte = image.Offset(offset_of(jump.operand + 2));
    const uint32_t target = word && bank_byte ? image.bytes()[*bank_byte] << 16 | *word : 0;
    if (word && bank_byte && LooksLikeCode(image, {target, jump.at.mode}))
      targets.push_back({target, jump.at.mode});
    return targets;
  }
  if (jump.form.mode != AddrMode::kAbsoluteIndirectX) return targets;
  uint32_t end = std::min(table + 2 * kLargestTable, bank + 0x10000);
  if (jump.at.pc24 > table) end = std::min(end, jump.at.pc24);
  if (most) end = std::min(end, table + 2 * *most);
  for (uint32_t slot = table; slot + 2 <= end; slot += 2) {
    const std::optional<uint16_t> word = image.Word(slot);
    if (word == 0) continue;
    if (!word || !LooksLikeCode(image, {bank | *word, jump.at.mode})) break;
    targets.push_back({bank | *word, jump.at.mode});
    if (targets.back().pc24 > slot) end = std::min(end, targets.back().pc24);
  }
  return targets;
}
