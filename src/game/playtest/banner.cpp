/*
 * Draws a framed "MARK n" box straight into a 32-bit picture, with a small built-in font. It
 * paints an ink rectangle, a smaller paper one inside it, and then the glyph dots, each over the
 * last. The pixels change in place, so a picture without the box must be taken before the call.
 */
#include "game/playtest/banner.h"

#include <algorithm>
#include <string>

namespace playtest {
namespace {

constexpr uint32_t kInk = 0xFFD400, kPaper = 0x101010;
// The height is seven glyph rows at double size plus padding above and below: 14 + 10 = 24.
constexpr int kTop = 6, kHeight = 24, kBorder = 2, kPadding = 5;
constexpr int kGlyphColumns = 5, kGlyphRows = 7, kScale = 2, kAdvance = 12;

constexpr std::string_view kLetters = " MARK0123456789";
// In the order of kLetters, which the assertion below cannot check beyond the count. Each byte is
// a row, with bit 4 as the leftmost column.
constexpr uint8_t kGlyphs[][kGlyphRows] = {
    {},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
static_assert(std::size(kGlyphs) == kLetters.size());

}  // namespace

// Even ten digits fit the narrowest picture.
void DrawMarkBanner(uint32_t* pixels, int width, ptrdiff_t stride, uint32_t ordinal) {
  const auto fill = [&](int left, int top, int columns, int rows, uint32_t colour) {
    for (int y = top; y < top + rows; ++y) std::fill_n(pixels + y * stride + left, columns, colour);
  };
  const std::string text = "MARK " + std::to_string(ordinal);
  // "MARK 7" takes 6 * 12 + 10 = 82 pixels, so in a picture 256 wide the box starts at 87.
  const int box_width = static_cast<int>(text.size()) * kAdvance + 2 * kPadding;
  const int box_left = (width - box_width) / 2;
  fill(box_left, kTop, box_width, kHeight, kInk);
  fill(box_left + kBorder, kTop + kBorder, box_width - 2 * kBorder, kHeight - 2 * kBorder, kPaper);

  int left = box_left + kPadding;
  for (const char letter : text) {
    // The text holds only letters of the table, so the search succeeds.
    const auto& glyph = kGlyphs[kLetters.find(letter)];
    for (int row = 0; row < kGlyphRows; ++row)
      for (int column = 0; column < kGlyphColumns; ++column)
        if (glyph[row] >> (kGlyphColumns - 1 - column) & 1)
          fill(left + column * kScale, kTop + kPadding + row * kScale, kScale, kScale, kInk);
    left += kAdvance;
  }
}

}  // namespace playtest
