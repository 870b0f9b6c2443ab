// The DSP-1's commands as arithmetic, in the chip's own number formats.
//
// An angle is 16 bits to the turn, a fraction is a word over 32768, and a Dsp1Float is a fraction
// times a power of two. Results are truncated where the chip truncates them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

inline constexpr uint8_t kDsp1Parameter = 0x02, kDsp1Project = 0x06, kDsp1Raster = 0x0A,
                         kDsp1Nothing = 0x80;

using Dsp1Inputs = std::array<int16_t, 7>;
using Dsp1Outputs = std::array<int16_t, 4>;

struct Dsp1Float {
  int16_t coefficient, exponent;
};

// The camera that the parameter command sets up for projection and raster lines.
struct Dsp1HleState {
  int16_t azimuth_sin, azimuth_cos, zenith_sin, zenith_cos;
  std::array<int16_t, 3> normal, ground;
  Dsp1Float screen;
  int16_t screen_distance;
  Dsp1Float plane;
  int16_t vertical_offset;
  Dsp1Float secant;
  uint8_t valid, spare;
};
static_assert(sizeof(Dsp1HleState) == 38);

struct Dsp1Shape {
  uint8_t inputs, outputs;  // In words.
};

// Nothing for a command that is not implemented.
std::optional<Dsp1Shape> dsp1_hle_command_shape(uint8_t command);
// False for such a command, for parameters out of range, and where a camera is needed but unset.
bool dsp1_hle_execute_state(Dsp1HleState& state, uint8_t command, const Dsp1Inputs& in,
                            Dsp1Outputs& out);
// DSP cycles from the last parameter to the first result. `camera` is the last parameter command's.
uint32_t dsp1_hle_busy_cycles(uint8_t command, const Dsp1Inputs& in, const Dsp1Inputs& camera);

int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);
