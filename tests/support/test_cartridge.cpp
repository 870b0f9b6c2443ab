/*
 * Assembles 65816 source into a ROM image in two passes over the same text. The first learns where
 * the labels lie, taking one it has not met yet as 0; the second writes the final bytes over the
 * first's. That works because an operand's width comes from its digits or its addressing mode, not
 * from a label's value, so instructions keep their size. Bytes go out through Emit at pc_, which
 * at() maps into the image. The header is written last, over whatever the source put there.
 */
#include "support/test_cartridge.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "execution/interpreter/opcodes.h"
#include "util/text.h"

namespace {

// How an operand is written around its value, and how wide that value is.
struct Syntax {
  AddrMode mode;
  std::string_view before, after;
  int bytes;
};

// The order matters for labels, which fit any entry of two bytes or more: the first that the
// instruction has wins, so `lda label` becomes absolute, not long. Immediates are listed in both
// widths because the digits choose; they must agree with the M and X flags at run time, which are
// not tracked here.
constexpr Syntax kSyntaxes[] = {
    {AddrMode::kImmediateM, "#", "", 1},
    {AddrMode::kImmediateM, "#", "", 2},
    {AddrMode::kImmediateX, "#", "", 1},
    {AddrMode::kImmediateX, "#", "", 2},
    {AddrMode::kImmediate8, "#", "", 1},
    {AddrMode::kDirect, "", "", 1},
    {AddrMode::kDirectX, "", ",x", 1},
    {AddrMode::kDirectY, "", ",y", 1},
    {AddrMode::kIndirect, "(", ")", 1},
    {AddrMode::kIndirectX, "(", ",x)", 1},
    {AddrMode::kIndirectY, "(", "),y", 1},
    {AddrMode::kIndirectLong, "[", "]", 1},
    {AddrMode::kIndirectLongY, "[", "],y", 1},
    {AddrMode::kStack, "", ",s", 1},
    {AddrMode::kStackIndirectY, "(", ",s),y", 1},
    {AddrMode::kAbsolute, "", "", 2},
    {AddrMode::kAbsoluteX, "", ",x", 2},
    {AddrMode::kAbsoluteY, "", ",y", 2},
    {AddrMode::kAbsoluteIndirect, "(", ")", 2},
    {AddrMode::kAbsoluteIndirectX, "(", ",x)", 2},
    {AddrMode::kAbsoluteIndirectLong, "[", "]", 2},
    {AddrMode::kLong, "", "", 3},
    {AddrMode::kLongX, "", ",x", 3},
};

[[noreturn]] void Refuse(std::string_view text) {
  throw std::invalid_argument("cannot assemble: " + std::string(text));
}

// Gives at least one piece, empty for empty text. The pieces are views into `text`, which must
// outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(separator, start), text.size());
    pieces.push_back(Trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return pieces;
}

int FindOpcode(std::string_view name, AddrMode mode) {
  for (int code = 0; code < 256; ++code)
    if (kOpcodes[code].mode == mode &&
        StringEqualsNoCase(mnemonic_name(kOpcodes[code].mnemonic), name))
      return code;
  return -1;
}

}  // namespace

TestCartridge::TestCartridge(std::string_view source, TestBoard board)
    : image(board.rom_size), board_(board) {
  Pass(source);
  labels_known_ = true;
  Pass(source);
  WriteHeader();
}

uint8_t& TestCartridge::at(uint32_t address) {
  // LoROM drops address bit 15 and closes the gap: $029000 gives $10000 | $1000 = $11000. Bit 23
  // is dropped too, so bank $80 reaches the same bytes as bank $00.
  const uint32_t offset =
      board_.hirom ? address & 0x3FFFFF : (address & 0x7F0000) >> 1 | (address & 0x7FFF);
  return image[offset % image.size()];
}

void TestCartridge::WriteHeader() {
  pc_ = 0xFFC0;
  // The title must be 21 characters long, since the fields after it follow on from pc_: the next
  // one belongs at $FFD5.
  for (const char c : std::string_view("TEST CARTRIDGE       ")) Emit(c, 1);
  Emit(0x20 | board_.fast << 4 | board_.hirom, 1);
  Emit(board_.chipset, 1);
  // The size as a power of two in KiB, rounded up: $10000 gives 16 - 10 = 6, or 64 KiB.
  Emit(std::bit_width(board_.rom_size - 1) - 10, 1);
  Emit(board_.ram_size, 1);
  Emit(0x000101, 3);    // Region, maker and version.
  Emit(0x0000FFFF, 4);  // The checksum's complement, and the checksum.

  const std::pair<const char*, InterruptVector> vectors[] = {
      {"cop", kCopVector},
      {"brk", kBrkVector},
      {"nmi", kNmiVector},
      {"irq", kIrqVector},
      {"reset", {kResetVector, kResetVector}},
  };
  for (const auto& [name, vector] : vectors) {
    // A vector without a label keeps what the image already holds there.
    if (!labels_.contains(name)) continue;
    for (const uint16_t address : {vector.native, vector.emulation}) {
      pc_ = address;
      Emit(label(name), 2);
    }
  }
}

void TestCartridge::Pass(std::string_view source) {
  pc_ = 0x8000;
  for (const std::string_view line : Split(source, '\n'))
    for (const std::string_view statement : Split(line.substr(0, line.find(';')), '|'))
      Statement(statement);
}

void TestCartridge::Statement(std::string_view text) {
  // Calls itself for the rest, so several labels may stand before one statement. A label defined
  // twice keeps the later address.
  if (const size_t colon = text.find(':'); colon != text.npos) {
    labels_[std::string(text.substr(0, colon))] = pc_;
    return Statement(Trim(text.substr(colon + 1)));
  }
  if (text.empty()) return;
  const std::string_view name = text.substr(0, text.find(' '));
  const std::string_view operand = Trim(text.substr(name.size()));
  if (name == ".org") {
    pc_ = Evaluate(operand).number;
  } else if (name == ".byte" || name == ".word") {
    for (const std::string_view item : Split(operand, ','))
      Emit(Evaluate(item).number, name == ".byte" ? 1 : 2);
  } else {
    Instruction(name, operand);
  }
}

void TestCartridge::Instruction(std::string_view name, std::string_view operand) {
  // Writes the opcode if the instruction has this mode, moving pc_ past it; the distances below
  // count on that.
  const auto emit_opcode = [&](AddrMode mode) {
    const int code = FindOpcode(name, mode);
    if (code >= 0) Emit(code, 1);
    return code >= 0;
  };
  if (operand.empty() || operand == "a") {
    if (!emit_opcode(AddrMode::kImplied) && !emit_opcode(AddrMode::kAccumulator)) Refuse(name);
    return;
  }
  if (emit_opcode(AddrMode::kRelativeLong)) return Emit(Evaluate(operand).number - (pc_ + 2), 2);
  if (emit_opcode(AddrMode::kRelative)) {
    // Counted from the end of the instruction: `bra` to itself at $8000 has pc_ at $8001, so $8000
    // - $8002 = -2, written as $FE.
    const auto distance = static_cast<int16_t>(Evaluate(operand).number - (pc_ + 1));
    // Not checked in the first pass, where a label further on still reads as 0 and would seem out
    // of reach.
    if (labels_known_ && distance != static_cast<int8_t>(distance)) Refuse(operand);
    return Emit(distance, 1);
  }
  if (emit_opcode(AddrMode::kBlockMove)) {
    const std::vector<std::string_view> banks = Split(operand, ',');  // Source, destination.
    // The machine code has the destination bank first: `mvn $00,$7E` ends in $7E, $00.
    return Emit(Evaluate(banks.at(1)).number | Evaluate(banks.at(0)).number << 8, 2);
  }

  // Cuts the operand into prefix, value and suffix: `($12),y` gives `(`, `$12` and `),y`.
  const size_t start = std::min(operand.find_first_not_of("#(["), operand.size());
  const size_t end = std::min(operand.find_first_of(",)]"), operand.size());
  const Value value = Evaluate(operand.substr(start, end - start));
  for (const Syntax& syntax : kSyntaxes) {
    const bool fits = value.bytes ? value.bytes == syntax.bytes : syntax.bytes >= 2;
    if (fits && syntax.before == operand.substr(0, start) &&
        StringEqualsNoCase(syntax.after, operand.substr(end)) && emit_opcode(syntax.mode))
      return Emit(value.number, syntax.bytes);
  }
  Refuse(std::string(name) + " " + std::string(operand));
}

TestCartridge::Value TestCartridge::Evaluate(std::string_view text) const {
  if (text.starts_with('$')) {
    const std::optional<int64_t> number = ParseInteger(text.substr(1), 16);
    if (!number) Refuse(text);
    // The width counts the `$` as well, so an odd number of digits rounds up: `$12` is 3 / 2 = 1
    // byte, `$123` is 4 / 2 = 2.
    return {static_cast<uint32_t>(*number), static_cast<int>(text.size() / 2)};
  }
  const auto found = labels_.find(text);
  if (found == labels_.end() && labels_known_) Refuse(text);
  return {found == labels_.end() ? 0 : found->second, 0};
}

// Low byte first. Higher bits are dropped, which is how negative distances come out right.
void TestCartridge::Emit(uint32_t number, int bytes) {
  for (int i = 0; i < bytes; ++i) at(pc_++) = static_cast<uint8_t>(number >> 8 * i);
}
