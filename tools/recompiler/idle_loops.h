// Finds the short loops in which the guest may be doing nothing but wait, for the interpreter's
// fast-forward. That checks at run time that a pass has really changed nothing; what it has to take
// on trust from here is each pass's cost, or else the complete list of what a pass can write.
#pragma once

#include <vector>

#include "execution/program/program_tables.h"
#include "recompiler/program.h"

struct IdleLoops {
  std::vector<IdleLoopEntry> entries;
  std::vector<IdleLoopStep> steps;
};

IdleLoops FindIdleLoops(const Program& program);

// Whether the branch closes a loop that only looks at memory, so that once it has gone round only
// an interrupt can end it.
bool ClosesPollingLoop(const Image& image, const Instruction& branch);
