/*
 * Works out where a picture goes, without keeping anything between calls. ComputeViewport scales
 * the width by the pixel aspect, fits the result to the drawable, lets the hook change the
 * rectangle and last applies whole multiples. That order means that integer scaling works inside
 * the area the hook chose, and centres there.
 */
#include "video/renderer.h"

#include <algorithm>
#include <iterator>

#include "host/config/config.h"

namespace {

int Rounded(double value) { return static_cast<int>(value + 0.5); }

// A bar thinner than one picture pixel looks like a mistake, so the picture covers it.
int SnapToEdge(int size, int drawable_size, int picture_pixels) {
  // Rounded up: 224 rows on 1080 pixels give 5, so a fitted height of 1076 becomes 1080.
  const int one_pixel = (drawable_size + picture_pixels - 1) / picture_pixels;
  return drawable_size - size <= one_pixel ? drawable_size : size;
}

Viewport CentredIn(const Viewport& area, int w, int h) {
  return {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

Viewport FitAspect(const Viewport& drawable, int width, double shown_width, int height) {
  // For 256 x 224 at 7:6 the shown width is 298.67; on 1920 x 1080 the height decides, with scale
  // 4.82, giving 1440 x 1080 at x = 240.
  const double scale = std::min(drawable.w / shown_width, static_cast<double>(drawable.h) / height);
  return CentredIn(drawable, SnapToEdge(Rounded(shown_width * scale), drawable.w, width),
                   SnapToEdge(Rounded(height * scale), drawable.h, height));
}

Viewport FitWholeMultiple(const Viewport& area, double shown_width, int height) {
  // The area's width is itself a rounded one, so each factor is judged by its rounded width too.
  int factor = area.h / height;
  while (factor > 0 && Rounded(shown_width * factor) > area.w) --factor;
  // In an area of 1440 x 1080 that picture gets factor 4, so 1195 x 896. An area too small for
  // factor 1 gets a fractional fit instead.
  const double scale =
      factor > 0 ? factor : std::min(area.w / shown_width, static_cast<double>(area.h) / height);
  return CentredIn(area, Rounded(shown_width * scale), Rounded(height * scale));
}

}  // namespace

PixelAspect SnesDisplayAspect_GetPixelAspect(int display_aspect) {
  constexpr PixelAspect kAspects[] = {{7, 6}, {1, 1}, {7, 8}};
  const bool known = display_aspect >= 0 && display_aspect < std::ssize(kAspects);
  return kAspects[known ? display_aspect : 0];
}

ViewportRules ConfiguredViewportRules(ViewportHook hook) {
  return {SnesDisplayAspect_GetPixelAspect(static_cast<int>(g_config.display_aspect)),
          g_config.ignore_aspect_ratio, g_config.integer_scaling, hook};
}

Viewport ComputeViewport(int width, int height, int drawable_width, int drawable_height,
                         const ViewportRules& rules) {
  const bool has_picture = width > 0 && height > 0;
  const double shown_width =
      static_cast<double>(width) * rules.pixel_aspect.numerator / rules.pixel_aspect.denominator;

  // At least 1 x 1, even for an empty drawable; the hook still gets the sizes as passed in.
  Viewport viewport{0, 0, std::max(drawable_width, 1), std::max(drawable_height, 1)};
  if (has_picture && drawable_width > 0 && drawable_height > 0 && !rules.ignore_aspect_ratio)
    viewport = FitAspect(viewport, width, shown_width, height);
  if (rules.hook) rules.hook(width, height, drawable_width, drawable_height, &viewport);
  if (has_picture && rules.integer_scaling && viewport.w > 0 && viewport.h > 0)
    viewport = FitWholeMultiple(viewport, shown_width, height);
  return viewport;
}
