/*
 * Cuts a line into runs at the edges of the two windows and marks the runs that a layer's windows
 * mask. PpuWindowsMask() decides for one column, and the cutting asks it only at the first column
 * of a run, since no window can begin or end inside one.
 */
#include "ppu/window_spans.h"

#include <algorithm>

namespace {

constexpr unsigned kInvert1 = 1, kEnable1 = 2, kInvert2 = 4, kEnable2 = 8;
enum WindowLogic { kOr, kAnd, kXor, kXnor };

// Columns [begin, end).
struct Columns {
  int begin, end;

  bool contains(int x) const { return begin <= x && x < end; }
};

// The columns of window 0 or 1 within `line`; none when its edges have crossed.
Columns WindowColumns(const PpuRegisters& regs, int window, Columns line) {
  const int left = regs.wh[2 * window], right = regs.wh[2 * window + 1];
  // An empty range contains no column, so an inverted window with crossed edges masks the whole
  // line.
  if (right < left) return {line.begin, line.begin};
  return {left == 0 ? line.begin : left, right == 255 ? line.end : right + 1};
}

}  // namespace

bool PpuWindowsMask(const PpuRegisters& regs, int layer, bool in_window1, bool in_window2) {
  const unsigned select = regs.window_select(layer);
  const bool one = (select & kEnable1) && in_window1 != ((select & kInvert1) != 0);
  const bool two = (select & kEnable2) && in_window2 != ((select & kInvert2) != 0);
  // A disabled window's term is false, so the or yields the other window alone; the logic setting
  // counts only when both are enabled.
  if (!(select & kEnable1) || !(select & kEnable2)) return one || two;
  switch (regs.window_logic(layer)) {
    case kOr: return one || two;
    case kAnd: return one && two;
    case kXor: return one != two;
    default: return one == two;
  }
}

void PpuWindows_CalcWithExtra(WindowSpans* out, const Ppu* ppu, int layer, int /*line*/, int left,
                              int right) {
  const PpuRegisters& regs = ppu->regs;
  const unsigned select = regs.window_select(layer);
  *out = OpenRun(*ppu, layer, left, right);
  if (!(select & (kEnable1 | kEnable2))) return;

  const Columns line{out->edges[0], out->edges[1]}, none{line.begin, line.begin};
  const Columns one = select & kEnable1 ? WindowColumns(regs, 0, line) : none;
  const Columns two = select & kEnable2 ? WindowColumns(regs, 1, line) : none;
  out->count = 0;
  // Four edges make at most five runs, which fit in `edges`. Without margins, window 0 alone from
  // 10 to 20 gives edges 0, 10, 21, 256 with bit 1 set.
  for (int x = line.begin; x < line.end;) {
    if (PpuWindowsMask(regs, layer, one.contains(x), two.contains(x)))
      out->masked |= 1 << out->count;
    int next = line.end;
    for (const int edge : {one.begin, one.end, two.begin, two.end})
      if (edge > x) next = std::min(next, edge);
    x = next;
    out->edges[++out->count] = static_cast<int16_t>(x);
  }
}
