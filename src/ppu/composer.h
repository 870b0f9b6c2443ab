// The span renderer's last step: the main and sub lines, through colour math and brightness, to
// pixels. Each run of the colour window is composed eight columns at a time.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

// Draws the layers of `line` and composes them, margins included. `picture` points at picture
// column 0 of the output row; the object line must be ready.
void PpuDrawSpanLine(Ppu* ppu, int line, uint32_t* picture);
