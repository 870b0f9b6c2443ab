// An HD frame laid out as the texels that the programs in shaders/hd_*.glsl read. No OpenGL here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ppu/hd_frame.h"
#include "video/hd_gpu.h"

inline constexpr uint32_t kHdMaxScale = 64;

// One draw of a frame. The scale and the size already include the sampling.
struct HdDraw {
  const SnesHdFrame& frame;
  uint32_t scale, sampling;
  uint32_t width, height;
  HdPlane native, overlay;

  std::span<const SnesHdLine> lines() const { return {frame.line_records.get(), frame.lines}; }
  // Whether some line is mapped by SnesHdFrameTransform().
  bool HasAffineLines() const;
  // The row of the full raster that an output row samples.
  uint32_t RasterRow(uint32_t row) const;
};

// Six texels of four integers.
struct HdLineMetadata {
  int32_t kind, picture_layer, m7sel, brightness;
  std::array<int32_t, 6> fixed_transform;
  int32_t picture_left, left_margin;
  int32_t right_end, fixed_colour, cgwsel, cgadsub;
  int32_t tilemap_layer_plus_one, tilemap_width, tilemap_height, use_coordinate_plane;
  int32_t tilemap_x, tilemap_y, mode7_options, unused;
};
static_assert(sizeof(HdLineMetadata) == 96);

// The buffers are kept from frame to frame.
struct HdStaging {
  // For each pixel.
  std::vector<uint32_t> native, overlay;
  std::vector<std::array<uint16_t, 4>> objects;
  // For each line.
  std::vector<std::array<uint16_t, 256>> palettes;
  std::vector<HdLineMetadata> metadata;
  // For each output row: u, v, du, dv.
  std::vector<std::array<double, 4>> transforms;

  // What a driver without double precision gets instead of working from `transforms`.
  std::vector<std::array<float, 8>> float_transforms;
  std::vector<std::array<int32_t, 4>> coordinates;  // For each column edge of each output row.

  // The spans say which array layer holds each of the frame's pictures and tilemaps.
  void Fill(const HdDraw& draw, std::span<const int> picture_layers,
            std::span<const int> tilemap_layers);
  void FillCpuPlanes(const HdDraw& draw);
};
