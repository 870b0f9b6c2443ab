/*
 * Turns a frame into arrays ready for upload: pixels, tags and palettes by line, and a transform
 * for each output row. Fill() comes first, since FillCpuPlanes() reads the transforms it leaves
 * and works out texel positions from them at each column edge. Both go through HdDraw::RasterRow()
 * to find which line an output row shows, so a row's transform and its coordinates belong to the
 * same line.
 */
#include "video/hd_staging.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kFractionOne = 0x10000;
// Bit 16, just above the 16-bit fraction, so that both share one integer.
constexpr int32_t kAxisStandsStill = 0x10000;

bool IsAffine(const SnesHdLine& line) {
  return line.kind == SnesHdLineKind::kAffine || line.kind == SnesHdLineKind::kMode7;
}

// Interpolating between column edges stays within 32 bits only for such steps and scales.
bool SuitsCoordinatePlane(const SnesHdLine& line, uint32_t scale) {
  const auto small = [&](int axis) {
    return std::abs(line.affine[2 + axis]) + std::abs(line.affine[6 + axis]) < 65536;
  };
  // Lines of kMode7 pass whatever their steps are; kAffine lines must pass on both axes.
  return scale <= kHdMaxScale && IsAffine(line) &&
         (line.kind == SnesHdLineKind::kMode7 || (small(0) && small(1)));
}

HdLineMetadata Describe(const HdDraw& draw, const SnesHdLine& line,
                        std::span<const int> picture_layers, std::span<const int> tilemap_layers) {
  HdLineMetadata data{
      .kind = static_cast<int32_t>(line.kind),
      .picture_layer =
          line.kind == SnesHdLineKind::kNative ? 0 : picture_layers[line.picture_index],
      .m7sel = line.transform_flags,
      .brightness = line.brightness,
      .fixed_transform = line.fixed_transform,
      .picture_left = line.picture_left,
      .left_margin = line.left_margin,
      .right_end = line.right_end,
      .fixed_colour = line.fixed_colour,
      .cgwsel = line.cgwsel,
      .cgadsub = line.cgadsub,
      .use_coordinate_plane = SuitsCoordinatePlane(line, draw.scale),
      .tilemap_x = line.object_x,
      .tilemap_y = line.object_y,
      .mode7_options = line.mode7_options,
  };
  // object_index counts from one and 0 means none: 3 reads objects[2], and a layer 0 is stored as
  // 1. Without a tilemap the three fields stay 0.
  if (line.object_index != 0) {
    const SnesHdObject& tilemap = *draw.frame.objects[line.object_index - 1];
    data.tilemap_layer_plus_one = tilemap_layers[line.object_index - 1] + 1;
    data.tilemap_width = tilemap.width;
    data.tilemap_height = tilemap.height;
  }
  return data;
}

const uint32_t* RowOf(HdPlane plane, size_t y, const uint32_t* own) {
  return plane.pixels ? plane.pixels + y * (plane.pitch / sizeof(uint32_t)) : own;
}

// A position that only rounding errors keep from a texel's edge is on it.
double Canonical(double texels) {
  const double nearest = std::floor(texels + 0.5);
  // The tolerance is 2^-29 of a texel up to 2^20 texels and grows with the position beyond that,
  // as the spacing of doubles does.
  const double tolerance = std::max(0x1p20, std::abs(texels)) * 0x1p-49;
  return std::abs(texels - nearest) <= tolerance ? nearest : texels;
}

}  // namespace

bool HdDraw::HasAffineLines() const { return std::ranges::any_of(lines(), IsAffine); }

uint32_t HdDraw::RasterRow(uint32_t row) const {
  // Finds the raster row under the centre of the output pixel, then adds the sample within it.
  // With 224 lines, scale 8, sampling 2 and height 896, row 1 gives 1 * 4 * 224 / 896 = 1, hence
  // raster row 3. A height below `sampling` would divide by zero.
  const uint64_t centre =
      uint64_t{row / sampling * 2 + 1} * (scale / sampling) * frame.lines / (height / sampling * 2);
  return static_cast<uint32_t>(centre) * sampling + row % sampling;
}

void HdStaging::Fill(const HdDraw& draw, std::span<const int> picture_layers,
                     std::span<const int> tilemap_layers) {
  const size_t width = draw.frame.width, lines = draw.frame.lines;
  native.resize(width * lines);
  overlay.resize(width * lines);
  objects.resize(width * lines);
  palettes.resize(lines);
  metadata.resize(lines);
  for (size_t y = 0; y < lines; ++y) {
    const SnesHdLine& line = draw.lines()[y];
    std::copy_n(RowOf(draw.native, y, line.pixels.data()), width, &native[y * width]);
    std::copy_n(RowOf(draw.overlay, y, line.overlay.data()), width, &overlay[y * width]);
    for (size_t x = 0; x < width; ++x) {
      objects[y * width + x] = {line.tags[x], line.object_colours[x], line.window_bits[x],
                                line.native_only[x]};
    }
    palettes[y] = line.cgram;
    metadata[y] = Describe(draw, line, picture_layers, tilemap_layers);
  }

  transforms.resize(draw.height);
  for (uint32_t row = 0; row < draw.height; ++row) {
    const uint32_t position = draw.RasterRow(row);
    const double within_line = static_cast<double>(position % draw.scale) / draw.scale;
    if (!SnesHdFrameTransform(&draw.frame, position / draw.scale, within_line,
                              transforms[row].data()))
      transforms[row] = {};
  }
}

void HdStaging::FillCpuPlanes(const HdDraw& draw) {
  // One more than the pixels, as each pixel lies between two edges.
  const int edges = draw.frame.width + 1;
  float_transforms.resize(draw.height);
  coordinates.resize(size_t{draw.height} * edges);
  auto texel = coordinates.begin();
  for (uint32_t row = 0; row < draw.height; ++row) {
    const std::array<double, 4>& transform = transforms[row];
    std::ranges::copy(transform, float_transforms[row].begin());
    const int left = draw.lines()[draw.RasterRow(row) / draw.scale].picture_left;
    for (int x = left; x < left + edges; ++x, ++texel) {
      for (const int axis : {0, 1}) {
        const double step = transform[2 + axis];
        // u = 640, du = 64 and x = 3 give 832 / 256 = 3.25, stored as 3 and 0x4000. Without the
        // snapping, a position of -1e-20 would get the fraction 0x10000, which is the flag bit.
        const double position = Canonical((transform[axis] + x * step) / 256);
        const double whole = std::floor(position);
        (*texel)[axis] = static_cast<int32_t>(whole);
        (*texel)[2 + axis] = static_cast<int32_t>((position - whole) * kFractionOne) |
                             (step == 0 ? kAxisStandsStill : 0);
      }
    }
  }
}
