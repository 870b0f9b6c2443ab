// Idle-loop fast-forward: skips the passes of a loop that only waits.
//
// The generated program lists the ROM's short loops. When the interpreter has watched one pass of
// such a loop change nothing, the passes up to the next deadline or IRQ are charged without being
// run. Refresh, HDMA and the APU see the same clocks as if they had been.
#pragma once

#include <cstdint>

struct IdleLoopTable;

// Off by default. KORVANE_IDLE_FF holds over it.
void interp_bridge_set_idle_ff(bool on);
// Null, or a table without entries, for none.
void interp_bridge_select_idle_loops(const IdleLoopTable* table);

// For compiled code at the head of a listed wait on registers, which it has just gone round from
// `pass_start` and come back with its registers as they were: charges the passes that the
// interpreter would skip after watching that one, as it charges them; of a wait on the APU's ports
// alone, all those before the first pass that may see the sound CPU's next write, however near.
// Returns how many, and in `retry_at` the clock before which trying again is no use.
uint64_t idle_skip_compiled_wait(uint32_t head, uint64_t pass_start, uint64_t* retry_at);
// The same for a wait on the APU's ports that compiled code has just gone round for the first
// time, from wherever it came in: a pass begun now must come back with the registers as they are,
// and the wait must have been looked at before with them, as a whole pass, so that the costs and
// the place of each read in a pass are known.
uint64_t idle_skip_compiled_wait_entered(uint32_t head, uint64_t* retry_at);
// Whether the listed wait at `head` polls nothing but the APU's ports, with the registers as they
// are.
bool idle_compiled_wait_polls_ports(uint32_t head);

struct IdleFastForwardStats {
  uint64_t skips;
  uint64_t iterations, instructions, cycles, master_clocks;  // Skipped.
  uint64_t model_mismatches;         // Passes that cost something other than the table says.
  uint64_t scan_skips, scan_passes;  // Of loops that have no cost in the table.
};
void interp_bridge_idle_ff_stats(IdleFastForwardStats* out);
