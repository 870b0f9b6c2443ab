// Which sprite the sprite unit is working on at a given moment. While the beam draws, the unit owns
// the OAM address, and a read of $2138 sees its sprite in place of the one that was asked for.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

// The sprite in use at master clock `hclock` of a visible line.
int ppu_objAtBeam(const Ppu* ppu, int hclock, int line);

// The sprite in tile-fetch slot 0-69 of `line`, or `previous` when the line has none.
uint8_t ppu_objTimeIndex(const Ppu* ppu, int line, int slot, uint8_t previous);
