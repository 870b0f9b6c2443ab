// Averages each block of samples x samples, with rounding.
uniform sampler2D plane;
uniform int samples = 1;
out vec4 result;

void main() {
  ivec2 corner = ivec2(gl_FragCoord.xy) * samples;
  ivec3 sum = ivec3(0);
  for (int y = 0; y < samples; ++y)
    for (int x = 0; x < samples; ++x)
      sum += ivec3(round(255.0 * texelFetch(plane, corner + ivec2(x, y), 0).rgb));
  int count = samples * samples;
  result = vec4(vec3((sum + count / 2) / count) / 255.0, 1.0);
}
