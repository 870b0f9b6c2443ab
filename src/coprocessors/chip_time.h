// Coprocessor time is kept in master clocks: each chip remembers how far it has run, and its sync
// function brings it up to the S-CPU.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "machine/cart/cart.h"

inline constexpr uint64_t kMasterClocksPerSecond = 21'477'272;

// Chips are synced many times a field. A larger debt comes from a damaged state, and is forgiven
// rather than run off while the player waits.
inline constexpr uint64_t kLargestChipDebt = kMasterClocksPerSecond;

// The cycles that a chip with a crystal of its own gets in so many master clocks. `remainder`
// carries the fraction of a cycle from one call to the next.
inline uint64_t ChipCycles(uint64_t master_clocks, uint64_t cycles_per_second,
                           uint32_t& remainder) {
  const uint64_t total = std::min(master_clocks, kLargestChipDebt) * cycles_per_second + remainder;
  remainder = static_cast<uint32_t>(total % kMasterClocksPerSecond);
  return total / kMasterClocksPerSecond;
}

// The master clocks since a chip was last brought up to time, which then moves on to `clock`. It
// moves only forward: the cartridge's accesses sync chips at the clock where the S-CPU's
// instruction began and the run loop at the S-CPU's own, and only a damaged state can hold those
// far apart, where going back and forth between them would count the same time again at every
// turn. A last sync so far ahead that only a damaged state puts it is forgotten.
inline uint64_t ChipClocksSince(uint64_t& last, uint64_t clock) {
  if (last > clock + kLargestChipDebt) last = clock;
  return clock > last ? clock - std::exchange(last, clock) : 0;
}

// The master clock runs on through a reset, so a chip starts from here and owes nothing.
inline uint64_t ChipStartClock(const Cart* cart) {
  return cart->master_clock_source ? *cart->master_clock_source : 0;
}
