// The span renderer's layers: the backgrounds of modes 0-3 and 7, merged with the sprites into a
// line of z-entries for the composer.
//
// A layer is drawn run by run (window_spans.h) and, within a run, a character row at a time.
// Unlike the reference renderer it has no direct colour: lines that need it are not sent here.
#pragma once

#include "ppu/ppu.h"

// Draws over the main or sub line, which must hold the backdrop. The object line must be ready.
void PpuDrawBackgrounds(Ppu* ppu, int line, int screen);
