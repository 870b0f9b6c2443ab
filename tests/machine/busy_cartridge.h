// A cartridge that keeps every part of the console at work, and whose work RAM depends on the exact
// timing of all of them: NMI, H and V IRQ, WAI, DMA, HDMA, the ALU, the pads and the sound unit.
#pragma once

#include "support/test_cartridge.h"

// Where it keeps its results in work RAM.
inline constexpr uint32_t kNmiCount = 0x10;
inline constexpr uint32_t kIrqCount = 0x12;
inline constexpr uint32_t kIrqLine = 0x14;

// The backdrop is red, and green as well from two frames after B is pressed. HDMA dims it from
// line 101 down. The sound unit plays noise.
TestCartridge BusyCartridge(TestBoard board = {});
