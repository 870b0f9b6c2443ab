/*
 * Shrinks a picture to a coarse grid of dimmed colours and enlarges such a grid smoothly.
 * BlurForBorders() averages the picture per cell, then mixes each cell with its neighbours and
 * darkens it. EnlargeBorderBlur() takes that result and interpolates between cell centres, first
 * across and then down. Channels are split and joined through the same table of shifts, and the
 * alpha of the input is ignored.
 */
#include "video/border_blur.h"

#include <algorithm>

namespace {

constexpr uint32_t kOpaque = 0xFF000000;
constexpr int kChannelShifts[] = {16, 8, 0};
constexpr double kBrightness = 0.55;

using Colour = std::array<double, 3>;

int Channel(uint32_t pixel, int channel) { return (pixel >> kChannelShifts[channel]) & 0xFF; }

// Every other row and column is plenty for a blur this coarse.
Colour AverageCell(const PictureView& picture, int row, int column) {
  // Each cell ends where the next begins, so rounding leaves no gaps: with 224 rows, the first
  // cells cover 0 to 17 and 18 to 36.
  const int top = picture.height * row / kBlurRows;
  const int bottom = picture.height * (row + 1) / kBlurRows;
  const int left = picture.width * column / kBlurColumns;
  const int right = picture.width * (column + 1) / kBlurColumns;
  std::array<uint64_t, 3> sum{};
  int samples = 0;
  for (int y = top; y < bottom; y += 2) {
    for (int x = left; x < right; x += 2, ++samples)
      for (int c = 0; c < 3; ++c) sum[c] += Channel(picture.row(y)[x], c);
  }
  Colour mean{};
  // A picture with fewer rows or columns than the grid leaves some cells without samples; they
  // stay black instead of dividing by zero.
  for (int c = 0; c < 3 && samples > 0; ++c) mean[c] = static_cast<double>(sum[c]) / samples;
  return mean;
}

// The two cells around an output position, and the share of the second.
struct Between {
  int first;
  int second;
  double share;
};

Between Locate(int position, int output_size, int cells) {
  // Works from pixel centres to cell centres. With 16 cells over 128 pixels, position 4 gives
  // 0.0625: cell 0 with a share of 0.0625 for cell 1. Positions outside the outermost centres are
  // clamped, so the edge colour continues.
  const double exact = std::clamp((position + 0.5) * cells / output_size - 0.5, 0.0, cells - 1.0);
  const int first = static_cast<int>(exact);
  // At the last cell both indexes are the same, which keeps the second inside the grid.
  return {first, std::min(first + 1, cells - 1), exact - first};
}

double Mix(double a, double b, double share) { return a + (b - a) * share; }

}  // namespace

BorderBlur BlurForBorders(const PictureView& picture) {
  Colour cells[kBlurRows][kBlurColumns];
  for (int row = 0; row < kBlurRows; ++row) {
    for (int column = 0; column < kBlurColumns; ++column)
      cells[row][column] = AverageCell(picture, row, column);
  }

  BorderBlur blur;
  for (int row = 0; row < kBlurRows; ++row) {
    for (int column = 0; column < kBlurColumns; ++column) {
      Colour sum{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Neighbours beyond the edge are replaced by the edge cell, so the weights still add up
          // to 16 and the rim does not darken.
          const Colour& cell = cells[std::clamp(row + dy, 0, kBlurRows - 1)]
                                    [std::clamp(column + dx, 0, kBlurColumns - 1)];
          const int weight = (dy == 0 ? 2 : 1) * (dx == 0 ? 2 : 1);  // 16 in all
          for (int c = 0; c < 3; ++c) sum[c] += cell[c] * weight;
        }
      }
      uint32_t pixel = kOpaque;
      // Pure white gives 255 * 0.55 = 140, so a channel cannot spill into the next one.
      for (int c = 0; c < 3; ++c)
        pixel |= static_cast<uint32_t>(sum[c] * kBrightness / 16) << kChannelShifts[c];
      blur[row * kBlurColumns + column] = pixel;
    }
  }
  return blur;
}

void EnlargeBorderBlur(const BorderBlur& cells, LargeBorderBlur& out) {
  for (int y = 0; y < kLargeBlurHeight; ++y) {
    const Between rows = Locate(y, kLargeBlurHeight, kBlurRows);
    for (int x = 0; x < kLargeBlurWidth; ++x) {
      const Between columns = Locate(x, kLargeBlurWidth, kBlurColumns);
      const auto across = [&](int row, int c) {
        return Mix(Channel(cells[row * kBlurColumns + columns.first], c),
                   Channel(cells[row * kBlurColumns + columns.second], c), columns.share);
      };
      uint32_t pixel = kOpaque;
      for (int c = 0; c < 3; ++c) {
        const double value = Mix(across(rows.first, c), across(rows.second, c), rows.share);
        // Adding 0.5 rounds to the nearest value. A mix never exceeds its inputs, so the most is
        // 255.5, which still becomes 255.
        pixel |= static_cast<uint32_t>(value + 0.5) << kChannelShifts[c];
      }
      out[y * kLargeBlurWidth + x] = pixel;
    }
  }
}
