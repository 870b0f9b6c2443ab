#include "ppu/mode7_plane.h"

#include <algorithm>

#include "ppu/lanes.h"
#include "ppu/mode7.h"
#include "ppu/tiles.h"
#include "ppu/window_spans.h"
#include "ppu/z_entry.h"

namespace {

// One coordinate of eight neighbouring columns, walking along a line. The positions need more than
// sixteen bits, so each is kept as its low and high half.
class Walk {
 public:
  Walk(int32_t start, int32_t step)
      : low_step_(Splat(static_cast<uint16_t>(kLanes * step))),
        high_step_(Splat(static_cast<uint16_t>(kLanes * step >> 16))) {
    for (int i = 0; i < kLanes; ++i) {
      low_[i] = static_cast<uint16_t>(start + i * step);
      high_[i] = static_cast<uint16_t>((start + i * step) >> 16);
    }
  }

  void Advance() {
    low_ += low_step_;
    high_ += high_step_ - Lanes(low_ < low_step_);  // A true lane is -1: the carry.
  }

  Lanes tile() const { return (high_ << 5 | low_ >> 11) & 127; }
  Lanes texel_in_tile() const { return low_ >> 8 & 7; }
  // Not 0 where the column has left the plane.
  Lanes beyond() const { return high_ & static_cast<uint16_t>(-kMode7Extent >> 16); }

 private:
  Lanes low_{}, high_{};
  Lanes low_step_, high_step_;
};

// Draws up to seven columns too many.
void DrawColumns(const Ppu& ppu, PpuLine& target, Mode7Point row_start, int x0, int x1) {
  const PpuRegisters& regs = ppu.regs;
  const Mode7Point start = Mode7Column(regs, row_start, x0);
  const int direction = regs.m7sel & kM7SelFlipX ? -1 : 1;
  Walk u(start.x, direction * regs.m7a), v(start.y, direction * regs.m7c);
  const bool repeats = !(regs.m7sel & kM7SelNoRepeat), fills = regs.m7sel & kM7SelFillTile0;
  const uint16_t* vram = ppu.memory.vram.data();

  for (int x = x0; x < x1; x += kLanes, u.Advance(), v.Advance()) {
    const Lanes inside = repeats ? Splat(0xFFFF) : Lanes((u.beyond() | v.beyond()) == 0);
    const Lanes tiles = Gather(vram, v.tile() << 7 | u.tile()) & 0xFF & inside;
    Lanes texels = Gather(vram, tiles << 6 | v.texel_in_tile() << 3 | u.texel_in_tile()) >> 8;
    if (!fills) texels &= inside;
    StoreLanes(&target[x], texels == 0 ? Splat(kZBackdrop) : texels + kZMode7);
  }
}

// A block takes its colour from its first column, also where a window hides that column; in a
// margin, from its first visible column.
void DrawMosaicBlocks(const Ppu& ppu, PpuLine& target, Mode7Point row_start, int x0, int x1) {
  const int size = ppu.regs.mosaic_size();
  for (int x = x0; x < x1;) {
    const int block = MosaicBlock(x, size), end = std::min(block + size, x1);
    const int sampled = x < 0 ? x : block;
    if (const uint8_t texel = Mode7Texel(ppu, Mode7Column(ppu.regs, row_start, sampled)))
      std::fill(&target[x], &target[end], static_cast<uint16_t>(kZMode7 + texel));
    x = end;
  }
}

}  // namespace

void PpuDrawMode7Plane(Ppu* ppu, int line, int screen) {
  const PpuRegisters& regs = ppu->regs;
  PpuLine& target = screen == kMainScreen ? ppu->main_line : ppu->sub_line;
  const bool mosaic = regs.mosaic_on(kLayerBg1);
  const Mode7Point row_start = Mode7RowStart(regs, mosaic ? MosaicLine(*ppu, line) : line);
  ForEachVisibleRun(*ppu, kLayerBg1, screen, line, [&](int x0, int x1) {
    if (mosaic) return DrawMosaicBlocks(*ppu, target, row_start, x0, x1);
    DrawColumns(*ppu, target, row_start, x0, x1);
    StoreLanes(&target[x1], Splat(kZBackdrop));
  });
}
