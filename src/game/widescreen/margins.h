// Rebuilds the margins of a field picture from the game's map data.
//
// VRAM holds only the tiles around the console's screen, so the rest must be worked out from where
// the camera is. That is trusted only once it has been proven: forty tiles of the screen itself,
// worked out the same way, must be what the game put into VRAM, two frames running.
#pragma once

#include <array>
#include <cstdint>

#include "game/widescreen/world_map.h"
#include "ppu/ppu.h"

// What was decided for one frame.
struct Margins {
  int side = 0;          // Columns opened on each side; 0 when the margins stay black.
  bool rebuilt = false;  // From the map. Mode 7 opens them too, but fills them by itself.
  int primary = 0;       // The layer with the main map: 0 for BG1, 1 for BG2.
  bool second = false;   // BG2 scrolls a map of its own, which has been proven as well.
  bool fold = false;     // BG2 is a repeating pattern.
  int brightness = 0;
  std::array<Point, 2> cameras;  // By layer.
  std::array<uint16_t, 2> hofs{}, vofs{};
  std::array<uint8_t, 2> bgsc{};
};

// Before a frame is drawn.
void CloseMargins(Ppu* ppu);
// Once its first line has been drawn, whose registers tell the scene. Draws that line again if it
// opens the margins.
Margins DecideMargins(Ppu* ppu, bool battle);
// For a frame without margins: the next one with them must prove itself anew.
void ForgetMargins();

// The tilemap entry that VRAM has at a position on the screen.
uint16_t EntryOnScreen(const Ppu& ppu, const Margins& margins, int layer, Point screen);
// The entry that the map has at a position in the world.
uint16_t EntryInWorld(int layer, Point position);
