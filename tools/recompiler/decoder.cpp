/*
 * Turns bytes of the image into instructions and says where each leads. Decode() needs the
 * register widths because they set the length of some immediates; Next() and Target() then give
 * locations that carry widths along, which can be decoded in turn. Disassembly() writes the same
 * fields as text.
 */
#include "recompiler/decoder.h"

#include "execution/interpreter/cpu_state.h"
#include "util/text.h"

namespace {

// The text on either side of the `$` operand.
struct Notation {
  const char *before, *after;
};

Notation NotationOf(AddrMode mode) {
  using enum AddrMode;
  // clang-format off
  switch (mode) {
    case kImmediateM: case kImmediateX: case kImmediate8: return {"#", ""};
    case kDirectX: case kAbsoluteX: case kLongX:          return {"", ",X"};
    case kDirectY: case kAbsoluteY:                       return {"", ",Y"};
    case kIndirect: case kAbsoluteIndirect:               return {"(", ")"};
    case kIndirectX: case kAbsoluteIndirectX:             return {"(", ",X)"};
    case kIndirectY:                                      return {"(", "),Y"};
    case kIndirectLong: case kAbsoluteIndirectLong:       return {"[", "]"};
    case kIndirectLongY:                                  return {"[", "],Y"};
    case kStack:                                          return {"", ",S"};
    case kStackIndirectY:                                 return {"(", ",S),Y"};
    default:                                              return {"", ""};
  }
  // clang-format on
}

uint32_t RelativeTarget(const Instruction& instruction) {
  const int displacement = instruction.form.mode == AddrMode::kRelative
                               ? static_cast<int8_t>(instruction.operand)
                               : static_cast<int16_t>(instruction.operand);
  // The displacement counts from the following instruction: a two-byte branch at $8000 with
  // operand $FE goes to 2 - 2 = 0 bytes on, which is itself.
  return advance_in_bank(instruction.at.pc24, instruction.form.length + displacement);
}

}  // namespace

Location Instruction::Next() const {
  // Packs the operand's M and X bits as a mode. REP #$30 names 3 and takes mode 3 to 0; SEP #$20
  // names 2 and takes mode 0 to 2. For other instructions the value goes unused.
  const int named = (operand & kFlagM ? 2 : 0) | (operand & kFlagX ? 1 : 0);
  Location next{advance_in_bank(at.pc24, form.length), at.mode};
  if (form.mnemonic == Mnemonic::kRep) next.mode &= ~named;
  if (form.mnemonic == Mnemonic::kSep) next.mode |= named;
  return next;
}

std::optional<Location> Instruction::Target() const {
  if (flow() == Flow::kBranch) return Location{RelativeTarget(*this), at.mode};
  if (flow() != Flow::kJump && flow() != Flow::kCall) return std::nullopt;
  if (form.mode == AddrMode::kLong) return Location{operand, at.mode};
  // A 16-bit address stays in the instruction's own bank: JSR $9000 at $028000 goes to $029000.
  // Indirect forms fall through to nothing, as their target is not in the operand.
  if (form.mode == AddrMode::kAbsolute) return Location{(at.pc24 & 0xFF0000) | operand, at.mode};
  return std::nullopt;
}

std::string Instruction::Disassembly() const {
  const std::string name(mnemonic_name(form.mnemonic));
  switch (form.mode) {
    case AddrMode::kImplied: return name;
    case AddrMode::kAccumulator: return name + " A";
    case AddrMode::kRelative:
    case AddrMode::kRelativeLong: return name + Format(" $%04X", offset_of(RelativeTarget(*this)));
    // The second operand byte is the source bank, which assemblers write first: bytes 54 7E 02
    // read MVN $02,$7E.
    case AddrMode::kBlockMove: return name + Format(" $%02X,$%02X", operand >> 8, operand & 0xFF);
    default:
      const auto [before, after] = NotationOf(form.mode);
      // Two digits for each operand byte, so an immediate shows its width: #$12 or #$0012.
      return name + Format(" %s$%0*X%s", before, 2 * (form.length - 1), operand, after);
  }
}

std::optional<Instruction> Decode(const Image& image, Location at) {
  const std::optional<uint32_t> offset = image.Offset(at.pc24);
  if (!offset) return std::nullopt;
  const ByteSpan bytes = image.bytes().subspan(*offset);
  Instruction instruction{at, *offset, bytes[0], 0, instruction_form(bytes[0], at.mode)};
  // Checked only now, since the length depends on the opcode; it must come before the operand
  // bytes are read.
  if (!image.Offset(at.pc24, instruction.form.length)) return std::nullopt;
  // Low byte first: 8D 34 12 gives $1234. A one-byte instruction keeps operand 0.
  for (int i = 1; i < instruction.form.length; ++i) instruction.operand |= bytes[i] << 8 * (i - 1);
  return instruction;
}
