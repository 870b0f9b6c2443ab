// The console for the fuzz targets, run as the player runs it, and cartridges made from their
// input.
#pragma once

#include <cstdint>

#include "fuzz/fuzzing.h"

// Frees the previous machine first. False when the image is refused.
[[nodiscard]] bool BootImage(ByteSpan image);

// Random bytes seldom make a header that is believed or a store that hits a register. So this takes
// from the input a board, changes to its header, and a list of register accesses, which it
// assembles into a program. The rest of the input fills the ROM, to be run by whichever processor
// gets there.
[[nodiscard]] bool BootFuzzedCartridge(FuzzedDataProvider& input);

// Runs, draws and plays that many frames, in widescreen and with HD mode 7.
void PlayFrames(int count, uint32_t buttons = 0);

// Empty when the machine cannot be saved as it stands, or has crashed into registers or vectors.
ByteArray TakeSnapshot();
