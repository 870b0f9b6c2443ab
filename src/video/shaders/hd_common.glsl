// Goes in front of every fragment program of high-resolution mode 7.

uniform isampler2D metadata;      // For each line, an HdLineMetadata.
uniform usampler2D affine_plane;  // For each output row: u, v, du, dv, in 1/256 texels.
uniform ivec2 requested = ivec2(1);  // The frame's size times the scale.
uniform ivec2 output_size = ivec2(1);
uniform int scale = 1;
uniform int sampling = 1;

// In the coordinate plane, beside an axis's 16-bit fraction: its step is 0.
const int kStandsStill = 0x10000;

ivec4 LineData(int line, int texel) { return texelFetch(metadata, ivec2(texel, line), 0); }

// The point of the full raster that an output pixel samples: the centre of what it covers.
ivec2 RasterPosition(ivec2 pixel) {
  uvec2 centre = uvec2(pixel / sampling * 2 + 1) * uvec2(requested / sampling) /
                 uvec2(output_size / sampling * 2);
  return ivec2(centre) * sampling + pixel % sampling;
}

#ifdef HD_FP64
dvec2 RowDoubles(int row, int texel) {
  uvec4 halves = texelFetch(affine_plane, ivec2(texel, row), 0);
  return dvec2(packDouble2x32(halves.xy), packDouble2x32(halves.zw));
}

// The texture position at screen column x. One that only rounding errors keep from a texel's edge
// is on it.
dvec2 ExactPosition(int row, double x) {
  dvec2 position = (RowDoubles(row, 0) + x * RowDoubles(row, 1)) / 256.0lf;
  dvec2 nearest = floor(position + 0.5lf);
  dvec2 tolerance = max(abs(position), 1048576.0lf) / 562949953421312.0lf;  // 2^49
  return mix(position, nearest, lessThanEqual(abs(position - nearest), tolerance));
}
#endif
