#version 330 core
uniform sampler2D texture1;
// Picks texels by integer arithmetic, where interpolation could slip by one at a boundary.
uniform bool exactNearest;
uniform ivec4 nearestViewport;
in vec2 coordinate;
out vec4 result;

void main() {
  if (!exactNearest) {
    result = texture(texture1, coordinate);
    return;
  }
  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;
  p.y = nearestViewport.w - 1 - p.y;
  ivec2 size = textureSize(texture1, 0);
  ivec2 texel = (2 * p + 1) * size / (2 * nearestViewport.zw);
  result = texelFetch(texture1, clamp(texel, ivec2(0), size - 1), 0);
}
