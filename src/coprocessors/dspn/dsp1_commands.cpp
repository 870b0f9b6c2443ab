/*
 * Carries out the DSP-1's commands in 16-bit fixed point: a code is looked up in one table, which
 * gives the number of inputs and outputs, the usual busy time and the function to run. Parameter
 * turns a camera description into the shared state, and Project and Raster read that state, so
 * they fail until a Parameter has succeeded. The other commands ignore the state and work from
 * their inputs alone. A false result means an unknown code or values that the command does not
 * handle. Busy times are asked for separately, and for Parameter and Project they can depend on
 * the inputs.
 */
#include "coprocessors/dspn/dsp1_commands.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using State = Dsp1HleState;
using In = const Dsp1Inputs&;
using Out = Dsp1Outputs&;

// Wraps and does not saturate: 0x8000 becomes -32768.
constexpr int16_t Word(int64_t value) { return static_cast<int16_t>(value); }
// Product of two fractions with 15 bits, rounded down: 0x4000 times 0x4000 is 0x2000. -32768 times
// itself wraps back to -32768.
constexpr int16_t Mul(int a, int b) { return Word(Word(a) * Word(b) >> 15); }
// A factor of just under one, not a half: 0x4000 becomes 0x3FFF, while -0x4000 stays as it is
// because the shift rounds down.
constexpr int16_t Half(int x) { return Mul(x, 0x7FFF); }
constexpr Dsp1Float Float(int64_t coefficient, int exponent) {
  return {Word(coefficient), Word(exponent)};
}

// Half a turn is 0x8000. The step wraps to 16 bits, so callers may add 0x4000 to get a cosine
// without checking the range.
int TableSine(int step) {
  const double sine = std::sin(Word(step) * std::numbers::pi / 32768) * 32768;
  return static_cast<int>(std::clamp(sine, -32768.0, 32767.0));
}

// The distance from an angle to the table step below it, in radians as a fraction.
int PastStep(int angle) { return (angle & 0xFF) * 102944 >> 15; }

Dsp1Float Normalise(int16_t value) {
  // Flips the bits of a negative value, so the loop finds the first bit that differs from the
  // sign. 0x1000 becomes 0x4000 with exponent -2; 0 and -1 stop at the limit of 15.
  const int magnitude = value ^ value >> 15;
  int shift = 0;
  while (shift < 15 && !(magnitude << shift & 0x4000)) ++shift;
  return Float(value << shift, -shift);
}

struct Shifted {
  int16_t coefficient;
  int shift;
};

// The coefficient is value x 2^shift / 2^15, with its top bit at bit 14: 0x10000 gives 0x4000 and
// a shift of 13.
Shifted NormaliseDouble(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const auto magnitude = static_cast<uint32_t>(value ^ value >> 31);
  int shift = 0;
  while (shift < 30 && !(magnitude << shift & 1u << 29)) ++shift;
  // With a shift of exactly 4, the coefficient's low four bits are cleared.
  return {Word((bits << shift >> 15) - (shift == 4 ? bits >> 11 & 15 : 0)), shift};
}

int16_t Truncate(int16_t coefficient, int exponent) {
  // Any positive exponent saturates, however small the coefficient, so callers should pass a
  // normalised one. Zero stays zero.
  if (exponent > 0) return Word(32767 * ((coefficient > 0) - (coefficient < 0)));
  return Word(exponent > -16 ? coefficient >> -exponent : 0);
}

// value x 2^exponent as a fraction, saturated.
int16_t Scale(int16_t value, int exponent) {
  // Normalising first makes the overflow test exact: 0x1000 with exponent 1 gives 0x2000, and with
  // exponent 3 it saturates at 32767.
  const Dsp1Float normal = Normalise(value);
  return Truncate(normal.coefficient, exponent + normal.exponent);
}

int16_t ScaleDown(int value, int places) {
  // Zero places still goes through Half, so a positive value loses one.
  return places == 0 ? Half(value) : Word(places < 16 ? value >> places : 0);
}

Dsp1Float inverse(int16_t coefficient, int exponent) {
  if (coefficient == 0) return {0x7FFF, 0x2F};
  int m = std::min(std::abs(coefficient), 0x7FFF);
  for (; m < 0x4000; m *= 2) --exponent;
  // The reciprocal of a half is 2, which a coefficient cannot hold exactly on the positive side:
  // it is 0x7FFF with exponent 1, against -0x4000 with exponent 2.
  if (m == 0x4000)
    return coefficient > 0 ? Float(0x7FFF, 1 - exponent) : Float(-0x4000, 2 - exponent);

  // The first guess ignores the low seven bits; two Newton steps against the full value then
  // refine it. For 0x6000 (0.75) the guess 21845 becomes 21846, which with exponent 1 is 1.3333.
  const int coarse = m & ~0x7F;
  int guess = std::min((coarse / 2 + 0x20000000) / coarse, 0x7FFF);
  for (int newton_step = 0; newton_step < 2; ++newton_step)
    guess = Word(2 * (guess + (-(guess * (guess * m >> 15)) >> 15)));
  return Float(coefficient < 0 ? -guess : guess, 1 - exponent);
}

// The root of n / 64 as a fraction: node 64 is 32767 and node 16 is 16383.
int16_t distance_node(int n) {
  // Exact: a double's square root cannot round up to the next integer at this size.
  return Word(static_cast<int>(std::sqrt(static_cast<double>(n * int64_t{1'073'676'293} >> 6))));
}

// Unsigned, because three squares can add up to 3 x 2^30, more than a signed 32-bit value holds.
uint32_t Square(int16_t x) { return static_cast<uint32_t>(x * x); }
uint32_t SquaredLength(In in) { return Square(in[0]) + Square(in[1]) + Square(in[2]); }

bool Multiply(State&, In in, Out out) {
  out[0] = Mul(in[0], in[1]);
  return true;
}

bool MultiplyOdd(State&, In in, Out out) {
  out[0] = Word(Mul(in[0], in[1]) | 1);
  return true;
}

bool Triangle(State&, In in, Out out) {
  out[0] = Mul(in[1], dsp1_sin(in[0]));
  out[1] = Mul(in[1], dsp1_cos(in[0]));
  return true;
}

bool Rotate(State&, In in, Out out) {
  const int16_t sine = dsp1_sin(in[0]), cosine = dsp1_cos(in[0]);
  out[0] = Word(Mul(in[1], cosine) + Mul(in[2], sine));
  out[1] = Word(Mul(in[2], cosine) - Mul(in[1], sine));
  return true;
}

bool Radius(State&, In in, Out out) {
  // Doubling gives the sum 31 bits of fraction, and the low word goes out first: a single 0x4000
  // yields 0x20000000, so 0 and 0x2000.
  const uint32_t doubled = 2 * SquaredLength(in);
  out[0] = Word(doubled);
  out[1] = Word(doubled >> 16);
  return true;
}

bool Range(State&, In in, Out out) {
  // A negative difference wraps, and Word restores its sign after the shift: with just the last
  // input at 0x4000 the result is -0x2000.
  out[0] = Word((SquaredLength(in) - Square(in[3])) >> 15);
  return true;
}

bool Reciprocal(State&, In in, Out out) {
  const Dsp1Float result = inverse(in[0], in[1]);
  out[0] = result.coefficient;
  out[1] = result.exponent;
  return true;
}

bool Distance(State&, In in, Out out) {
  out[0] = 0;
  const uint32_t squared = SquaredLength(in);
  if (squared == 0) return true;
  auto [r, shift] = NormaliseDouble(static_cast<int32_t>(squared));
  // An odd shift is made even by halving the value, since the root of 2^shift is taken at the end
  // as shift / 2.
  if (shift & 1) r = Word(r >> 1);
  const int node = r >> 9;
  // Interpolation works between nodes 16 and 63; anything else is refused, with 0 left in the
  // output.
  if (node < 16 || node > 63) return false;
  const int below = distance_node(node), step = distance_node(node + 1) - below;
  out[0] = Word((below - (r & 0x200 ? step : 0) + ((r & 0x1FF) * step >> 9)) >> shift / 2);
  return true;
}

// In: the base point, the view and screen distances, azimuth and zenith.
bool Parameter(State& state, In in, Out out) {
  // Cleared first, so a refused camera also disables the previous one.
  state.valid = 0;
  // 0x3800 is 78.75 degrees. The limit keeps the zenith's cosine well away from 0, as its
  // reciprocal is needed below.
  if (in[6] > 0x3800 || in[6] < -0x3800) return false;
  const int16_t sa = state.azimuth_sin = dsp1_sin(in[5]), ca = state.azimuth_cos = dsp1_cos(in[5]);
  const int16_t sz = state.zenith_sin = dsp1_sin(in[6]), cz = state.zenith_cos = dsp1_cos(in[6]);
  state.normal = {Mul(sz, -sa), Mul(sz, ca), Half(cz)};
  std::array<int16_t, 3> centre;
  for (size_t axis = 0; axis < 3; ++axis) {
    // From the base point the view distance leads along the normal to the centre, and the screen
    // distance leads back from there to the point that Project measures from.
    centre[axis] = Word(in[axis] + Mul(state.normal[axis], in[3]));
    state.ground[axis] = Word(centre[axis] - Mul(in[4], state.normal[axis]));
  }
  state.screen_distance = in[4];
  state.screen = Normalise(in[4]);
  state.plane = Normalise(centre[2]);
  state.secant = inverse(cz, 0);
  state.vertical_offset = Mul(in[4], cz);
  // Set once every field that Project and Raster read is in place. What follows just computes this
  // command's outputs.
  state.valid = 1;

  // The centre's height divided by the zenith's cosine: the length of the sight line down to the
  // ground. It saturates when too long, and its sine part then gives the ground point in the last
  // two outputs.
  const int16_t sight = Scale(Mul(state.secant.coefficient, state.plane.coefficient),
                              state.plane.exponent + state.secant.exponent);
  const int16_t along_ground = Mul(sight, sz);
  const Dsp1Float cosecant = inverse(sz, 0), offset = Normalise(state.vertical_offset);
  // The second output is the line where Raster's divisor, sine x line + vertical offset, reaches
  // 0. At a zenith of 0 there is none, and a positive offset saturates the output to -32767.
  const Dsp1Float horizon = Normalise(Mul(offset.coefficient, cosecant.coefficient));
  out = {
      0,
      Truncate(Word(-horizon.coefficient), cosecant.exponent + offset.exponent + horizon.exponent),
      Word(centre[0] + Mul(sa, along_ground)), Word(centre[1] - Mul(ca, along_ground))};
  return true;
}

bool Project(State& state, In in, Out out) {
  if (!state.valid) return false;
  // The point as seen from the ground point, its three axes brought to one exponent.
  std::array<Shifted, 3> offset;
  for (size_t axis = 0; axis < 3; ++axis)
    offset[axis] = NormaliseDouble(in[axis] - state.ground[axis]);
  // The axis with the smallest shift is the longest and sets the scale; ScaleDown brings the
  // others to it, so they can be added up.
  const int reference = std::min({offset[0].shift, offset[1].shift, offset[2].shift}) - 1;
  const auto dot = [&](const std::array<int16_t, 3>& direction) {
    int sum = 0;
    for (size_t axis = 0; axis < 3; ++axis)
      sum += Mul(direction[axis],
                 ScaleDown(offset[axis].coefficient >> 1, offset[axis].shift - 1 - reference));
    return sum;
  };

  const int64_t towards = Word(-dot(state.normal));
  // Undoes the common scale, leaving twice the depth, which the next line halves. With a reference
  // of 14 the sum is shifted left by 2.
  int64_t depth = reference <= 16 ? towards << (16 - reference) : towards >> (reference - 16);
  // -1 is singled out because a right shift would leave it at -1 for ever.
  depth = depth == -1 ? 0 : depth >> 1;
  // The screen distance is read as unsigned here, so 0x8000 and above count as positive.
  const Shifted distance =
      NormaliseDouble(static_cast<int32_t>(depth + static_cast<uint16_t>(state.screen_distance)));
  const Dsp1Float nearness = inverse(distance.coefficient, 0);
  // Screen distance over the point's distance: the factor by which the offsets shrink on the
  // screen.
  const int16_t k = Mul(nearness.coefficient, state.screen.coefficient);

  const int sa = state.azimuth_sin, ca = state.azimuth_cos, cz = state.zenith_cos;
  const int exponent = state.screen.exponent + distance.shift;
  // The screen's horizontal axis lies level, so the height has no part in it; the vertical one
  // below tilts with the zenith.
  const int across = dot({Half(ca), Half(sa), 0});
  const int up = dot({Word(-sa * cz >> 15), Word(ca * cz >> 15), Half(-state.zenith_sin)});
  out[0] = Scale(Mul(across, k), exponent - reference + 1);
  out[1] = Scale(Mul(up, k), exponent - reference + 1);
  out[2] = Scale(k, exponent + nearness.exponent - 22);
  return true;
}

// The mode 7 matrix of one screen line.
bool Raster(State& state, In in, Out out) {
  if (!state.valid) return false;
  // The divisor changes from line to line through the zenith's sine. At a zenith of 0 each line
  // gets the same matrix.
  const Dsp1Float line = inverse(Word(Mul(state.zenith_sin, in[0]) + state.vertical_offset), 7);
  const int exponent = line.exponent + state.plane.exponent;
  const int16_t scale = Mul(state.plane.coefficient, line.coefficient);
  const int16_t across = Scale(scale, exponent);
  // Depth along the ground is stretched by the zenith's secant as well, which is why the matrix
  // columns have two different scales.
  const int16_t along =
      Scale(Mul(scale, state.secant.coefficient), state.secant.exponent + exponent);
  out = {Mul(state.azimuth_cos, across), Mul(-state.azimuth_sin, along),
         Mul(state.azimuth_sin, across), Mul(state.azimuth_cos, along)};
  return true;
}

bool Nothing(State&, In, Out) { return true; }

struct Command {
  uint8_t code;
  Dsp1Shape shape;
  uint32_t busy;
  bool (*run)(State&, In, Out);
};

// Each row is the code, the numbers of inputs and outputs, the usual busy cycles and the function.
// Find searches from the top, so the order is free but a code must appear once.
constexpr Command kCommands[] = {
    {0x00, {2, 1}, 4, Multiply},
    {0x20, {2, 1}, 4, MultiplyOdd},
    {kDsp1Parameter, {7, 4}, 503, Parameter},
    {0x04, {2, 2}, 4, Triangle},
    {kDsp1Project, {3, 3}, 338, Project},
    {0x08, {3, 2}, 6, Radius},
    {kDsp1Raster, {1, 4}, 130, Raster},
    {0x0C, {3, 2}, 4, Rotate},
    {0x10, {2, 2}, 40, Reciprocal},
    {0x18, {4, 1}, 6, Range},
    {0x28, {3, 1}, 65, Distance},
    {kDsp1Nothing, {0, 0}, 2, Nothing},
};

const Command* Find(uint8_t code) {
  const auto found = std::ranges::find(kCommands, code, &Command::code);
  return found == std::end(kCommands) ? nullptr : found;
}

// Two commands take a time that depends on their values. These are the cases known; any other
// takes the time in the table.
constexpr int16_t kHalfTurn = -0x8000, kSlightTurn = 0x00C0;

std::optional<uint32_t> ParameterCycles(In in) {
  // Keyed on the first input, and for one value on the azimuth too: 0x0EE0 with half a turn takes
  // 505.
  switch (in[0]) {
    case 0x0EE0: return in[5] == kHalfTurn ? 505 : in[5] == kSlightTurn ? 517 : 521;
    case 0x0880: return 529;
    case 0x0800: return 483;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> ProjectCycles(In in, In camera) {
  // Unsigned, so that a negative x does not pass the test for small values below: -1 is 0xFFFF.
  const auto x = static_cast<uint16_t>(in[0]);
  const int16_t y = in[1];
  const bool half_turn = camera[5] == kHalfTurn, slight_turn = camera[5] == kSlightTurn;
  // `camera` is indexed like Parameter's inputs: 0 for the base point's first coordinate and 5 for
  // the azimuth.
  if (camera[0] == 0x0800) return y < 0x0B10 ? 336 : 334;
  if (camera[0] != 0x0EE0) return std::nullopt;
  if (x <= 0x0430) return slight_turn ? 327 : half_turn ? 339 : 334;
  if (x == 0x0E60) return slight_turn ? (y & 0x80 ? 351 : 353) : half_turn ? 353 : 356;
  if (x != 0x0EE0) return std::nullopt;
  if (half_turn) return 321;
  if (slight_turn) return y == 0x0A50 ? 342 : y == 0x0B10 || y == 0x0BD0 ? 346 : 344;
  return y == 0x0BD0 ? 298 : 338;
}

}  // namespace

int16_t dsp1_sin(int16_t angle) {
  // This angle is its own negative in 16 bits, so the line below would call itself without end.
  if (angle == INT16_MIN) return 0;
  if (angle < 0) return Word(-dsp1_sin(Word(-angle)));
  const int step = angle & 0x7F00;
  // sin(a + b) is taken as sin a + b cos a, from the table step and the rest. For 0x2080 that is
  // 23170 + (23170 x 402 >> 15) = 23454.
  return Word(
      std::min(TableSine(step) + (TableSine(step + 0x4000) * PastStep(angle) >> 15), 32767));
}

int16_t dsp1_cos(int16_t angle) {
  if (angle == INT16_MIN) return INT16_MIN;
  // A cosine is the same for both signs, so the size is enough. INT16_MIN is answered above
  // because its size does not fit in 16 bits.
  const int size = std::abs(angle), step = size & 0x7F00;
  const int cosine = TableSine(step + 0x4000) - (TableSine(step) * PastStep(size) >> 15);
  // Rounding can pass -32768, which would wrap to a positive value.
  return Word(cosine < -32768 ? -32767 : cosine);
}

std::optional<Dsp1Shape> dsp1_hle_command_shape(uint8_t command) {
  const Command* found = Find(command);
  return found ? std::optional(found->shape) : std::nullopt;
}

bool dsp1_hle_execute_state(Dsp1HleState& state, uint8_t command, In in, Out out) {
  const Command* found = Find(command);
  // An unknown code fails without touching the state or the outputs.
  return found && found->run(state, in, out);
}

uint32_t dsp1_hle_busy_cycles(uint8_t command, In in, In camera) {
  const Command* found = Find(command);
  // An unknown code takes no time, and the measured cases below override the table where they
  // apply.
  const uint32_t usual = found ? found->busy : 0;
  if (command == kDsp1Parameter) return ParameterCycles(in).value_or(usual);
  if (command == kDsp1Project) return ProjectCycles(in, camera).value_or(usual);
  return usual;
}
