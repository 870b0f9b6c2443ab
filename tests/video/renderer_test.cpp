/*
 * Checks where the picture lands in a window, and the blurred colours that fill the borders beside
 * it.
 */
#include "video/renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "video/border_blur.h"

namespace {

TEST(Viewport, FitsThePictureByTheRules) {
  const ViewportRules tv;
  const ViewportRules square{.pixel_aspect = SnesDisplayAspect_GetPixelAspect(1)};
  const ViewportRules stretch{.ignore_aspect_ratio = true};
  const ViewportRules whole{.integer_scaling = true};
  const struct {
    const char* what;
    const ViewportRules& rules;
    int drawable_width, drawable_height;
    // With the default rules 256 by 224 is shown at 4:3, so 1080 lines give 1440 columns and (1920
    // - 1440) / 2 = 240 on each side. Whole multiples round down: 1080 / 224 gives 4, so 896 lines
    // and 1194.67 columns, rounded to 1195. Below one multiple the picture is fitted as usual. An
    // empty drawable still gives a 1 by 1 viewport.
    Viewport expected;
  } kCases[] = {
      {"pillar-boxed", tv, 1920, 1080, {240, 0, 1440, 1080}},
      {"letter-boxed", square, 512, 1000, {0, 276, 512, 448}},
      {"a bar thinner than a pixel is covered", tv, 1444, 1080, {0, 0, 1444, 1080}},
      {"a wider bar stays", tv, 1448, 1080, {4, 0, 1440, 1080}},
      {"stretched", stretch, 1000, 300, {0, 0, 1000, 300}},
      {"no drawable", tv, 0, 0, {0, 0, 1, 1}},
      {"whole multiple", whole, 1920, 1080, {362, 92, 1195, 896}},
      {"whole multiple whose width rounds down", whole, 1920, 448, {661, 0, 597, 448}},
      {"too small for a whole multiple", whole, 400, 112, {125, 0, 149, 112}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ComputeViewport(256, 224, c.drawable_width, c.drawable_height, c.rules), c.expected)
        << c.what;
  }
}

TEST(Viewport, IntegerScalingWorksInsideWhatTheGameChose) {
  const ViewportRules rules{.pixel_aspect = {1, 1},
                            .integer_scaling = true,
                            .hook = [](int, int, int, int, Viewport* viewport) {
                              *viewport = {100, 0, 600, 500};
                              return 0.0;
                            }};
  // The hook's 600 by 500 area holds the picture twice, though the drawable has room for four
  // times. Centred in that area, x is 100 + (600 - 512) / 2 = 144 and y is (500 - 448) / 2 = 26.
  EXPECT_EQ(ComputeViewport(256, 224, 1920, 1080, rules), (Viewport{144, 26, 512, 448}));
}

TEST(BorderBlur, DarkensAndSoftensAnEdge) {
  // Red 201 on the left, black on the right: 201 x 0.55 = 110.55, and 3/4 and 1/4 at the edge.
  std::vector<uint32_t> pixels(256 * 224);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 256 < 128 ? 201 << 16 : 0;
  // 1024 is the length of a row in bytes, 256 pixels of four.
  const BorderBlur cells = BlurForBorders({pixels.data(), 1024, 256, 224});
  EXPECT_EQ(cells[0], 0xFF000000 | 110 << 16);
  // Cells 7 and 8 lie on either side of the edge; 82.9 and 27.6 are cut, not rounded.
  EXPECT_EQ(cells[7], 0xFF000000 | 82 << 16);
  EXPECT_EQ(cells[8], 0xFF000000 | 27 << 16);
  EXPECT_EQ(cells.back(), 0xFF000000);

  LargeBorderBlur large;
  EnlargeBorderBlur(cells, large);
  EXPECT_EQ(large[0], cells[0]);
  EXPECT_EQ(large[63], 0xFF000000 | 58 << 16);  // 7/16 of the way from cell 7 to cell 8
}

}  // namespace
