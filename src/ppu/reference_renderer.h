// The reference renderer: a line drawn pixel by pixel, straight from the registers and memories.
//
// It draws every mode, and takes the lines that the span renderer leaves: modes 4-6, mode 7 with
// EXTBG or direct colour, and pseudo-hires. Sprites come from the object line, which must be ready.
// Its margins know nothing of the shadow or the layer clamp, and its windows end at the picture's
// border.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

// Draws line 1-240: the main screen into the output surface and, when the line is hires and a
// hires surface is bound, the sub screen into that.
void ppu_draw_whole_line_legacy(Ppu* ppu, int line);

struct ResolvedPixel {
  int layer;        // A PpuLayer.
  uint16_t colour;  // BGR555.
};
// The front pixel of the main or sub screen in modes 0-6, among `layers` (one bit each).
ResolvedPixel ppu_resolve_pixel(const Ppu* ppu, int x, int line, int screen, unsigned layers);

// Whether a layer's windows mask column `x`.
bool ppu_window_contains(const Ppu* ppu, int layer, int x);

// The mode-7 texels of columns [x0, x1) of the current row, under the mosaic of layer 0 or 1.
void ppu_mode7_row(const Ppu* ppu, int x0, int x1, int mosaic_layer, uint8_t* out);

// An 8-bit colour value taken as BBGGGRRR; the tile's palette number adds a bit to each component.
constexpr uint16_t DirectColour(int value, int palette) {
  const int red = (value & 7) << 2 | (palette & 1) << 1;
  const int green = (value >> 3 & 7) << 2 | (palette & 2);
  const int blue = (value >> 6) << 3 | (palette & 4);
  return static_cast<uint16_t>(red | green << 5 | blue << 10);
}
