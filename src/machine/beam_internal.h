// What the beam's walk, its timing queries, the registers and DMA share.
#pragma once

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

inline void beam_latch_irq(Snes* snes, uint64_t clock) {
  snes->irq_time = clock;
  snes->irq_flag = 1;
  snes->irq_in_field = 1;
  ++snes->irq_count;
}
