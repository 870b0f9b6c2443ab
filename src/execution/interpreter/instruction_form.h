// An opcode under known register widths, in native mode: its size, its fixed cost, and whether it
// has a compiled form at all. Shared by the recompiler and by the code that it writes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "execution/interpreter/opcodes.h"

struct InstructionForm {
  Mnemonic mnemonic;
  AddrMode mode;
  int length;
  int width;        // Bytes of the operation's data or result.
  int stack_bytes;  // Pushed or pulled.
  // Without the cycles that depend on run-time values: a direct page that is not aligned, a page
  // crossed by an 8-bit index, a branch taken.
  int cycles;
  int internal_cycles;  // Those of them that make no bus access.
  bool direct_page_cycle;
  bool page_cross_cycle;

  constexpr bool operator==(const InstructionForm&) const = default;

  constexpr DataAccess memory_access() const {
    return mode <= AddrMode::kImmediate8 ? DataAccess::kNone : data_access(mnemonic);
  }
  constexpr bool conditional() const {
    return mode == AddrMode::kRelative && mnemonic != Mnemonic::kBra;
  }
  constexpr bool computed_transfer() const {
    return mode >= AddrMode::kAbsoluteIndirect && mode <= AddrMode::kAbsoluteIndirectLong;
  }
  constexpr bool block_move() const { return mode == AddrMode::kBlockMove; }

  // The rest are left to the interpreter.
  constexpr bool lowered() const {
    using enum Mnemonic;
    for (const Mnemonic other : {kMvn, kMvp, kXce, kWai, kStp, kRti, kBrk, kCop, kWdm})
      if (mnemonic == other) return false;
    return !computed_transfer();
  }

  constexpr int pointer_bytes() const {
    using enum AddrMode;
    if (mode == kIndirectLong || mode == kIndirectLongY) return 3;
    const bool indirect = (mode >= kIndirect && mode <= kIndirectY) || mode == kStackIndirectY;
    return indirect || mnemonic == Mnemonic::kPei ? 2 : 0;
  }
};

constexpr int stack_bytes_of(Mnemonic mnemonic, int width) {
  using enum Mnemonic;
  // clang-format off
  switch (mnemonic) {
    case kPha: case kPhx: case kPhy: case kPla: case kPlx: case kPly:            return width;
    case kPhb: case kPhk: case kPhp: case kPlb: case kPlp:                       return 1;
    case kPea: case kPei: case kPer: case kPhd: case kPld: case kJsr: case kRts: return 2;
    case kJsl: case kRtl:                                                        return 3;
    default:                                                                     return 0;
  }
  // clang-format on
}

// `widths` is m * 2 + x.
constexpr InstructionForm instruction_form(uint8_t opcode, uint8_t widths) {
  using enum AddrMode;
  const bool m = widths & 2, x = widths & 1;
  const auto [mnemonic, mode, base_cycles] = kOpcodes[opcode];
  const WidthFlag flag = width_flag(mnemonic);

  InstructionForm form{.mnemonic = mnemonic, .mode = mode, .length = opcode_length(opcode, m, x)};
  form.width = (flag == WidthFlag::kM && !m) || (flag == WidthFlag::kX && !x) ? 2 : 1;
  form.stack_bytes = stack_bytes_of(mnemonic, form.width);
  form.direct_page_cycle = mode >= kDirect && mode <= kIndirectLongY;

  const DataAccess access = form.memory_access();
  const int accesses = access == DataAccess::kModify ? 2 : access != DataAccess::kNone;
  const bool indexed_read = access == DataAccess::kRead &&
                            (mode == kAbsoluteX || mode == kAbsoluteY || mode == kIndirectY);
  form.page_cross_cycle = indexed_read && x;

  // A wide operation takes a cycle for each further byte that it moves.
  form.cycles = base_cycles + (indexed_read && !x);
  if (form.width == 2)
    form.cycles += accesses + (mode == kImmediateM || mode == kImmediateX || form.stack_bytes);
  form.internal_cycles =
      form.cycles - form.length - form.pointer_bytes() - form.stack_bytes - accesses * form.width;
  return form;
}
