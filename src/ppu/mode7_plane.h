// The span renderer's mode-7 plane, without EXTBG or direct colour.
#pragma once

#include "ppu/ppu.h"

// The plane is the first thing on its line: it replaces the backdrop in the main or sub line.
void PpuDrawMode7Plane(Ppu* ppu, int line, int screen);
