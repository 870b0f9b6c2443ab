/*
 * Draws one line column by column, from registers, VRAM, CGRAM and the object line, which must
 * already hold this line's sprites. The entry point sets up the output rows, latches the row's
 * starting point in mode 7, and then fills with black, draws mode 7 or draws tiles. Both drawing
 * paths share DrawColumns, which settles windows and colour math once per run of columns and calls
 * back for the front pixel of a screen. DrawPixel then blends the two screens and writes the
 * result.
 */
#include "ppu/reference_renderer.h"

#include <algorithm>

#include "ppu/mode7.h"
#include "ppu/output.h"
#include "ppu/tiles.h"
#include "ppu/window_spans.h"
#include "ppu/z_entry.h"

namespace {

constexpr uint16_t kBlack = 0;

// Applies `change(a, b)` to each pair of 5-bit components.
template <typename Change>
uint16_t CombineComponents(uint16_t a, uint16_t b, Change change) {
  int result = 0;
  // Components are handled apart so that no carry or borrow reaches a neighbour. `change` must
  // return 0-31, or its result would spill into the next component.
  for (const int shift : {0, 5, 10}) result |= change(a >> shift & 31, b >> shift & 31) << shift;
  return static_cast<uint16_t>(result);
}

// The rows that one line is drawn into, and its columns.
class LineOutput {
 public:
  // Besides finding the rows, this marks the line and the frame as hires when the sub screen gets
  // a row of its own. The pointers are moved on by `picture_left` so that column 0 is the
  // picture's left edge and margin columns are negative.
  LineOutput(Ppu& ppu, int line)
      : begin(-ppu.left_margin),
        end(kPpuPictureWidth + ppu.right_margin),
        main_(SurfaceRow(ppu.pixels, ppu.pitch, line) + ppu.picture_left) {
    const int mode = ppu.regs.mode();
    if (ppu.hires_pixels && (mode == 5 || mode == 6 || (ppu.regs.setini & kSetIniPseudoHires))) {
      sub_ = SurfaceRow(ppu.hires_pixels, ppu.hires_pitch, line) + ppu.picture_left;
      ppu.hires_lines[line % kPpuMaxLine] = 1;
      ppu.hires_frame = true;
    }
    // Brightness is folded into a table once per line, so each pixel needs just three lookups.
    for (uint32_t component = 0; component < levels_.size(); ++component)
      levels_[component] = ExpandTo8Bits(Dim(component, ppu.regs.brightness()));
  }

  bool hires() const { return sub_ != nullptr; }

  void Put(int x, uint16_t main, uint16_t sub) const {
    main_[x] = Pixel(main);
    if (sub_) sub_[x] = Pixel(sub);
  }

  const int begin, end;

 private:
  uint32_t Pixel(uint16_t colour) const {
    return levels_[colour & 31] << 16 | levels_[colour >> 5 & 31] << 8 | levels_[colour >> 10 & 31];
  }

  uint32_t* main_;
  uint32_t* sub_ = nullptr;
  std::array<uint32_t, 32> levels_;
};

// The layers that are enabled on a screen and not masked at column `x`, one bit each.
unsigned VisibleLayers(const Ppu& ppu, int screen, int x) {
  unsigned masked = 0;
  for (int layer = 0; layer <= kLayerObj; ++layer)
    masked |= ppu_window_contains(&ppu, layer, x) << layer;
  // A window removes a layer only where the screen's own mask register selects it. If the windows
  // cover BG1 and sprites (0x11) but only BG1 is selected (0x01), sprites stay visible.
  return PpuEnabledLayers(ppu, screen) & ~(masked & ppu.regs.windowed_layers(screen));
}

// What the colour window decides for a column.
struct MathRules {
  MathRules(const Ppu& ppu, int x) {
    const bool inside = ppu_window_contains(&ppu, kLayerColourWindow, x);
    clipped = RegionCovers(ppu.regs.clip_region(), inside);
    const bool allowed = !RegionCovers(ppu.regs.no_math_region(), inside);
    // The mask also strips the halve and subtract bits. Bit 6 is therefore clear, and a front
    // pixel of kLayerObjNoMath can never select math.
    layers = allowed ? ppu.regs.cgadsub & kCgAdSubLayers : 0;
    may_halve = !clipped;  // A pixel clipped to black is never halved.
  }

  bool clipped;
  unsigned layers;  // Those that take part in colour math.
  bool may_halve;
};

// Draws one column; `resolve(screen)` gives the front pixel of a screen.
template <typename Resolve>
void DrawPixel(const PpuRegisters& regs, const LineOutput& output, const MathRules& rules, int x,
               Resolve resolve) {
  const ResolvedPixel main = resolve(kMainScreen);
  const bool math = rules.layers >> main.layer & 1;
  const bool math_with_sub = math && (regs.cgwsel & kCgwSelSubScreen);
  // The sub screen is resolved only when math or a hires row will use it; otherwise the empty
  // pixel is never read.
  const ResolvedPixel sub = math_with_sub || output.hires() ? resolve(kSubScreen) : ResolvedPixel{};

  // Clipping blackens the colour but keeps the layer, so math can still add the sub screen or the
  // fixed colour to black.
  uint16_t colour = rules.clipped ? kBlack : main.colour;
  if (math) {
    // Where the sub screen shows only its backdrop, the fixed colour steps in and the result is
    // not halved.
    const bool sub_missing = math_with_sub && sub.layer == kLayerBackdrop;
    const uint16_t operand = math_with_sub && !sub_missing ? sub.colour : regs.fixed_colour;
    const bool halve = (regs.cgadsub & kCgAdSubHalve) && rules.may_halve && !sub_missing;
    colour = CombineComponents(colour, operand, [&](int a, int b) {
      const int result = regs.cgadsub & kCgAdSubSubtract ? a - b : a + b;
      // Halving comes before clamping: 20 + 16 gives 18 when halved and 31 when not. A negative
      // difference ends at 0.
      return std::clamp(halve ? result / 2 : result, 0, 31);
    });
  }
  // The sub column is written as resolved, without colour math.
  output.Put(x, colour, sub.colour);
}

// The first column after `x` at which a window could open or close.
int NextWindowEdge(const PpuRegisters& regs, int x, int end) {
  // Right edges are inclusive, so a window closes one column after them: one spanning 40-80 breaks
  // runs at 40 and 81. Adding 0 makes the left edges ints like the others, as the braced list
  // needs a single type.
  for (const int edge : {regs.wh[0] + 0, regs.wh[1] + 1, regs.wh[2] + 0, regs.wh[3] + 1})
    if (edge > x) end = std::min(end, edge);
  return end;
}

// Draws every column; `resolve(x, screen, layers)` gives the front pixel among the visible layers.
template <typename Resolve>
void DrawColumns(const Ppu& ppu, const LineOutput& output, Resolve resolve) {
  for (int x = output.begin; x < output.end;) {
    const MathRules rules(ppu, x);
    const unsigned layers[] = {VisibleLayers(ppu, kMainScreen, x),
                               VisibleLayers(ppu, kSubScreen, x)};
    // No window changes inside a run, so the rules and layer masks from its first column hold for
    // all of it. The edge found is always beyond `x`, so the outer loop moves on.
    for (const int run_end = NextWindowEdge(ppu.regs, x, output.end); x < run_end; ++x) {
      DrawPixel(ppu.regs, output, rules, x,
                [&](int screen) { return resolve(x, screen, layers[screen]); });
    }
  }
}

void DrawTiledLine(const Ppu& ppu, int line, const LineOutput& output) {
  DrawColumns(ppu, output, [&](int x, int screen, unsigned layers) {
    return ppu_resolve_pixel(&ppu, x, line, screen, layers);
  });
}

// EXTBG shows the plane a second time as BG2, with each texel's top bit as its priority.
ResolvedPixel ResolveMode7(const Ppu& ppu, unsigned layers, uint8_t bg1, uint8_t bg2, int x) {
  // The largest z entry is the one in front, and texels of colour 0 never compete.
  uint16_t z = kZBackdrop;
  if ((layers >> kLayerBg1 & 1) && bg1 != 0) z = kZMode7 + bg1;
  // A BG2 texel of 0x85 is colour 5 at depth 9, and 0x05 is the same colour at depth 1. 0x80 has
  // only the priority bit and is transparent.
  if ((layers >> kLayerBg2 & 1) && (bg2 & 0x7F) != 0)
    z = std::max(z, ZEntry(bg2 & 0x80 ? 9 : 1, kLayerBg2, bg2 & 0x7F));
  if (layers >> kLayerObj & 1) z = std::max(z, ppu.object_line[x]);

  // Direct colour applies to BG1 alone; BG2 and sprites still go through CGRAM.
  const bool direct = ZLayer(z) == kLayerBg1 && (ppu.regs.cgwsel & kCgwSelDirectColour);
  return {ZLayer(z), direct ? DirectColour(bg1, 0) : ppu.memory.cgram[ZColourIndex(z)]};
}

void DrawMode7Line(const Ppu& ppu, const LineOutput& output) {
  const PpuRegisters& regs = ppu.regs;
  // Index 0 is column `output.begin`. BG2 starts out as zeros so that it is transparent when EXTBG
  // is off, even if its layer is enabled.
  std::array<uint8_t, kPpuPictureWidth + 2 * kPpuMaxMargin> bg1, bg2{};
  ppu_mode7_row(&ppu, output.begin, output.end, kLayerBg1, bg1.data());
  if (regs.setini & kSetIniExtBg) {
    // Both layers read the same plane, so their texels differ only when mosaic is on for just one
    // of them.
    if (regs.mosaic_on(kLayerBg1) == regs.mosaic_on(kLayerBg2))
      std::copy_n(bg1.begin(), output.end - output.begin, bg2.begin());
    else
      ppu_mode7_row(&ppu, output.begin, output.end, kLayerBg2, bg2.data());
  }

  DrawColumns(ppu, output, [&](int x, int, unsigned layers) {
    return ResolveMode7(ppu, layers, bg1[x - output.begin], bg2[x - output.begin], x);
  });
}

}  // namespace

bool ppu_window_contains(const Ppu* ppu, int layer, int x) {
  const auto& wh = ppu->regs.wh;
  // Both edges belong to the window, and one whose left edge exceeds its right contains nothing.
  return PpuWindowsMask(ppu->regs, layer, wh[0] <= x && x <= wh[1], wh[2] <= x && x <= wh[3]);
}

void ppu_mode7_row(const Ppu* ppu, int x0, int x1, int mosaic_layer, uint8_t* out) {
  // The starting point comes from the latch, which must have been set for this row beforehand.
  const Mode7Point row_start{ppu->latch.mode7_row_x, ppu->latch.mode7_row_y};
  const int size = ppu->regs.mosaic_on(mosaic_layer) ? ppu->regs.mosaic_size() : 1;
  for (int x = x0; x < x1; ++x)
    out[x - x0] = Mode7Texel(*ppu, Mode7Column(ppu->regs, row_start, MosaicBlock(x, size)));
}

void ppu_draw_whole_line_legacy(Ppu* ppu, int line) {
  const PpuRegisters& regs = ppu->regs;
  const LineOutput output(*ppu, line);
  if (regs.mode() == 7) {
    // There is a single starting point per row, so BG1's mosaic bit picks the line for BG2 as
    // well; BG2's own bit affects only columns.
    const int y = regs.mosaic_on(kLayerBg1) ? MosaicLine(*ppu, line) : line;
    const Mode7Point row_start = Mode7RowStart(regs, y);
    ppu->latch.mode7_row_x = row_start.x;
    ppu->latch.mode7_row_y = row_start.y;
  }

  // Blanking is tested after the mode 7 latch is set, so the latch follows the line even when only
  // black is drawn.
  if (regs.forced_blank()) {
    for (int x = output.begin; x < output.end; ++x) output.Put(x, kBlack, kBlack);
  } else if (regs.mode() == 7) {
    DrawMode7Line(*ppu, output);
  } else {
    DrawTiledLine(*ppu, line, output);
  }
}
