// The CX4's wireframe program in native code: rotates and projects a list of line segments and
// draws them into the data RAM, as 12 by 12 tiles of two bit planes.
//
// GPR 0 points at the list, GPR 2 packs three angles, GPR 5 is the scale and GPR 12 the depth. The
// registers end as the program leaves them, and each write names the instruction that makes it.
#include <algorithm>
#include <cstdlib>

#include "coprocessors/cx4/cx4_internal.h"

using namespace cx4;

namespace {

enum Gpr { kList = 0, kPlanes, kAngles, kScale = 5, kSines, kDepth = 12 };

// In the data RAM.
constexpr uint32_t kX0 = 0x280, kY0 = 0x283, kX1 = 0x286, kY1 = 0x289, kSaved = 0x28C;
constexpr uint32_t kSegmentsLeft = 0x295, kBitmap = 0x300;

constexpr uint32_t kVertexTable = 0x280000, kFromLastEnd = 0xFFFF;
constexpr uint32_t kTileRowBytes = 12 * 16, kCentre = 48;

uint32_t NegatedIf(bool negate, uint32_t value) { return (negate ? 0 - value : value) & kMask; }

void Write(Cx4& chip, uint32_t instruction_address, uint32_t offset, uint8_t lane = 0) {
  chip.instruction_address = instruction_address;
  insn_wrram(chip, lane, offset);
}

// Big-endian, and moves `address` on. Nothing when it meets the chip's own registers.
std::optional<uint32_t> Fetch(Cx4& chip, uint32_t& address, int bytes) {
  uint32_t value = 0;
  for (; bytes > 0; --bytes) {
    if (IsRegisterAddress(address)) return std::nullopt;
    chip.regs.mdr = cx4_bus_read(chip, address);
    value = value << 8 | chip.regs.mdr;
    address = (address + 1) & kMask;
  }
  return value;
}

// A turn has 128 steps. Sines and cosines have 16 bits of fraction.
void SetUpRotation(Cx4& chip) {
  for (int axis = 0; axis < 3; ++axis) {
    const uint8_t angle = Byte(chip.regs.gpr[kAngles], axis);
    const bool falling = angle & 0x20, second_half = angle & 0x40;
    const uint32_t step = falling ? 128 - angle % 32 * 4 : angle % 32 * 4;
    const uint32_t sine = step == 128 ? 0xFFFF : insn_rdrom(chip, kSine + step) >> 8;
    const uint32_t cosine = step == 128 ? 0 : insn_rdrom(chip, kCosine + step) >> 8;
    chip.regs.gpr[kSines + 2 * axis] = NegatedIf(second_half, sine);
    chip.regs.gpr[kSines + 2 * axis + 1] = NegatedIf(falling != second_half, cosine);
  }
}

bool graphics_project(Cx4& chip, uint32_t vertex, uint32_t& screen_x, uint32_t& screen_y) {
  const auto& gpr = chip.regs.gpr;
  uint32_t address = kVertexTable + vertex;
  int64_t point[3];
  for (int64_t& coordinate : point) {
    const std::optional<uint32_t> word = Fetch(chip, address, 2);
    if (!word) return false;
    coordinate = *word << 8;
  }
  const auto times = [](int64_t a, int64_t b) { return Signed(a) * Signed(b) >> 16; };
  const auto sine = [&](int axis) { return gpr[kSines + 2 * axis]; };
  const auto cosine = [&](int axis) { return gpr[kSines + 2 * axis + 1]; };
  const auto to_screen = [&](int64_t value) {
    return static_cast<uint32_t>((times(gpr[kScale], value) >> 8) + kCentre) & kMask;
  };
  const int64_t x = point[0], y = point[1], z = point[2] - gpr[kDepth];
  const int64_t y1 = times(sine(0), z) + times(cosine(0), y);
  const int64_t z1 = times(cosine(0), z) - times(sine(0), y);
  const int64_t x2 = times(cosine(1), x) - times(sine(1), z1);
  screen_x = to_screen(times(y1, sine(2)) + times(x2, cosine(2)));
  screen_y = to_screen(times(y1, cosine(2)) - times(sine(2), x2));
  return true;
}

bool PlaceVertex(Cx4& chip, uint32_t vertex, uint32_t offset, uint32_t instruction_address) {
  uint32_t x, y;
  if (!graphics_project(chip, vertex, x, y)) return false;
  chip.regs.ram = y;
  Write(chip, instruction_address, offset + (kY0 - kX0));
  chip.regs.ram = x;
  Write(chip, instruction_address + 6, offset);
  return true;
}

// A segment is two vertex offsets and a colour.
bool ReadSegment(Cx4& chip, uint32_t& list) {
  const std::optional<uint32_t> from = Fetch(chip, list, 2);
  if (from == kFromLastEnd) {
    insn_rdram(chip, 0, kX1);
    Write(chip, 0x2906E, kX0);
    insn_rdram(chip, 0, kY1);
    Write(chip, 0x29072, kY0);
  } else if (!from || !PlaceVertex(chip, *from, kX0, 0x29080)) {
    return false;
  }
  const std::optional<uint32_t> to = Fetch(chip, list, 2);
  if (!to || !PlaceVertex(chip, *to, kX1, 0x2908E)) return false;
  const std::optional<uint32_t> colour = Fetch(chip, list, 1);
  if (!colour) return false;
  chip.regs.gpr[4] = list;
  chip.regs.gpr[kPlanes] = (*colour & 1) << 7 | (*colour & 2) << 14;
  return true;
}

// Positions and steps have 8 bits of fraction.
void DrawLine(Cx4& chip) {
  Cx4Registers& regs = chip.regs;
  const int x0 = chip.data_ram[kX0], y0 = chip.data_ram[kY0];
  const int x1 = chip.data_ram[kX1], y1 = chip.data_ram[kY1];
  const uint32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const auto [minor, major] = std::minmax(dx, dy);
  const uint32_t slope = minor ? minor * (insn_rdrom(chip, kReciprocal + major) >> 15) : 0;
  const uint32_t x_step = regs.gpr[2] = NegatedIf(x0 >= x1, dx > dy ? 256 : slope);
  const uint32_t y_step = regs.gpr[3] = NegatedIf(y0 >= y1, dx > dy ? slope : 256);

  uint32_t x = x0 << 8, y = y0 << 8, tile = 0;
  regs.gpr[0] = kMask;  // Which tile `tile` is the address of.
  for (uint32_t i = 0; i <= major; ++i) {
    if (const uint32_t key = (x >> 11 << 8) + (y >> 11); key != regs.gpr[0]) {
      regs.gpr[0] = key;
      regs.mul = (y >> 11) * kTileRowBytes;
      tile = (regs.mul + (x >> 7 & 0x1F0) + kBitmap) & 0xFFFFF0;
    }
    regs.dpr = tile | (y >> 7 & 0xE);
    insn_rdram(chip, 0, regs.dpr);
    insn_rdram(chip, 1, regs.dpr + 1);
    regs.ram |= regs.gpr[kPlanes] >> (x >> 8 & 7);
    Write(chip, 0x294F2, regs.dpr);
    Write(chip, 0x294F4, regs.dpr + 1, 1);
    x = (x + x_step) & kMask;
    y = (y + y_step) & kMask;
  }
  chip.last_job_pixels += major + 1;
  regs.gpr[13] = kMask;
  regs.gpr[14] = x;
  regs.gpr[15] = y;
}

// The program parks three registers in RAM meanwhile, where a stray line can draw over them.
void DrawSegment(Cx4& chip) {
  for (uint32_t i = 0; i < 3; ++i) {
    chip.regs.ram = chip.regs.gpr[kSines + i];
    for (uint8_t lane = 0; lane < 3; ++lane)
      Write(chip, 0x29404 + 10 * i + 2 * lane, kSaved + 3 * i + lane, lane);
  }
  DrawLine(chip);
  for (uint32_t i = 0; i < 3; ++i) {
    for (int lane = 0; lane < 3; ++lane) insn_rdram(chip, lane, kSaved + 3 * i + lane);
    chip.regs.gpr[kSines + i] = chip.regs.ram;
  }
}

}  // namespace

bool cx4::graphics_render(Cx4& copy, bool clear) {
  Cx4Registers& regs = copy.regs;
  copy.last_job_segments = copy.last_job_pixels = 0;
  if (clear) {
    regs.ram = 0;
    for (uint32_t offset = kBitmap; offset < copy.data_ram.size(); ++offset)
      Write(copy, 0x29012 + offset % 4 * 2, offset);
  }
  SetUpRotation(copy);
  uint32_t list = regs.gpr[kList];
  do {
    ++copy.last_job_segments;
    if (!ReadSegment(copy, list)) return false;
    DrawSegment(copy);
    SetByte(regs.ram, 0, copy.data_ram[kSegmentsLeft] - 1);
    Write(copy, 0x290B8, kSegmentsLeft);
  } while (copy.data_ram[kSegmentsLeft] != 0);

  regs.a = 0;
  regs.dpr = kX0;
  regs.mar = list;
  regs.pc = 0x61;
  regs.p = 10;
  regs.n = regs.v = 0;
  regs.z = regs.c = 1;
  copy.stack[6] = copy.stack[7] = 0;  // Pushed out by two nested calls.
  return true;
}
