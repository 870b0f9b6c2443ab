/*
 * Walks the beam from stop to stop and does what falls due at each. Sync() ignores a request,
 * re-stamps the clock, takes one plain step, or hands over to WalkAndCharge(), which walks again
 * while stalls push the target on. Walk shortens each step for the target, a joypad read or an IRQ
 * match, and runs a stop's work on reaching it. HDMA stalls gather in the walk and are charged
 * only after it returns. While beam_advancing is set, syncs from within are ignored.
 */
#include "machine/beam/beam.h"

#include <algorithm>
#include <utility>

#include "machine/beam/beam_internal.h"
#include "machine/beam/timing_horizon.h"
#include "machine/dma/dma.h"
#include "machine/pads/joypad.h"
#include "ppu/line_job.h"
#include "ppu/raster.h"
#include "util/compiler.h"

BeamControl g_beam;
uint64_t g_snes_dma_charged;
HdmaEdgeHook g_snes_hdma_edge_hook;

namespace {

// What `work` clocks of HDMA, due now, cost the CPU: it waits for its cycle to end, for DMA's
// eight-clock grid, and afterwards for its own.
uint64_t HdmaStall(const Snes* snes, uint32_t work) {
  if (work == 0) return 0;
  uint64_t edge;
  uint32_t cycle;
  if (!g_snes_hdma_edge_hook || snes->dma->dma_busy ||
      !g_snes_hdma_edge_hook(snes->beam_clock, &edge, &cycle))
    return work + kHdmaOverheadClocks;
  // With work 24, an edge 3 clocks past the grid and a 6-clock cycle, the stall is 24 + 16 - 3 =
  // 37, then 42. A stall that is already a multiple of the cycle still gains a whole one: 36
  // becomes 42.
  const uint32_t stall = work + 16 - edge % 8;
  return cycle ? stall + cycle - stall % cycle : stall;
}

void EnterVblank(Snes* snes) {
  snes->nmi_flag = 1;
  if (!snes->ppu) return;
  if (snes->ppu_beam) {
    ppu_checkOverscan(snes->ppu);
    ppu_handleVblank(snes->ppu);
  }
  ppu_rasterFieldBoundary();
}

// The tables are read at once, but with a CPU to ask, the charge waits for its point on line 0.
uint64_t InitHdma(Snes* snes) {
  const uint32_t work = dma_initHdmaWork(snes->dma);
  if (!g_snes_hdma_edge_hook) return HdmaStall(snes, work);
  snes->hdma_init_stall = work;
  snes->hdma_init_dot = snes->beam_clock % 8 + 12;
  return 0;
}

void MoveBetweenStops(Snes* snes, uint32_t clocks) {
  snes->hpos = static_cast<uint16_t>(snes->hpos + clocks);
  snes->beam_clock += clocks;
  if (snes->autojoy_busy) [[unlikely]]
    snes->autojoy_busy -= static_cast<uint16_t>(std::min<uint32_t>(clocks, snes->autojoy_busy));
}

// The beam's walk from one stop to the next. The record's position and clock move together, so
// whatever runs on the way sees the beam where it is.
template <bool kLive>
struct Walk {
  Snes* snes;
  uint64_t stall = 0;

  // Stops early after an IRQ match, for the caller to deliver it, unless DMA has the CPU.
  void To(uint64_t target) {
    while (snes->beam_clock < target) {
      const uint32_t line_clocks = beam_line_clocks(snes);
      const uint32_t stop = NextStop(line_clocks);
      auto clocks =
          static_cast<uint32_t>(std::min<uint64_t>(stop - snes->hpos, target - snes->beam_clock));
      if (snes->vpos == kVblankLine) [[unlikely]]
        clocks = ReadJoypads(clocks);

      if (kLive && (snes->h_irq_enabled || snes->v_irq_enabled) &&
          LatchIrqWithin(clocks, line_clocks)) {
        if (!snes->dma->dma_busy) return;
        continue;
      }
      Move(clocks);
      if (snes->hpos == stop) Arrive(line_clocks);
    }
  }

  uint32_t NextStop(uint32_t line_clocks) const {
    const uint32_t h = snes->hpos;
    if (kLive && snes->vpos <= kLastVisibleLine) {
      if (snes->hdma_init_stall && snes->vpos == 0 && h < snes->hdma_init_dot)
        return snes->hdma_init_dot;
      if (snes->autojoy_busy && h < kAutoJoypadStop) return kAutoJoypadStop;
      if (!snes->hdma_beam_off && h < kHdmaPoint) return kHdmaPoint;
    }
    // Turning interlace off can shorten the line to less than the beam has already covered.
    return std::max(line_clocks, h);
  }

  void Move(uint32_t clocks) { MoveBetweenStops(snes, clocks); }

  // Returns the step, shortened so that it does not pass the read.
  uint32_t ReadJoypads(uint32_t clocks) {
    const bool exact = timing_rules().hvbjoy_exact;
    const uint32_t h = snes->hpos;
    if (h == 0 && snes->autojoy_enabled) {
      snes->autojoy_busy = kAutoJoypadClocks;
      if (!exact) joypad_auto_read(snes);
    }
    if (!exact) return clocks;
    // A line that starts at 125 modulo 256 is read at clock 131, one that starts at 126 at clock
    // 386. The read needs the beam exactly on that clock, hence the shortened step.
    const uint32_t point = beam_auto_joypad_point(snes->beam_clock - h);
    if (h == point && snes->autojoy_enabled && snes->autojoy_enable_time < snes->beam_clock)
      joypad_auto_read(snes);
    return h < point ? std::min(clocks, point - h) : clocks;
  }

  // On a match, leaves the beam one clock past it.
  bool LatchIrqWithin(uint32_t clocks, uint32_t line_clocks) {
    if (g_beam.raster_irq_off) return false;
    const IrqTimer timer = IrqTimer::Of(snes);
    const uint32_t h = snes->hpos;
    uint32_t distance = 0;
    if (!timer.spills_to(snes, snes->vpos, h, snes->field_odd)) {
      if (!timer.matches_line(snes->vpos, line_clocks)) return false;
      if (timer.point() < h) NoteLateMatch(timer.point());
      // A point behind the beam wraps: point 100 with the beam at 101 gives 4,294,967,295, which
      // the next test turns away as out of reach.
      distance = timer.point() - h;
      if (distance >= clocks) return false;
    }
    // Latched before the move, while beam_clock plus the distance still gives the clock of the
    // match itself.
    beam_latch_irq(snes, snes->beam_clock + distance);
    Move(distance + 1);
    return true;
  }

  void NoteLateMatch(uint32_t point) {
    // Point and line make one key, so a match passed by is counted once, however many steps the
    // rest of the line takes.
    const uint32_t key = point | uint32_t{snes->vpos} << 16;
    if (snes->irq_in_field || snes->irq_late_key == key) return;
    snes->irq_late_key = key;
    ++snes->irq_late_count;
    snes->irq_late_line = snes->vpos;
    snes->irq_late_by = static_cast<uint16_t>(snes->hpos - point);
  }

  void Arrive(uint32_t line_clocks) {
    // A line cut from 1364 to 1360 clocks with the beam at 1362 gets a step of zero clocks and
    // ends here.
    if (snes->hpos >= line_clocks) return StartNextLine();
    if (snes->hpos == kHdmaPoint) {
      stall += HdmaStall(snes, dma_doHdmaWork(snes->dma));
    } else if (snes->vpos == 0 && snes->hpos == snes->hdma_init_dot) {
      stall += HdmaStall(snes, snes->hdma_init_stall);
      snes->hdma_init_stall = 0;
    }
  }

  void StartNextLine() {
    snes->hpos = 0;
    if (snes->vpos >= kLastLine) {
      StartField();
    } else {
      snes->hdma_init_stall = 0;
      if (++snes->vpos == kVblankLine) EnterVblank(snes);
    }
    snes->in_vblank = snes->vpos > kLastVisibleLine;
    if (kLive && !snes->in_vblank && snes->ppu_beam && snes->ppu)
      ppu_runLineState(snes->ppu, snes->vpos);
  }

  void StartField() {
    snes->vpos = 0;
    snes->field_odd = !snes->field_odd;
    snes->nmi_flag = 0;
    if (kLive && !snes->hdma_beam_off) stall += InitHdma(snes);
    // Looks at irq_in_field before it is cleared for the new field: a timer that is enabled now
    // and latched nothing in the old field counts as a miss.
    if (kLive && IrqTimer::Of(snes).enabled() && !snes->irq_in_field) {
      ++snes->irq_missed_fields;
      snes->irq_missed_vtimer = snes->v_timer;
    }
    snes->irq_in_field = 0;
  }
};

enum class Stalls { kDrop, kCharge, kChargeAndExtend };

[[gnu::noinline]] VG_FLATTEN void WalkAndCharge(Snes* snes, uint64_t target, Stalls stalls) {
  snes->beam_advancing = 1;
  while (snes->beam_clock < target) {
    Walk<true> walk{snes};
    walk.To(target);
    // Judged before the target moves on, or a stall would look like a stop for an IRQ. With a
    // target of 1000 and a 40-clock stall, the target becomes 1040 and the next pass walks the 40.
    const bool arrived = snes->beam_clock == target;
    if (walk.stall && stalls != Stalls::kDrop && g_beam.charge_hook)
      g_beam.charge_hook(snes, walk.stall);
    if (stalls == Stalls::kChargeAndExtend) target += walk.stall;
    if (!arrived) break;
  }
  snes->beam_advancing = 0;
}

inline void Sync(Snes* snes, uint64_t target, Stalls stalls) {
  if (g_beam.hold || snes->beam_advancing || target == snes->beam_clock) return;
  if (target < snes->beam_clock) return snes_rebase_master_clock(snes, target);
  // Short of the walk's next stop, one step is all it would take.
  if (target < beam_free_run_until(snes))
    return MoveBetweenStops(snes, static_cast<uint32_t>(target - snes->beam_clock));
  WalkAndCharge(snes, target, stalls);
}

}  // namespace

void snes_sync_master_clock(Snes* snes, uint64_t target) {
  Sync(snes, target, Stalls::kChargeAndExtend);
}
void snes_sync_master_clock_parked(Snes* snes, uint64_t target) {
  Sync(snes, target, Stalls::kDrop);
}
void snes_sync_master_clock_boundary(Snes* snes, uint64_t target) {
  Sync(snes, target, Stalls::kCharge);
}

uint32_t snes_advance_beam(Snes* snes, uint32_t clocks, bool live, uint64_t* stall) {
  snes_timing_horizon_invalidate();
  const uint64_t start = snes->beam_clock;
  if (live) {
    Walk<true> walk{snes};
    walk.To(start + clocks);
    if (stall) *stall += walk.stall;
  } else {
    Walk<false>{snes}.To(start + clocks);
  }
  // Gives the clock back: from 5000, a walk that ends at 5300 returns 300 and leaves beam_clock at
  // 5000. An IRQ match can make the result less than was asked.
  return static_cast<uint32_t>(std::exchange(snes->beam_clock, start) - start);
}

uint32_t snes_advance_master_cycles(Snes* snes, uint32_t clocks) {
  // Saved and put back rather than cleared, so that a call from inside a walk does not let syncs
  // through for the rest of it.
  const uint8_t was_advancing = std::exchange(snes->beam_advancing, 1);
  const uint32_t moved = snes_advance_beam(snes, clocks, true, nullptr);
  snes->beam_clock += moved;
  snes->beam_advancing = was_advancing;
  return moved;
}

void snes_rebase_master_clock(Snes* snes, uint64_t clock) {
  snes_timing_horizon_invalidate();
  snes->beam_clock = clock;
}

void snes_charge_dma_slot(Snes* snes, uint32_t clocks) {
  if (clocks == 0) return;
  g_snes_dma_charged += clocks;
  if (g_beam.charge_hook) return g_beam.charge_hook(snes, clocks);
  snes_sync_master_clock(snes, snes->beam_clock + clocks);
}

void snes_set_hdma_beam_enabled(Snes* snes, bool enabled) {
  snes_timing_horizon_invalidate();
  snes->hdma_beam_off = !enabled;
}

void snes_set_ppu_beam_enabled(Snes* snes, bool enabled) {
  snes_timing_horizon_invalidate();
  snes->ppu_beam = enabled;
}

void snes_set_raster_irq_beam_enabled(bool enabled) {
  snes_timing_horizon_invalidate();
  g_beam.raster_irq_off = !enabled;
}

// Sync() heeds the hold, but snes_advance_beam() still moves the beam. Targets are absolute, so
// the first sync after the release sets out to cover the whole gap.
void snes_beam_hold(bool held) {
  snes_timing_horizon_invalidate();
  g_beam.hold = held;
}

bool snes_beam_held() { return g_beam.hold; }

// With no hook a walk's stall is not charged, though snes_sync_master_clock() still moves its
// target by it.
void snes_set_master_clock_charge_hook(MasterClockChargeHook hook) { g_beam.charge_hook = hook; }
