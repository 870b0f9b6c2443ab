// The raster beam: where the picture is, in master clocks.
//
// The CPU runs ahead of the beam. snes_sync_master_clock() walks the beam up to it and, on the
// way, runs HDMA, latches IRQ and NMI, reads the joypads and hands each line to the PPU. The clocks
// that HDMA takes from the CPU go back to it through the charge hook. beam_timing.h answers
// questions about the beam without moving it.
#pragma once

#include <cstdint>

#include "machine/console/snes.h"

inline constexpr uint32_t kLineClocks = 1364;
inline constexpr uint32_t kShortLineClocks = 1360;
inline constexpr uint32_t kFieldLines = 262;
inline constexpr uint32_t kFieldClocks = kLineClocks * kFieldLines;
inline constexpr uint32_t kMasterClockHz = 21'477'272;

inline constexpr uint32_t kLastVisibleLine = 224;
inline constexpr uint32_t kVblankLine = 225;
inline constexpr uint32_t kShortLine = 240;  // Four clocks short in odd, non-interlaced fields.
inline constexpr uint32_t kLastLine = kFieldLines - 1;

inline constexpr uint32_t kHdmaPoint = 1104;  // Clocks into each visible line.

// Brings the beam to `target`, or one clock past an IRQ match on the way. HDMA stalls are charged
// to the CPU and move the target with it. A target behind the beam only re-stamps its clock.
// Nothing happens while the beam is held or already moving.
void snes_sync_master_clock(Snes* snes, uint64_t target);
// The same for a CPU that is not running: stalls are dropped.
void snes_sync_master_clock_parked(Snes* snes, uint64_t target);
// The same with stalls charged but the target left where it is.
void snes_sync_master_clock_boundary(Snes* snes, uint64_t target);

// Moves the beam and its clock by up to `clocks`, dropping stalls. Returns the clocks moved.
uint32_t snes_advance_master_cycles(Snes* snes, uint32_t clocks);
// One walk of the position alone; the caller adds the result to `beam_clock`. A walk that is not
// `live` raises no IRQ and runs neither HDMA nor the PPU. Stalls are added to `*stall` if given.
uint32_t snes_advance_beam(Snes* snes, uint32_t clocks, bool live, uint64_t* stall);
// Sets the beam's clock without moving it.
void snes_rebase_master_clock(Snes* snes, uint64_t clock);

// Takes `clocks` from the CPU for general DMA.
void snes_charge_dma_slot(Snes* snes, uint32_t clocks);
// All the clocks that general DMA has taken so far.
extern uint64_t g_snes_dma_charged;

void snes_set_hdma_beam_enabled(Snes* snes, bool enabled);
void snes_set_ppu_beam_enabled(Snes* snes, bool enabled);
void snes_set_raster_irq_beam_enabled(bool enabled);
// Freezes the beam while native pacing lets the game finish its frame.
void snes_beam_hold(bool held);
[[nodiscard]] bool snes_beam_held();

// Adds stall clocks to the CPU's clock and lets the beam follow.
using MasterClockChargeHook = void (*)(Snes* snes, uint64_t clocks);
void snes_set_master_clock_charge_hook(MasterClockChargeHook hook);

// Installed by the bridge. Given the master clock of an HDMA point, reports the end of the CPU
// cycle at which HDMA takes the bus and the length of the cycle after it; false when it cannot
// tell.
using HdmaEdgeHook = bool (*)(uint64_t point, uint64_t* edge, uint32_t* cycle_clocks);
extern HdmaEdgeHook g_snes_hdma_edge_hook;
