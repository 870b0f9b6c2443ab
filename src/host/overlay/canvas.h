// Software drawing for the overlays: rectangles, an 8 x 8 font, and scaled copies.
//
// Pixels are 0xAARRGGBB. Every write is clipped to the canvas; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "video/renderer.h"

// Pixels to draw on, owned by someone else.
struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  size_t pitch = static_cast<size_t>(width) * sizeof(uint32_t);

  explicit operator bool() const { return pixels && width > 0 && height > 0; }
  operator PictureView() const { return {pixels, pitch, width, height}; }
  uint32_t* row(int y) const { return pixels + y * (pitch / sizeof(uint32_t)); }
};

// Sizes `storage` for a picture and returns it as a canvas.
Canvas CanvasOver(std::vector<uint32_t>& storage, int width, int height);

struct Rect {
  int x, y, w, h;
};

constexpr int kGlyphSize = 8;
constexpr uint32_t kOpaque = 0xFF000000;

void snes_ovl_fill_rect(const Canvas& canvas, Rect rect, uint32_t colour);
void snes_ovl_stroke_rect(const Canvas& canvas, Rect rect, uint32_t colour);

// The menus' text, in capitals: anything outside ' '..'Z' is drawn as '?'.
void snes_ovl_draw_text(const Canvas& canvas, int x, int y, std::string_view text, uint32_t colour,
                        int scale = 1);

// Text in the whole font, ' '..'~'.
void snes_ovl_draw_ascii(const Canvas& canvas, int x, int y, std::string_view text, uint32_t colour,
                         int scale);

// A round 19 x 19 pad button with a letter in it.
void snes_ovl_draw_button(const Canvas& canvas, int x, int y, char letter, uint32_t colour);

// Scales `source` into `rect` by nearest neighbour, blending by its alpha.
void snes_ovl_blit_panel_rect(const Canvas& canvas, const PictureView& source, Rect rect);

// The same onto a layer that is itself translucent: the alphas accumulate.
void snes_ovl_blit_layer_rect(const Canvas& layer, const PictureView& source, Rect rect);

// Blends `source` in as large as fits, keeping its shape, centred.
void snes_ovl_blit_panel(const Canvas& canvas, const PictureView& source);

// Scales `source` into `rect`, ignoring its alpha: the result is opaque.
void snes_ovl_copy_rect(const Canvas& canvas, const PictureView& source, Rect rect);

// Scales `source` onto the whole canvas, unchanged.
void snes_ovl_upscale_frame(const Canvas& canvas, const PictureView& source);
