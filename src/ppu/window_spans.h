// Windows as runs of columns: where on a line a layer is drawn, margins included.
#pragma once

#include <array>
#include <cstdint>

#include "ppu/ppu.h"

// Run i covers columns edges[i] to edges[i + 1] - 1.
struct WindowSpans {
  std::array<int16_t, 8> edges;
  uint8_t count;
  uint8_t masked;  // Bit i: run i is inside the window.

  bool is_masked(int run) const { return masked >> run & 1; }
};

// One open run over every column that a layer may draw. BG3, which games keep for text and frames,
// and the layers in the clamp mask stay out of the margins.
inline WindowSpans OpenRun(const Ppu& ppu, int layer, int left, int right) {
  if (layer == kLayerBg3 || (layer < kLayerObj && (ppu.layer_clamp_mask >> layer & 1)))
    left = right = 0;
  return {{static_cast<int16_t>(-left), static_cast<int16_t>(kPpuPictureWidth + right)}, 1, 0};
}

// The runs of a layer whose windows are off.
inline void PpuWindows_Clear(WindowSpans* out, const Ppu* ppu, int layer, int /*line*/) {
  *out = OpenRun(*ppu, layer, ppu->left_margin, ppu->right_margin);
}

// The runs that the layer's windows cut, with margins of `left` and `right` columns. A window that
// touches the picture's border reaches on to the end of the margin.
void PpuWindows_CalcWithExtra(WindowSpans* out, const Ppu* ppu, int layer, int line, int left,
                              int right);

// TM or TS, less the layers hidden for debugging.
inline unsigned PpuEnabledLayers(const Ppu& ppu, int screen) {
  return (screen == kMainScreen ? ppu.regs.tm : ppu.regs.ts) & g_snes_ppu_dbg_layer_mask;
}

// Calls `visit(x0, x1)` for each run of columns [x0, x1) in which a layer shows on a screen.
template <typename Visitor>
void ForEachVisibleRun(const Ppu& ppu, int layer, int screen, int line, Visitor visit) {
  if (!(PpuEnabledLayers(ppu, screen) >> layer & 1)) return;
  WindowSpans spans;
  if (ppu.regs.windowed_layers(screen) >> layer & 1)
    PpuWindows_CalcWithExtra(&spans, &ppu, layer, line, ppu.left_margin, ppu.right_margin);
  else
    PpuWindows_Clear(&spans, &ppu, layer, line);
  for (int run = 0; run < spans.count; ++run)
    if (!spans.is_masked(run)) visit(int{spans.edges[run]}, int{spans.edges[run + 1]});
}

// Whether a layer's windows mask a column that is, or is not, between the edges of each of the two.
bool PpuWindowsMask(const PpuRegisters& regs, int layer, bool in_window1, bool in_window2);

// Whether a CGWSEL region (see PpuRegisters::clip_region) takes in a column.
constexpr bool RegionCovers(int region, bool in_colour_window) {
  return region >> (in_colour_window ? 1 : 0) & 1;
}
