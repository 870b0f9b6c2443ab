#include "recompiler/guesses.h"

#include <algorithm>

namespace {

constexpr int kTrialInstructions = 24;
constexpr uint32_t kLargestTable = 256;  // Entries.

}  // namespace

bool LooksLikeCode(const Image& image, Location at) {
  using enum Mnemonic;
  for (int i = 0; i < kTrialInstructions; ++i) {
    const std::optional<Instruction> instruction = Decode(image, at);
    if (!instruction) return false;
    const Mnemonic mnemonic = instruction->form.mnemonic;
    const bool erased = instruction->opcode == 0xFF && instruction->operand == 0xFFFFFF;
    if (mnemonic == kBrk || mnemonic == kStp || mnemonic == kWdm || erased) return false;
    // Beyond these the widths are unknown, or the bytes need not be code.
    if (mnemonic == kPlp ||
        (instruction->flow() != Flow::kNone && !instruction->form.conditional()))
      break;
    at = instruction->Next();
  }
  return true;
}

// A table does not say how long it is. It ends at the first word that does not lead to code, or
// where the code that it leads to begins. Unused slots often hold zero.
std::vector<Location> JumpTableTargets(const Image& image, const Instruction& jump) {
  std::vector<Location> targets;
  if (jump.form.mode != AddrMode::kAbsoluteIndirectX) return targets;
  const uint32_t bank = jump.at.pc24 & 0xFF0000, table = bank | jump.operand;
  uint32_t end = std::min(table + 2 * kLargestTable, bank + 0x10000);
  if (jump.at.pc24 > table) end = std::min(end, jump.at.pc24);
  for (uint32_t slot = table; slot + 2 <= end; slot += 2) {
    const std::optional<uint16_t> word = image.Word(slot);
    if (word == 0) continue;
    if (!word || !LooksLikeCode(image, {bank | *word, jump.at.mode})) break;
    targets.push_back({bank | *word, jump.at.mode});
    if (targets.back().pc24 > slot) end = std::min(end, targets.back().pc24);
  }
  return targets;
}
