// The guest's code as the recompiler has found it: routines, each a graph of instructions.
#pragma once

#include <map>
#include <set>
#include <string>

#include "recompiler/decoder.h"
#include "recompiler/sites.h"

struct Block {
  Instruction instruction;
  bool handed_back;  // Left to the interpreter, which resumes the routine afterwards.
};

// The code that one entry point reaches without a call or a jump to another entry point.
struct Routine {
  Location entry;
  std::map<Location, Block> blocks;

  // "stat_00800A_M1X1" in the low banks, "bank_80_8975_M1X1" in their mirrors.
  std::string Name() const;
};

struct Program {
  const Image& image;
  const Sites& sites;
  std::map<Location, Routine> routines;

  const Routine* Find(Location entry) const;
  size_t LabelCount() const;
};
