// What the beam's walk, its timing queries, the registers and DMA share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "machine/beam.h"
#include "machine/timing_rules.h"
#include "ppu/ppu.h"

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

// The master clock below which moving the beam only changes `hpos`: the walk would stop at none of
// its points on the way. 0 when none can be promised.
inline uint64_t beam_quiet_until(const Snes* snes) {
  const uint32_t h = snes->hpos, line = snes->vpos, line_clocks = beam_line_clocks(snes);
  if (g_beam.hold || snes->beam_advancing || snes->autojoy_busy || h >= line_clocks) return 0;

  uint32_t stop = line_clocks;
  if (line <= kLastVisibleLine) {
    if (!snes->hdma_beam_off && h < kHdmaPoint) stop = kHdmaPoint;
    if (line == 0 && snes->hdma_init_stall && h < snes->hdma_init_dot)
      stop = std::min(stop, snes->hdma_init_dot);
  } else if (line == kVblankLine) {
    if (h == 0) return 0;  // The automatic joypad read starts here.
    if (timing_rules().hvbjoy_exact) {
      const uint32_t point = beam_auto_joypad_point(snes->beam_clock - h);
      if (h == point) return 0;
      if (h < point) stop = std::min(stop, point);
    }
  }

  const IrqTimer timer = IrqTimer::Of(snes);
  if (timer.enabled() && !g_beam.raster_irq_off) {
    if (h == 0 && line == kShortLine + 1) return 0;  // A match on the short line spills over.
    if (timer.wants_line(line) && timer.point() < line_clocks) {
      if (timer.point() >= h)
        stop = std::min(stop, timer.point() + 1);
      else if (!snes->irq_in_field && snes->irq_late_key != (timer.point() | line << 16))
        return 0;  // The next step has a late match to count.
    }
  }
  return snes->beam_clock - h + stop;
}

inline void beam_latch_irq(Snes* snes, uint64_t clock) {
  snes->irq_time = clock;
  snes->irq_flag = 1;
  snes->irq_in_field = 1;
  ++snes->irq_count;
}
