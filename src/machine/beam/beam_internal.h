// What the beam's walk, its timing queries, the registers and DMA share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "machine/beam/beam.h"
#include "machine/beam/timing_rules.h"
#include "ppu/ppu.h"
#include "util/compiler.h"

// A general DMA that moves the beam as it goes. The CPU's clock has been charged neither the lead
// nor the refreshes, so the position that the PPU sees is worked out from these.
struct DmaBeam {
  bool active = false;
  uint64_t start = 0;
  uint64_t lead = 0;
  uint32_t refreshes = 0;
  uint64_t next_refresh = 0;  // 0 until first needed.
};

struct BeamControl {
  Snes* latch_snes = nullptr;  // The machine that the PPU's hooks look at.
  bool hold = false;
  bool raster_irq_off = false;
  MasterClockChargeHook charge_hook = nullptr;
  DmaBeam dma;
};
extern BeamControl g_beam;

inline constexpr uint32_t kAutoJoypadClocks = 4224;

// Whether odd fields have a short line just now.
inline bool beam_short_lines(const Snes* snes) {
  return timing_rules().short_line && !(snes->ppu && (snes->ppu->regs.setini & kSetIniInterlace));
}

inline uint32_t beam_line_clocks(const Snes* snes, uint32_t line, bool odd) {
  return line == kShortLine && odd && beam_short_lines(snes) ? kShortLineClocks : kLineClocks;
}
inline uint32_t beam_line_clocks(const Snes* snes) {
  return beam_line_clocks(snes, snes->vpos, snes->field_odd);
}

// How far into line 225, which starts at `line_start`, the automatic joypad read happens.
constexpr uint32_t beam_auto_joypad_point(uint64_t line_start) {
  return 131 + static_cast<uint8_t>(125 - line_start);
}

// The H/V timer's settings, and where they match.
struct IrqTimer {
  bool h_enabled, v_enabled;
  uint32_t htime, vtime;

  static IrqTimer Of(const Snes* snes) {
    return {snes->h_irq_enabled != 0, snes->v_irq_enabled != 0, snes->h_timer, snes->v_timer};
  }
  bool enabled() const { return h_enabled || v_enabled; }
  // Clocks into the line.
  uint32_t point() const { return h_enabled ? htime * 4 + 4 : 0; }
  bool wants_line(uint32_t line) const { return !v_enabled || line == vtime; }
  // The very last dot of a field never matches.
  static bool IsLastDot(uint32_t line, uint32_t h) {
    return line == kLastLine && h + 4 == kLineClocks;
  }
  bool matches_line(uint32_t line, uint32_t line_clocks) const {
    return wants_line(line) && point() < line_clocks && !IsLastDot(line, point());
  }
  // The short line lacks the last dot, so a match there falls on the first clock of the next line.
  bool spills_to(const Snes* snes, uint32_t line, uint32_t h, bool odd) const {
    return line == kShortLine + 1 && h == 0 && odd && h_enabled && point() == kShortLineClocks &&
           wants_line(kShortLine) && beam_short_lines(snes);
  }
};

// While the joypads are being read, each visible line is also walked in two at this point.
inline constexpr uint32_t kAutoJoypadStop = 1024;

// Where an enabled H/V timer ends the walk's free run on the line: one clock past a match still
// ahead, else `stop`. 0 when a match spills over from the short line or the next step has a late
// match to count.
inline uint32_t beam_irq_stop(const Snes* snes, uint32_t stop) {
  const IrqTimer timer = IrqTimer::Of(snes);
  const uint32_t h = snes->hpos, line = snes->vpos;
  if (h == 0 && line == kShortLine + 1) return 0;
  if (!timer.wants_line(line) || timer.point() >= beam_line_clocks(snes)) return stop;
  if (timer.point() >= h) return std::min(stop, timer.point() + 1);
  return snes->irq_in_field || snes->irq_late_key == (timer.point() | line << 16) ? stop : 0;
}

// The master clock below which the walk passes none of its stops: moving the beam there changes its
// position and counts down the automatic joypad read, nothing else. 0 when none can be promised.
VG_INLINE uint64_t beam_free_run_until(const Snes* snes) {
  const uint32_t h = snes->hpos, line = snes->vpos;
  // Rules not yet worked out are left to the walk, which works them out; so this asks nothing.
  if (g_beam.hold || snes->beam_advancing || !g_timing_rules.resolved) return 0;

  uint32_t stop;
  if (line <= kLastVisibleLine) {
    stop = !snes->hdma_beam_off && h < kHdmaPoint ? kHdmaPoint : kLineClocks;
    if (snes->autojoy_busy && h < kAutoJoypadStop) stop = kAutoJoypadStop;
    if (line == 0 && snes->hdma_init_stall && h < snes->hdma_init_dot)
      stop = std::min(stop, snes->hdma_init_dot);
  } else {
    stop = beam_line_clocks(snes);
    if (line == kVblankLine) {
      if (h == 0) return 0;  // The automatic joypad read starts here.
      if (timing_rules().hvbjoy_exact) {
        const uint32_t point = beam_auto_joypad_point(snes->beam_clock - h);
        if (h == point) return 0;
        if (h < point) stop = std::min(stop, point);
      }
    }
  }
  // Every stop short of the line's end lies ahead; so does the end, unless interlace was turned off
  // after the beam had passed it.
  if (h >= stop) return 0;

  if ((snes->h_irq_enabled || snes->v_irq_enabled) && !g_beam.raster_irq_off) {
    stop = beam_irq_stop(snes, stop);
    if (stop == 0) return 0;
  }
  return snes->beam_clock - h + stop;
}

// The same, for a move that may change nothing but the position.
inline uint64_t beam_quiet_until(const Snes* snes) {
  return snes->autojoy_busy ? 0 : beam_free_run_until(snes);
}

inline void beam_latch_irq(Snes* snes, uint64_t clock) {
  snes->irq_time = clock;
  snes->irq_flag = 1;
  snes->irq_in_field = 1;
  ++snes->irq_count;
}
