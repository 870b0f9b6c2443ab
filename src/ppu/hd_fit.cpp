// Sealing an HD frame, and the texture mapping between its lines.
//
// A game fakes perspective by giving each line its own matrix, rounded to 1/256. Enlarged, the
// rounding shows as steps. On a true perspective plane each matrix value is the reciprocal of a
// straight line in the line number, so sealing looks for that line and the mapping follows it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "ppu/hd_frame.h"
#include "ppu/mode7.h"

namespace {

using Lines = std::span<const SnesHdLine>;

constexpr int kMatrixRegisters = 4;
constexpr size_t kFewestLinesToFit = 4;

// Whether `b`, the line after `a`, shows the same plane from nearly the same place.
bool Continues(const SnesHdLine& a, const SnesHdLine& b) {
  if (a.kind != SnesHdLineKind::kMode7 || b.kind != SnesHdLineKind::kMode7 ||
      a.transform_flags != b.transform_flags || a.mode7_options != b.mode7_options ||
      a.run_key != b.run_key || a.line_number + 1 != b.line_number)
    return false;
  for (int i = 0; i < kMatrixRegisters; ++i) {
    const double larger = std::max(std::abs(a.mode7[i]), std::abs(b.mode7[i]));
    if (std::abs(a.mode7[i] - b.mode7[i]) > std::max(64.0, larger / 2)) return false;
  }
  return std::equal(a.mode7.begin() + kHdM7X, a.mode7.end(), b.mode7.begin() + kHdM7X);
}

// The reciprocal of a register, as a straight line in the line number.
struct Reciprocal {
  double intercept, slope;

  double at(double line) const { return intercept + slope * line; }
};

Reciprocal ThroughTheEnds(Lines lines, int reg) {
  const SnesHdLine &first = lines.front(), &last = lines.back();
  const double slope =
      (1 / last.mode7[reg] - 1 / first.mode7[reg]) / (last.line_number - first.line_number);
  return {1 / first.mode7[reg] - slope * first.line_number, slope};
}

Reciprocal LeastSquares(Lines lines, int reg) {
  const double centre = (lines.front().line_number + lines.back().line_number) / 2.0;
  double sum = 0, sum_of_products = 0, sum_of_squares = 0;
  for (const SnesHdLine& line : lines) {
    const double distance = line.line_number - centre;
    sum += 1 / line.mode7[reg];
    sum_of_products += distance / line.mode7[reg];
    sum_of_squares += distance * distance;
  }
  const double slope = sum_of_products / sum_of_squares;
  return {sum / static_cast<double>(lines.size()) - slope * centre, slope};
}

// The curve must keep its sign, and clear of infinity, from the top of the run to its bottom, and
// follow the game's values in the middle.
bool Holds(Reciprocal curve, Lines run, Lines middle, int reg) {
  const double sign = middle.front().mode7[reg] > 0 ? 1 : -1;
  const auto bounded = [&](const SnesHdLine& line) {
    const double f = curve.at(line.line_number);
    return std::isfinite(f) && sign * f - std::abs(curve.slope) / 2 >= 0x1p-16;
  };
  const auto close = [&](const SnesHdLine& line) {
    const double value = line.mode7[reg];
    return std::abs(1 / curve.at(line.line_number) - value) <=
           std::max(2.0, 0.025 * std::abs(value));
  };
  return std::ranges::all_of(run, bounded) && std::ranges::all_of(middle, close);
}

struct Fit {
  std::array<double, 8> values{};
  uint8_t flags = 0;
};

// Games bend the first and last lines of a plane for effect, so an eighth at each end is left out.
std::optional<Fit> hd_fit(Lines run, Reciprocal (*fit_curve)(Lines, int)) {
  const size_t dropped = run.size() / 8;
  const Lines middle = run.subspan(dropped, run.size() - 2 * dropped);
  if (middle.size() < kFewestLinesToFit) return std::nullopt;

  Fit fit;
  for (int reg = 0; reg < kMatrixRegisters; ++reg) {
    double low = middle.front().mode7[reg], high = low;
    for (const SnesHdLine& line : middle) {
      low = std::min(low, line.mode7[reg]);
      high = std::max(high, line.mode7[reg]);
    }
    if (low == high) {
      fit.values[reg] = low;
      continue;
    }
    if (low <= 0 && high >= 0) return std::nullopt;
    const Reciprocal curve = fit_curve(middle, reg);
    if (!Holds(curve, run, middle, reg)) return std::nullopt;
    fit.values[reg] = curve.intercept;
    fit.values[kMatrixRegisters + reg] = curve.slope;
    fit.flags |= 1 << reg;
  }
  if (fit.flags == 0) return std::nullopt;
  return fit;
}

void FitRun(std::span<SnesHdLine> run) {
  std::optional<Fit> fit = hd_fit(run, ThroughTheEnds);
  if (!fit) fit = hd_fit(run, LeastSquares);
  for (SnesHdLine& line : run) {
    line.fit_flags = fit ? fit->flags : 0;
    if (fit) line.fit = fit->values;
  }
}

// The registers `offset` lines (at most a half) below the centre of a line: on the fitted curves,
// or failing those on the way to its neighbour.
std::array<double, 8> RegistersNear(Lines lines, size_t index, double offset) {
  const SnesHdLine& line = lines[index];
  const SnesHdLine* neighbour = &line;
  if (line.fit_flags == 0) {
    if (offset < 0 && index > 0 && Continues(lines[index - 1], line)) --neighbour;
    if (offset >= 0 && index + 1 < lines.size() && Continues(line, lines[index + 1])) ++neighbour;
  }
  std::array<double, 8> registers = line.mode7;
  for (int reg = 0; reg < kMatrixRegisters; ++reg) {
    const Reciprocal curve{line.fit[reg], line.fit[kMatrixRegisters + reg]};
    if (line.fit_flags >> reg & 1)
      registers[reg] = 1 / curve.at(line.line_number + offset);
    else
      registers[reg] += std::abs(offset) * (neighbour->mode7[reg] - registers[reg]);
  }
  return registers;
}

bool TurnsOrScales(const SnesHdLine& line) {
  constexpr double kIdentity[kMatrixRegisters] = {256, 0, 0, 256};
  return line.kind == SnesHdLineKind::kMode7 &&
         !std::equal(kIdentity, kIdentity + kMatrixRegisters, line.mode7.begin());
}

}  // namespace

void SnesMode7HdMakeTransform(SnesMode7HdTransform* out, const std::array<double, 8>& mode7,
                              uint8_t m7sel, double line) {
  const auto [a, b, c, d, centre_x, centre_y, scroll_x, scroll_y] = mode7;
  const double h = Mode7Distance(static_cast<int>(scroll_x - centre_x));
  const double v = Mode7Distance(static_cast<int>(scroll_y - centre_y));
  const double first_column = m7sel & kM7SelFlipX ? 255 : 0;
  const double y = m7sel & kM7SelFlipY ? 255 - line : line;
  const double across = m7sel & kM7SelFlipX ? -256 : 256, down = m7sel & kM7SelFlipY ? -256 : 256;
  *out = {.origin_x = (a * (h + first_column) + b * (v + y)) / 256 + centre_x,
          .origin_y = (c * (h + first_column) + d * (v + y)) / 256 + centre_y,
          .column_step_x = a / across,
          .column_step_y = c / across,
          .line_step_x = b / down,
          .line_step_y = d / down,
          .flags = m7sel};
}

bool SnesHdFrameSeal(SnesHdFrame* frame) {
  if (!frame || frame->sealed || frame->failed) return false;
  const std::span<SnesHdLine> lines(frame->line_records.get(), frame->lines);
  if (std::ranges::count(lines, SnesHdLineKind::kUnset, &SnesHdLine::kind) != 0) return false;
  for (size_t begin = 0, end = 1; begin < lines.size(); begin = end++) {
    while (end < lines.size() && Continues(lines[end - 1], lines[end])) ++end;
    FitRun(lines.subspan(begin, end - begin));
  }
  frame->one_to_one = std::ranges::none_of(lines, TurnsOrScales);
  frame->sealed = true;
  return true;
}

bool SnesHdFrameTransform(const SnesHdFrame* frame, uint32_t line, double y_fraction,
                          double out[4]) {
  if (!frame || !frame->sealed || line >= frame->lines || !out) return false;
  if (!(y_fraction >= 0 && y_fraction < 1)) return false;
  const SnesHdLine& record = frame->line_records[line];
  if (record.kind == SnesHdLineKind::kAffine) {
    for (int i = 0; i < 4; ++i) out[i] = record.affine[i] + y_fraction * record.affine[4 + i];
    return true;
  }
  if (record.kind != SnesHdLineKind::kMode7) return false;

  // The console's one sample of a pixel is taken to lie at the pixel's centre.
  const double offset = frame->one_to_one ? 0 : y_fraction - 0.5;
  const Lines lines(frame->line_records.get(), frame->lines);
  SnesMode7HdTransform t;
  SnesMode7HdMakeTransform(&t, RegistersNear(lines, line, offset), record.transform_flags,
                           record.line_number + offset);
  if (frame->one_to_one) {
    // Each texel is to fill its own pixel, in line with the sprites, and not straddle four. The
    // nudge keeps a mirrored pixel's first sample off the next texel's edge.
    t.origin_x += 0.5 + t.column_step_x / 1024;
    t.origin_y += 0.5;
  }
  out[0] = 256 * (t.origin_x - t.column_step_x / 2);
  out[1] = 256 * (t.origin_y - t.column_step_y / 2);
  out[2] = 256 * t.column_step_x;
  out[3] = 256 * t.column_step_y;
  return true;
}
