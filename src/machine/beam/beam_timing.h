// Questions about the beam that do not move it: where it is at a given clock, how far away a line,
// an IRQ, an HDMA stall or the DRAM refresh is, and when a register access really happens.
//
// All but snes_next_irq_master() are closed forms, cheap enough to ask at every slice.
#pragma once

#include <cstdint>

#include "machine/beam/beam.h"
#include "machine/beam/timing_horizon.h"

// DRAM refresh stops the CPU once a line.
inline constexpr uint32_t kRefreshClocks = 40;
constexpr uint64_t snes_refresh_point_of_line(uint64_t line_start) {
  return (line_start & ~uint64_t{7}) + 538;
}

struct BeamPosition {
  uint32_t h;  // Master clocks into the line.
  uint32_t v;
  bool short_line;

  uint32_t line_clocks() const { return short_line ? kShortLineClocks : kLineClocks; }
};
// Where the beam is, was or will be at `clock`.
BeamPosition snes_beam_at_clock(const Snes* snes, uint64_t clock);

// Clocks from the beam to the next start of `line`; 0 when it stands there.
uint32_t snes_master_clocks_until_line(const Snes* snes, uint32_t line);
uint64_t snes_clocks_to_line_ahead(const Snes* snes, uint32_t count);
// Clocks from the beam to the next H/V IRQ match; 0 when there is none to wait for.
uint64_t snes_master_clocks_until_irq(const Snes* snes);
// The master clock of the next match, taking `now` as the beam's clock.
[[nodiscard]] bool snes_next_irq_master(const Snes* snes, uint64_t now, uint64_t* out);
bool snes_irq_match_at_beam(const Snes* snes);
// The master clock below which moving the beam only changes `hpos`; 0 when none can be promised.
uint64_t snes_beam_quiet_until(const Snes* snes);
// The master clock of the next HDMA point or line end; kNever while the beam runs no HDMA.
uint64_t snes_next_beam_point(const Snes* snes);
// The master clock at which the beam may next stall the CPU; kNever when no channel is active.
uint64_t snes_next_beam_stall(const Snes* snes);
// The master clock below which a CPU that touches no register cannot tell whether the beam is
// following it: there is no HDMA, no IRQ and no edge of vertical blank. 0 when none can be
// promised.
uint64_t snes_beam_unnoticed_until(const Snes* snes);
// How many more slots of the general DMA under way pass with no HDMA between them, and with both
// the beam and the PPU's view of it staying on their lines.
uint32_t snes_dma_quiet_slots(const Snes* snes, uint32_t slot_clocks);

// The first refresh point after `clock`.
uint64_t snes_next_refresh(const Snes* snes, uint64_t clock);
// kRefreshClocks when an access `lead` clocks after `clock` has to wait for the refresh, else 0.
uint32_t snes_refresh_stall(const Snes* snes, uint64_t clock, uint32_t lead);

// Switches that, when unset, follow the APU's master-clock mode.
bool snes_refresh_at_beam();  // KORVANE_REFRESH_AT_BEAM
bool snes_hvbjoy_exact();     // KORVANE_HVBJOY_EXACT
bool snes_hblank_exact();     // KORVANE_HBLANK_EXACT

// The CPU's clock stands at the start of the instruction while the interpreter runs it, so the
// interpreter says here how far into the instruction its current access lies.
struct BusAccessTiming {
  bool active = false;   // An instruction is being timed.
  uint16_t address = 0;  // Low 16 bits of the access; 0 for none.
  uint32_t lead_lo = 0;  // Master clocks to the byte at `address`,
  uint32_t lead_hi = 0;  // and to the byte after it.
};
extern BusAccessTiming g_bus_access;

inline bool snes_access_timed(uint16_t reg) {
  return g_bus_access.active && g_bus_access.address != 0 &&
         static_cast<uint16_t>(reg - g_bus_access.address) <= 1;
}
// Master clocks from the CPU's clock to the access of `reg`, or `fallback` when that is not known.
inline uint32_t snes_access_lead(uint16_t reg, uint32_t fallback) {
  if (!snes_access_timed(reg)) return fallback;
  return reg == g_bus_access.address ? g_bus_access.lead_lo : g_bus_access.lead_hi;
}
// The master clock of an access `lead` clocks into the current instruction, refresh included.
uint64_t snes_access_clock(const Snes* snes, uint32_t lead);

// The PPU's two hooks, which snes_reset() installs: the dot and line that a counter latch captures,
// and the clock within the line and the line at which register `reg` is accessed.
void snes_latch_position(uint16_t* h_dot, uint16_t* v);
bool snes_ppu_beam(uint16_t reg, uint16_t* h_clock, uint16_t* line, bool exact = true);

// Master clocks of the last bus cycle of the instruction at `pc24`, which has just run.
uint32_t snes_last_cycle_clocks(uint32_t pc24);
// Whether that instruction ends in an idle cycle that a pending interrupt turns into a read.
bool snes_idle_cycle_reads_for_interrupt(uint32_t pc24);
