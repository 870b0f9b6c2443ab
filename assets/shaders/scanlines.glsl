#pragma parameter DEPTH "How dark the gaps between lines are" 0.45 0.0 1.0 0.05
#pragma parameter LINES "Lines in the picture" 224.0 100.0 480.0 1.0
#include "sharp.inc"

#ifdef FRAGMENT
uniform float DEPTH;
uniform float LINES;  // Not TextureSize.y, which high-resolution mode 7 multiplies.

void main() {
  const float kPi = 3.14159265;
  // The wave's mean over the height of this pixel, so that it does not beat with the display's.
  float reach = kPi * min(LINES / OutputSize.y, 1.0);
  float gap = 0.5 + 0.5 * cos(2.0 * kPi * LINES * coordinate.y - reach) * sin(reach) / reach;
  vec3 colour = SharpSample();
  // A bright beam is wider than a dim one.
  vec3 shade = 1.0 - DEPTH * gap * (1.0 - 0.4 * colour);
  result = vec4(colour * shade * (1.0 + 0.25 * DEPTH), 1.0);
}
#endif
