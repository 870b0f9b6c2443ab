// Coprocessor time is kept in master clocks: each chip remembers how far it has run, and its sync
// function brings it up to the S-CPU.
#pragma once

#include <algorithm>
#include <cstdint>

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

// The master clock runs on through a reset, so a chip starts from here and owes nothing.
inline uint64_t ChipStartClock(const Cart* cart) {
  return cart->master_clock_source ? *cart->master_clock_source : 0;
}
