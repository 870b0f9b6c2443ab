// Finds the guest's code: from the vectors and from what coverage saw, through branches, jumps,
// calls and jump tables, following the register widths through REP, SEP, PHP, PLP and callees.
#pragma once

#include "recompiler/coverage.h"
#include "recompiler/program.h"

// The program refers to `image` and `sites`.
Program Discover(const Image& image, const Sites& sites, const Coverage& coverage);
