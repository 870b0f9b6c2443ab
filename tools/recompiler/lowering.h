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

// Routines hold copies of one code: those of one entry under several widths mostly meet again once
// the code sets widths of its own, as a function does that pointers lead to under each widths that
// the jumps through them have, and a tail that several functions jump into, or the middle of a
// function that a call leads into, is read by each. Where the code of a place is the same in a
// routine as in one before it, and goes on only to such places, or to places of its own that the
// one before it goes on to in it, the routine goes on in that one there instead; one of its own
// entry first. Also sets `first_holders`, where routines go on without code of their own.
void JoinCopies(Program& program);
