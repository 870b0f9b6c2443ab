// What every presenter has in common: the table through which the host drives it, and the
// arithmetic that places a picture in a window.
//
// For each picture the host calls begin_draw(), fills the surface it gets, and calls end_draw().
// The two always come in pairs, also when begin_draw() had no surface to give. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

struct RendererFuncs {
  // False when the presenter cannot be used on this window.
  bool (*init)(SDL_Window* window);
  void (*destroy)();
  // The drawable's size in pixels; 0 x 0 when it cannot be had.
  void (*get_output_size)(int* width, int* height);
  // Hands out a write-only ARGB8888 surface and its pitch in bytes. *pixels is null on failure.
  void (*begin_draw)(int width, int height, uint32_t** pixels, int* pitch);
  // Shows what was written since begin_draw().
  void (*end_draw)();
  // Applies the swap interval and the filter again after a setting changed.
  void (*reconfigure)();
};

inline constexpr int kUnknownSwapInterval = -2;

// ARGB8888 pixels that somebody else owns.
struct PictureView {
  const uint32_t* pixels = nullptr;
  size_t pitch = 0;  // bytes from one row to the next
  int width = 0;
  int height = 0;

  explicit operator bool() const { return pixels && width > 0 && height > 0; }
  const uint32_t* row(int y) const { return pixels + static_cast<size_t>(y) * (pitch / 4); }
};

// A rectangle of the drawable, from its top-left corner.
struct Viewport {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// A game's say in where its picture goes: it may rewrite *viewport. The result is ignored.
using ViewportHook = double (*)(int source_width, int source_height, int drawable_width,
                                int drawable_height, Viewport* viewport);

// The width of one picture pixel over its height.
struct PixelAspect {
  int numerator = 7;
  int denominator = 6;
};

// The pixel shape of a DisplayAspect setting: 0 "4:3", 1 "8:7", 2 "1:1"; anything else as 0.
PixelAspect SnesDisplayAspect_GetPixelAspect(int display_aspect);

struct ViewportRules {
  PixelAspect pixel_aspect;
  bool ignore_aspect_ratio = false;
  bool integer_scaling = false;
  ViewportHook hook = nullptr;
};

// The rules that the settings ask for, with a game's hook.
ViewportRules ConfiguredViewportRules(ViewportHook hook);

// Where a picture of `width` x `height` logical pixels (a hi-res picture counts half its columns)
// goes in the drawable: fitted and centred, offered to the hook, then cut to a whole multiple.
Viewport ComputeViewport(int width, int height, int drawable_width, int drawable_height,
                         const ViewportRules& rules);
