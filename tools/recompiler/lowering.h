// From one routine's graph to its C++ function, in the form that execution/compiled/compiled.h
// describes.
#pragma once

#include <set>
#include <string>

#include "recompiler/program.h"

struct LoweredRoutine {
  std::string text;
  std::set<Location> callees;  // The routines that it enters by name.
  bool has_hook = false;
};
using LoweredProgram = std::map<Location, LoweredRoutine>;

LoweredRoutine Lower(const Program& program, const Routine& routine);
