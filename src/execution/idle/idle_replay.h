// Charging the passes of an idle loop without running them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "execution/bridge/bridge_state.h"
#include "execution/idle/idle_loops.h"

struct IdleStep {
  uint32_t pc24, next_pc24;
  Executed cost;
  bool made_progress;
};

struct IdleLoopLimit {
  uint64_t clock;  // No pass may come near this.
  bool hdma;       // HDMA may stall the CPU on the way.
};
// Nothing when the machine could change under the loop before the next deadline or IRQ.
[[nodiscard]] std::optional<IdleLoopLimit> idle_loop_limit();

// Charges at most `budget` passes and returns how many. A `scanned` loop has no cost in the table.
uint64_t idle_loop_charge(std::span<const IdleStep> pass, IdleLoopLimit limit, uint64_t budget,
                          bool scanned);

// Charges the passes one by one, refresh and all, for as long as a pass begins before `last_start`
// and ends before the limit; none under HDMA. `last_start` holds for a pass that reads `read_lag`
// clocks after it begins with no refresh between; one in which a refresh may come first must begin
// a refresh earlier. The clock comes out where a pass begins, as near to those as passes go.
// Returns how many, and in `last_pass` where the last of them began.
uint64_t idle_loop_charge_up_to(std::span<const IdleStep> pass, IdleLoopLimit limit,
                                uint64_t last_start, uint64_t read_lag, uint64_t* last_pass);

extern IdleFastForwardStats g_idle_ff_stats;
