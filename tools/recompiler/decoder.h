// One guest instruction, read from the image under known register widths.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "execution/interpreter/instruction_form.h"
#include "recompiler/image.h"

// The same bytes are other instructions under other widths, so code is named by both.
struct Location {
  uint32_t pc24;
  uint8_t mode;  // m * 2 + x

  auto operator<=>(const Location&) const = default;
};

struct Instruction {
  Location at;
  uint32_t offset;  // In the image.
  uint8_t opcode;
  uint32_t operand;
  InstructionForm form;

  Flow flow() const { return control_flow(form.mnemonic); }
  // The instruction after it, under the widths that a REP or SEP leaves.
  Location Next() const;
  // Where a branch, a jump or a call to a constant address goes.
  std::optional<Location> Target() const;
  std::string Disassembly() const;
};

// Nothing unless the whole instruction lies in ROM.
std::optional<Instruction> Decode(const Image& image, Location at);
