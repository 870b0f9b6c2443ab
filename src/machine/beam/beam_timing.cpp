/*
 * Works out where the beam is, and when it next matters, from the machine's stored `beam_clock`,
 * `hpos`, `vpos` and `field_odd`, which have to agree with each other. Queries measure from the
 * start of the current line: a clock inside it is answered at once, and one further off is reduced
 * over a pair of fields to allow for the short line. The PPU's hooks first place the register
 * access in time, with its lead and the refresh, and then ask for the position at that clock. The
 * beam itself is left alone, but asking during a general DMA updates the refresh count kept in
 * `g_beam.dma`.
 */
#include "machine/beam/beam_timing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "machine/beam/apu_clock.h"
#include "machine/beam/beam_internal.h"
#include "machine/bus/registers.h"
#include "machine/dma/dma.h"
#include "util/compiler.h"
#include "util/switches.h"

BusAccessTiming g_bus_access;

namespace {

constexpr uint32_t kShortening = kLineClocks - kShortLineClocks;

uint64_t LineStart(const Snes* snes) { return snes->beam_clock - snes->hpos; }

// The geometry repeats every two fields, an even one and then an odd one.
BeamPosition PositionInFieldPair(const Snes* snes, int64_t clocks_from_line_start) {
  const uint32_t shortening = beam_short_lines(snes) ? kShortening : 0;
  const int64_t period = 2 * kFieldClocks - shortening;
  // The short line lies in the odd field, hence a whole field of lines further on.
  constexpr uint32_t kShortLineIndex = kFieldLines + kShortLine;

  const uint32_t line = (snes->field_odd ? kFieldLines : 0) + snes->vpos;
  const int64_t line_start = line * kLineClocks - (line > kShortLineIndex ? shortening : 0);
  int64_t position = line_start + clocks_from_line_start;
  // C++ remainders keep the sign of the dividend, so the period is added before the second
  // reduction. Ten clocks before the start of an even field thus become `period - 10`, near the
  // end of the odd one.
  if (position < 0 || position >= period) position = (position % period + period) % period;

  auto clocks = static_cast<uint32_t>(position);
  // Past the short line, the missing clocks are put back so that plain division by kLineClocks
  // works again. The first clock after it becomes exactly the start of the next index, with h = 0.
  if (clocks >= (kShortLineIndex + 1) * kLineClocks - shortening) clocks += shortening;
  const uint32_t index = clocks / kLineClocks;
  return {clocks % kLineClocks, index % kFieldLines, shortening && index == kShortLineIndex};
}

// The first refresh point at or after `clock`, which lies `h` clocks into a line of `line_clocks`.
constexpr uint64_t RefreshInLineFrom(uint64_t clock, uint32_t h, uint32_t line_clocks) {
  // The point is rounded from the line's start, so it lies 531 to 538 clocks into the line: starts
  // 1000 and 1007 both give 1538. If it has passed, the next line's own start has to be rounded
  // afresh.
  const uint64_t point = snes_refresh_point_of_line(clock - h);
  return point >= clock ? point : snes_refresh_point_of_line(clock - h + line_clocks);
}

[[gnu::noinline]] uint64_t RefreshFromAfar(const Snes* snes, uint64_t clock) {
  // Up to the short line, all lines are alike.
  const uint64_t clocks = clock - LineStart(snes);
  // A clock before the line's start wraps to a huge count, fails this test and takes the general
  // path below.
  if (snes->vpos + clocks / kLineClocks < kShortLine)
    return RefreshInLineFrom(clock, clocks % kLineClocks, kLineClocks);
  const BeamPosition at = snes_beam_at_clock(snes, clock);
  return RefreshInLineFrom(clock, at.h, at.line_clocks());
}

// The first refresh point at or after `clock`.
VG_INLINE uint64_t RefreshFrom(const Snes* snes, uint64_t clock) {
  const uint64_t clocks = clock - LineStart(snes);
  if (clocks < kLineClocks && snes->vpos != kShortLine) [[likely]]
    return RefreshInLineFrom(clock, static_cast<uint32_t>(clocks), kLineClocks);
  return RefreshFromAfar(snes, clock);
}

struct HdmaChannels {
  bool active = false;        // Some channel runs HDMA in this field,
  bool transferring = false;  // and one of them will still move data in it.
};

// A terminated channel still counts as transferring while its bit in `hdma_init_pending` is set;
// bit 2, for instance, stands for channel 2.
HdmaChannels ScanHdma(const Dma* dma) {
  HdmaChannels found;
#pragma GCC unroll 8
  for (int n = 0; n < kDmaChannels; ++n) {
    const DmaChannel& channel = dma->channel[n];
    if (!channel.hdma_active) continue;
    found.active = true;
    // Nothing more can be learnt from the channels after this one.
    if (!channel.terminated || (dma->hdma_init_pending >> n & 1)) {
      found.transferring = true;
      break;
    }
  }
  return found;
}

// Two dots of a normal line are six clocks long.
uint16_t DotAt(const BeamPosition& at) {
  // On even clocks, 1292, 1294 and 1296 all give dot 323, and 1298 gives 324. Likewise 1310, 1312
  // and 1314 give 327. The short line has no long dots.
  const uint32_t stretch = at.short_line || at.h < 1293 ? 0 : at.h <= 1310 ? 2 : 4;
  return static_cast<uint16_t>((at.h - stretch) / 4);
}

// The master clock of the byte that a general DMA is moving.
uint64_t DmaByteClock(const Snes* snes, DmaBeam& dma) {
  uint64_t clock = g_cpu.master + dma.lead + kRefreshClocks * dma.refreshes;
  if (!snes_refresh_at_beam()) return clock;
  if (dma.next_refresh == 0) dma.next_refresh = snes_next_refresh(snes, dma.start);
  // A refresh that falls within 8 clocks of the byte pushes it back, and the new clock is tested
  // again. With the byte at 1012 and a refresh at 1018, the byte moves to 1052. The count is kept
  // in `dma`, so later calls do not charge the same refresh twice.
  while (dma.next_refresh <= clock + 8) {
    ++dma.refreshes;
    clock += kRefreshClocks;
    dma.next_refresh = snes_next_refresh(snes, dma.next_refresh);
  }
  return clock;
}

BeamPosition PositionOfPpuAccess(const Snes* snes, uint16_t reg) {
  static const bool follow_dma = SwitchOn("KORVANE_DMA_BEAM", true);
  // While the beam is held or being moved, its stored position is the answer, whatever the CPU's
  // clock says.
  if (g_beam.hold || (follow_dma && snes->beam_advancing)) return {snes->hpos, snes->vpos, false};
  if (follow_dma && g_beam.dma.active)
    return snes_beam_at_clock(snes, DmaByteClock(snes, g_beam.dma));
  if (!follow_dma && (snes->dma->dma_busy || snes->beam_advancing))
    return snes_beam_at_clock(snes, g_cpu.master);
  return snes_beam_at_clock(snes, snes_access_clock(snes, snes_access_lead(reg, 0)));
}

}  // namespace

bool snes_refresh_at_beam() { return timing_rules().refresh_at_beam; }
bool snes_hvbjoy_exact() { return timing_rules().hvbjoy_exact; }
bool snes_hblank_exact() { return timing_rules().hblank_exact; }

BeamPosition snes_beam_at_clock(const Snes* snes, uint64_t clock) {
  const uint64_t h = clock - LineStart(snes);
  // For a clock before the line's start, `h` wraps and fails this test; the cast below then makes
  // it a negative distance.
  if (h < kLineClocks && snes->vpos != kShortLine) [[likely]]
    return {static_cast<uint32_t>(h), snes->vpos, false};
  return PositionInFieldPair(snes, static_cast<int64_t>(h));
}

// A `count` of 0 gives minus `hpos` in unsigned arithmetic, which comes out right once the caller
// adds a larger point: hpos 100 and point 204 give 104.
uint64_t snes_clocks_to_line_ahead(const Snes* snes, uint32_t count) {
  uint64_t clocks = uint64_t{count} * kLineClocks - snes->hpos;
  // The parity of the field that holds the next short line: this field if the beam has not passed
  // it, else the following one.
  bool odd = (snes->vpos <= kShortLine) == (snes->field_odd != 0);
  // `ahead` counts lines to the next short line and is 0 when the beam is on it. Each one crossed
  // before the target takes off its missing clocks, and parity flips from field to field.
  for (uint32_t ahead = (kShortLine + kFieldLines - snes->vpos) % kFieldLines; ahead < count;
       ahead += kFieldLines, odd = !odd)
    clocks -= kLineClocks - beam_line_clocks(snes, kShortLine, odd);
  return clocks;
}

uint32_t snes_master_clocks_until_line(const Snes* snes, uint32_t line) {
  if (!snes || line > kLastLine || (line == snes->vpos && snes->hpos == 0)) return 0;
  // A line at or before the current one is reached in the next field, so asking for the current
  // line from its middle gives nearly a whole field.
  const uint32_t lines = line - snes->vpos + (line > snes->vpos ? 0 : kFieldLines);
  return static_cast<uint32_t>(snes_clocks_to_line_ahead(snes, lines));
}

uint64_t snes_master_clocks_until_irq(const Snes* snes) {
  if (!snes || snes->irq_flag) return 0;
  const IrqTimer timer = IrqTimer::Of(snes);
  const uint32_t point = timer.point(), line = snes->vpos;
  if (!timer.enabled() || point >= kLineClocks) return 0;

  uint32_t lines;
  if (timer.v_enabled) {
    if (timer.vtime > kLastLine || IrqTimer::IsLastDot(timer.vtime, point)) return 0;
    // A point exactly at the beam counts as passed, since a result of 0 already means that there
    // is nothing to wait for.
    const bool ahead = timer.vtime > line || (timer.vtime == line && snes->hpos < point);
    lines = timer.vtime - line + (ahead ? 0 : kFieldLines);
  } else if (snes->hpos < point && !IrqTimer::IsLastDot(line, point)) {
    lines = 0;
  } else {
    // When the next line is the last of the field and the point is its last dot, that line cannot
    // match, so the one after it does.
    lines = IrqTimer::IsLastDot(line + 1, point) ? 2 : 1;
  }
  // A point equal to kShortLineClocks on a short line lands on the first clock of the next line,
  // just where the spilled match is due.
  return snes_clocks_to_line_ahead(snes, lines) + point;
}

bool snes_next_irq_master(const Snes* snes, uint64_t now, uint64_t* out) {
  if (!snes || !out) return false;
  const IrqTimer timer = IrqTimer::Of(snes);
  if (!timer.enabled() || timer.point() >= kLineClocks) return false;

  uint32_t line = snes->vpos, h = snes->hpos;
  bool odd = snes->field_odd;
  // One more line than a field holds, so that the current line is looked at again from its start
  // if its point has already passed.
  for (uint32_t scanned = 0; scanned <= kFieldLines; ++scanned, h = 0) {
    const uint32_t line_clocks = beam_line_clocks(snes, line, odd);
    const bool spilled = timer.spills_to(snes, line, h, odd);
    if (spilled || (timer.matches_line(line, line_clocks) && timer.point() >= h)) {
      *out = spilled ? now : now + timer.point() - h;
      return true;
    }
    // Adds nothing when `hpos` is already at or beyond the end of the line.
    now += std::max(line_clocks, h) - h;
    if (++line == kFieldLines) {
      line = 0;
      odd = !odd;
    }
  }
  return false;
}

bool snes_irq_match_at_beam(const Snes* snes) {
  if (!snes || snes->irq_flag) return false;
  const IrqTimer timer = IrqTimer::Of(snes);
  if (!timer.enabled()) return false;
  return timer.spills_to(snes, snes->vpos, snes->hpos, snes->field_odd) ||
         (snes->hpos == timer.point() && timer.matches_line(snes->vpos, kLineClocks));
}

uint64_t snes_beam_quiet_until(const Snes* snes) { return beam_quiet_until(snes); }

uint64_t snes_next_beam_point(const Snes* snes) {
  if (snes->hdma_beam_off) return kNever;
  if (snes->vpos <= kLastVisibleLine && snes->hpos < kHdmaPoint)
    return LineStart(snes) + kHdmaPoint;
  // The larger of the two keeps the result from falling before the beam's own clock.
  return LineStart(snes) + std::max<uint32_t>(beam_line_clocks(snes), snes->hpos);
}

namespace {

// The next stall of the beam's walk. The one at the end of the field, only when it is wanted:
// it lies beyond anything that a caller without it looks for.
uint64_t NextStall(const Snes* snes, bool field_end_wanted) {
  if (snes->hdma_beam_off || !snes->dma) return kNever;
  const uint32_t line = snes->vpos;
  if (line == 0 && snes->hdma_init_stall && snes->hpos < snes->hdma_init_dot)
    return LineStart(snes) + snes->hdma_init_dot;
  const HdmaChannels hdma = ScanHdma(snes->dma);
  if (hdma.transferring) {
    if (line <= kLastVisibleLine && snes->hpos < kHdmaPoint) return LineStart(snes) + kHdmaPoint;
    // Past this line's HDMA point, the next transfer is on the line below; the last visible line
    // has none below it.
    if (line < kLastVisibleLine) return LineStart(snes) + kLineClocks + kHdmaPoint;
  }
  if (!field_end_wanted || !hdma.active) return kNever;
  return snes->beam_clock + snes_clocks_to_line_ahead(snes, kFieldLines - line);
}

}  // namespace

uint64_t snes_next_beam_stall(const Snes* snes) { return NextStall(snes, true); }

VG_FLATTEN uint64_t snes_beam_unnoticed_until(const Snes* snes) {
  const uint32_t line = snes->vpos;
  // From kShortLineClocks on, a limit one shortened line away would no longer lie ahead of the
  // beam.
  if (g_beam.hold || snes->beam_advancing || snes->hpos >= kShortLineClocks) return 0;

  uint32_t last = line < kVblankLine ? kVblankLine : kFieldLines;
  if (const IrqTimer timer = IrqTimer::Of(snes); timer.enabled()) {
    // A match can spill into the line after its own.
    if (!timer.v_enabled || line == timer.vtime || line == timer.vtime + 1) return 0;
    // A timer line already passed cannot match before the field ends, so only one still ahead
    // brings the limit closer.
    if (timer.vtime > line) last = std::min(last, timer.vtime);
  }
  // The shortening is taken off without asking whether the short line is really due, so the limit
  // may come early but not late.
  const uint32_t clocks = (last - line) * kLineClocks - (last > kShortLine ? kShortening : 0);
  // A stall at the end of the field lies at or beyond `last`, and so changes nothing here.
  return std::min(LineStart(snes) + clocks, NextStall(snes, false));
}

uint32_t snes_dma_quiet_slots(const Snes* snes, uint32_t slot_clocks) {
  if (!g_beam.dma.active || g_beam.hold || snes->beam_advancing || snes->beam_clock != g_cpu.master)
    return 0;
  const uint64_t stop = std::min(snes_next_beam_point(snes), snes_next_beam_stall(snes));
  const uint64_t for_beam = stop - snes->beam_clock;

  // The PPU's view is a little ahead, and jumps at the refresh.
  const BeamPosition at = snes_beam_at_clock(snes, DmaByteClock(snes, g_beam.dma));
  // While this line's refresh may still be to come, its 40 clocks are set aside.
  const uint32_t refresh = at.h <= snes_refresh_point_of_line(0) ? kRefreshClocks : 0;
  const uint64_t room = std::min<uint64_t>(for_beam, at.line_clocks() - at.h - refresh);
  // The last slot has to end before the limit, not on it: with slots of 8 clocks, a room of 80
  // allows 9 and a room of 81 allows 10. A room of 0 is caught before the subtraction could wrap.
  return room ? static_cast<uint32_t>(room - 1) / slot_clocks : 0;
}

uint64_t snes_next_refresh(const Snes* snes, uint64_t clock) {
  // The extra clock skips a refresh at `clock` itself. DmaByteClock() steps from one refresh to
  // the next this way and would loop forever without it.
  return RefreshFrom(snes, clock + 1);
}

uint32_t snes_refresh_stall(const Snes* snes, uint64_t clock, uint32_t lead) {
  // Both ends count: with a refresh at 1538 and `clock` at 1530, a lead of 8 waits and a lead of 7
  // does not.
  return snes_refresh_at_beam() && clock + lead >= RefreshFrom(snes, clock) ? kRefreshClocks : 0;
}

uint64_t snes_access_clock(const Snes* snes, uint32_t lead) {
  return g_cpu.master + lead + snes_refresh_stall(snes, g_cpu.master, lead);
}

void snes_latch_position(uint16_t* h_dot, uint16_t* v) {
  static const bool log = SwitchSet("KORVANE_HV_LOG");
  const Snes* snes = g_beam.latch_snes;
  // The latch may come from an access to either register, so the lead of kSlhv is tried first,
  // then that of kWrIo, and 0 if neither is being timed.
  const uint64_t clock =
      snes_access_clock(snes, snes_access_lead(Reg::kSlhv, snes_access_lead(Reg::kWrIo, 0)));
  const BeamPosition at = snes_beam_at_clock(snes, clock);
  *h_dot = DotAt(at);
  *v = static_cast<uint16_t>(at.v);
  if (log)
    std::fprintf(stderr, "[hv] h=%u v=%u dot=%u at=%" PRIu64 "\n", at.h, at.v, *h_dot, clock);
}

bool snes_ppu_beam(uint16_t reg, uint16_t* h_clock, uint16_t* line, bool) {
  // Without the master-clock model the outputs are left untouched, so they mean something only
  // when the result is true.
  if (!rtl_apu_master_clock()) return false;
  const BeamPosition at = PositionOfPpuAccess(g_beam.latch_snes, reg);
  *h_clock = static_cast<uint16_t>(at.h);
  *line = static_cast<uint16_t>(at.v);
  return true;
}
