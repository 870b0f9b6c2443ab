// One guest instruction, read from the image under known register widths.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The masks (`AND #`) and shifts (`ASL A`) of the accumulator that run straight into `last`, the
// nearest first, as code shapes an index into a table just before it moves it to an index
// register. `before` gives the instruction that goes straight on into the one it is handed, if
// any; a listing and the search through the routines each know their own.
template <typename Before>
std::vector<Instruction> MasksAndShiftsBefore(const Instruction& last, Before before) {
  constexpr size_t kLongestRun = 16;
  const auto shapes_index = [](const Instruction& instruction) {
    return (instruction.form.mnemonic == Mnemonic::kAnd &&
            instruction.form.mode == AddrMode::kImmediateM) ||
           (instruction.form.mnemonic == Mnemonic::kAsl &&
            instruction.form.mode == AddrMode::kAccumulator);
  };
  std::vector<Instruction> run;
  for (std::optional<Instruction> instruction = before(last);
       instruction && shapes_index(*instruction) && run.size() < kLongestRun;
       instruction = before(*instruction))
    run.push_back(*instruction);
  return run;
}
