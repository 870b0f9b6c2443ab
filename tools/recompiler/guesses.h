// Telling code from data where the instructions do not say. A wrong guess costs size or speed only:
// a routine runs only when the guest gets to its address with its widths.
#pragma once

#include <vector>

#include "recompiler/decoder.h"

// False when the first few instructions run into one that no game has on its ordinary path.
bool LooksLikeCode(const Image& image, Location at);

// Where JMP (table,X) or JSR (table,X) can go, if the table is in ROM.
std::vector<Location> JumpTableTargets(const Image& image, const Instruction& jump);
