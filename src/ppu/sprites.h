// The sprite unit: which sprites a line has, the console's limits on them, and their pixels.
//
// The limits are charged only for what touches the console's own 256 columns, so sprites in the
// widescreen margins never push one out of the picture.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

// Fills the object line for `line` (from 1), and raises the range-over and time-over flags.
void ppu_evaluateSprites(Ppu* ppu, int line);
// Raises the same flags without drawing; all that a line job needs.
void ppu_evaluateSpriteFlags(Ppu* ppu, int line);

// Moves the object line into the main or sub line wherever sprites show on that screen: replacing
// what is there when `copy` is set, else by depth.
void PpuDrawSprites(Ppu* ppu, int line, int screen, bool copy);

// Once per field, notes which sprites are moving sideways in small steps. Called for every line.
void PpuUpdateWidescreenOamHistory(Ppu* ppu, int line);
