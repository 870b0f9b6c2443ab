// The coordinate plane: for each output row, the texel and 16-bit fraction at every column's edge.
out ivec4 result;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  int line = RasterPosition(ivec2(0, pixel.y)).y / scale;
  dvec2 position = ExactPosition(pixel.y, double(LineData(line, 2).z + pixel.x));
  dvec2 whole = floor(position);
  ivec2 still = ivec2(equal(RowDoubles(pixel.y, 1), dvec2(0))) * kStandsStill;
  result = ivec4(ivec2(whole), ivec2((position - whole) * 65536.0lf) | still);
}
