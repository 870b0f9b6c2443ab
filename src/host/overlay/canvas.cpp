/*
 * Draws on 32-bit pixel canvases by reducing every operation to two clipped primitives. Text,
 * discs and outlines are built from filled rectangles, so snes_ovl_fill_rect() does their
 * clipping. The picture copies all go through Scale(), which clips and steps through the source,
 * while a small function from the caller decides how a source pixel and a canvas pixel combine.
 */
#include "host/overlay/canvas.h"

#include <algorithm>

#include "host/overlay/font.h"
#include "host/overlay/theme.h"

namespace {

// The part of `rect` that lies on the canvas; its sides may be negative.
Rect Clip(const Canvas& canvas, Rect rect) {
  // A rect 10 wide at x = -4 comes out at x = 0 and 6 wide; at x = -20 its width becomes -10,
  // which the callers treat as nothing to draw.
  const int x = std::max(rect.x, 0), y = std::max(rect.y, 0);
  return {x, y, std::min(rect.x + rect.w, canvas.width) - x,
          std::min(rect.y + rect.h, canvas.height) - y};
}

// `code` indexes the font unchecked, so callers must first replace anything outside ' '..'~'.
void DrawGlyph(const Canvas& canvas, int x, int y, char code, uint32_t colour, int scale) {
  const uint8_t* glyph = FONT8X8[code - ' '];
  for (int row = 0; row < kGlyphSize; ++row) {
    for (int column = 0; column < kGlyphSize; ++column) {
      // Bit 0 is the leftmost pixel of a row.
      if (glyph[row] >> column & 1)
        snes_ovl_fill_rect(canvas, {x + column * scale, y + row * scale, scale, scale}, colour);
    }
  }
}

char Capital(char code) {
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 'a' + 'A');
  return code >= ' ' && code <= 'Z' ? code : '?';
}

void FillDisc(const Canvas& canvas, int centre_x, int centre_y, int radius, uint32_t colour) {
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) {
      if (x * x + y * y <= radius * radius)
        snes_ovl_fill_rect(canvas, {centre_x + x, centre_y + y, 1, 1}, colour);
    }
  }
}

// Nearest-neighbour scaling; each canvas pixel becomes combine(source pixel, canvas pixel).
template <typename Combine>
void Scale(const Canvas& canvas, const PictureView& source, Rect rect, Combine combine) {
  if (!canvas || !source) return;
  const Rect visible = Clip(canvas, rect);
  // This also keeps zero and negative rect sizes away from the divisions below, since their
  // visible part is never positive.
  if (visible.w < 1 || visible.h < 1) return;
  // Column x takes source column source.width * (x - rect.x) / rect.w: a quotient and a
  // remainder, stepped along the row.
  const int first = source.width * (visible.x - rect.x);
  // A source 5 wide in a rect 3 wide has step 1 and remainder 2, so the columns read are 0, 1 and
  // 3.
  const int step = source.width / rect.w, step_remainder = source.width % rect.w;
  for (int y = visible.y; y < visible.y + visible.h; ++y) {
    const uint32_t* from = source.row(source.height * (y - rect.y) / rect.h);
    uint32_t* to = canvas.row(y) + visible.x;
    // With the left side clipped away, the row starts at the source column of its first visible
    // pixel, not at column 0.
    int column = first / rect.w, remainder = first % rect.w;
    for (int i = 0; i < visible.w; ++i) {
      to[i] = combine(from[column], to[i]);
      column += step;
      remainder += step_remainder;
      // Both remainders are below rect.w, so their sum is below twice that and one subtraction is
      // enough.
      if (remainder >= rect.w) {
        remainder -= rect.w;
        ++column;
      }
    }
  }
}

// The colour channels of `over` laid on `under`.
uint32_t MixColours(uint32_t over, uint32_t under) {
  const uint32_t alpha = over >> 24;
  uint32_t mixed = 0;
  // Each channel is a weighted mean: 200 over 100 at alpha 51 gives (200 * 51 + 100 * 204) / 255 =
  // 120. The top byte stays 0 for the caller to fill.
  for (int shift : {0, 8, 16})
    mixed |= ((over >> shift & 0xFF) * alpha + (under >> shift & 0xFF) * (255 - alpha)) / 255
             << shift;
  return mixed;
}

}  // namespace

Canvas CanvasOver(std::vector<uint32_t>& storage, int width, int height) {
  // Old pixels survive when the size stays the same, so a caller that needs a blank canvas must
  // clear it. A later call that makes the storage grow can leave earlier canvases pointing at
  // freed memory.
  storage.resize(static_cast<size_t>(width) * height);
  return {storage.data(), width, height};
}

void snes_ovl_fill_rect(const Canvas& canvas, Rect rect, uint32_t colour) {
  const Rect visible = Clip(canvas, rect);
  // The height needs no test, because the loop does not run when it is below 1.
  if (visible.w < 1) return;
  for (int y = visible.y; y < visible.y + visible.h; ++y)
    std::fill_n(canvas.row(y) + visible.x, visible.w, colour);
}

void snes_ovl_stroke_rect(const Canvas& canvas, Rect rect, uint32_t colour) {
  const auto [x, y, w, h] = rect;
  // The corners are painted twice, which does no harm because a fill replaces pixels and does not
  // blend.
  for (Rect side : {Rect{x, y, w, 1}, {x, y + h - 1, w, 1}, {x, y, 1, h}, {x + w - 1, y, 1, h}})
    snes_ovl_fill_rect(canvas, side, colour);
}

void snes_ovl_draw_text(const Canvas& canvas, int x, int y, std::string_view text, uint32_t colour,
                        int scale) {
  for (char code : text) {
    DrawGlyph(canvas, x, y, Capital(code), colour, scale);
    x += kGlyphSize * scale;
  }
}

void snes_ovl_draw_ascii(const Canvas& canvas, int x, int y, std::string_view text, uint32_t colour,
                         int scale) {
  for (char code : text) {
    // The bytes of a non-ASCII UTF-8 character fall outside this range whether char is signed or
    // not, so each one becomes a '?' of its own.
    DrawGlyph(canvas, x, y, code >= ' ' && code <= '~' ? code : '?', colour, scale);
    x += kGlyphSize * scale;
  }
}

void snes_ovl_draw_button(const Canvas& canvas, int x, int y, char letter, uint32_t colour) {
  // Radius 9 around the centre pixel spans 19 pixels, and the disc of radius 8 on top leaves a
  // ring of `colour` showing.
  FillDisc(canvas, x + 9, y + 9, 9, colour);
  FillDisc(canvas, x + 9, y + 9, 8, theme::kBand);
  DrawGlyph(canvas, x + 5, y + 5, Capital(letter), colour, 1);
}

void snes_ovl_blit_panel_rect(const Canvas& canvas, const PictureView& source, Rect rect) {
  Scale(canvas, source, rect, [](uint32_t over, uint32_t under) {
    // From kOpaque upwards the alpha is 255, so the pixel can be taken as it is without mixing.
    if (over >= kOpaque) return over;
    return over >> 24 == 0 ? under : kOpaque | MixColours(over, under);
  });
}

void snes_ovl_blit_layer_rect(const Canvas& layer, const PictureView& source, Rect rect) {
  Scale(layer, source, rect, [](uint32_t over, uint32_t under) {
    // Half over half gives more than half: 128 + 128 * 127 / 255 = 191. On a layer that starts at
    // 0, the colours come out multiplied by their alpha: 200 at alpha 128 is stored as 100.
    const uint32_t alpha = (over >> 24) + (under >> 24) * (255 - (over >> 24)) / 255;
    return alpha << 24 | MixColours(over, under);
  });
}

void snes_ovl_blit_panel(const Canvas& canvas, const PictureView& source) {
  if (!canvas || !source) return;
  // The width is limited by the canvas or by what its height allows: a 400 x 300 source on a 1000
  // x 600 canvas becomes 800 x 600.
  const int w = std::min(canvas.width, canvas.height * source.width / source.height);
  const int h = source.height * w / source.width;
  snes_ovl_blit_panel_rect(canvas, source, {(canvas.width - w) / 2, (canvas.height - h) / 2, w, h});
}

void snes_ovl_copy_rect(const Canvas& canvas, const PictureView& source, Rect rect) {
  Scale(canvas, source, rect, [](uint32_t pixel, uint32_t) { return pixel | kOpaque; });
}

void snes_ovl_upscale_frame(const Canvas& canvas, const PictureView& source) {
  Scale(canvas, source, {0, 0, canvas.width, canvas.height},
        [](uint32_t pixel, uint32_t) { return pixel; });
}
