// Files written frame by frame, for comparing runs outside the program.
//
// --framedump writes work RAM and its CRC-32 for the frames from KORVANE_FRAMEDUMP_START to _END;
// KORVANE_FRAMEDUMP_PIXELS=1 adds the picture, and _VIDEO=1 beside it the PPU's memory and
// registers. A file that cannot be written is skipped: a dump never stops the program.
#pragma once

#include <cstdint>
#include <string>

#include "video/renderer.h"

struct Ppu;

void FrameDump_Init(const std::string& folder);

// For each presented picture. Both do nothing unless the dump was started.
void FrameDump_Present(uint32_t frame, const PictureView& picture);
void FrameDump_Ppu(uint32_t frame, const Ppu* ppu);

// For each picture that comes straight from the PPU. Writes what the KORVANE_FRAME_BMP switches ask
// for: one file, or a numbered series in a folder.
void FrameDump_Bmp(const PictureView& picture);
