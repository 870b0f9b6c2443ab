// From one routine's graph to its C++ function, in the form that execution/compiled/compiled.h
// describes.
#pragma once

#include <set>
#include <string>

#include "recompiler/program.h"

struct LoweredRoutine {
  std::string text;
  std::set<Location> callees;  // The routines that it enters by name.
  std::set<Location> within;   // The places of its own that it goes to, by falling into them too.
  bool has_hook = false;
};
using LoweredProgram = std::map<Location, LoweredRoutine>;

LoweredRoutine Lower(const Program& program, const Routine& routine);
// The code of the block of `routine` at `at` alone.
LoweredRoutine LowerBlock(const Program& program, const Routine& routine, Location at);

// The routines of one entry under several widths mostly meet again once the code sets widths of
// its own, as a function does that pointers lead to under each widths that the jumps through them
// have. Where the code of a place is the same in one of them as in one of widths before it, and
// goes on only to such places, the routine goes on in that one there instead.
void JoinVariants(Program& program);
