// What DMA tells a developer, on standard error: KORVANE_REG_TRACE lists the first transfers,
// KORVANE_DMA_LOG the cost of each, and KORVANE_DMA_DEBUG their set-up and first bytes.
#pragma once

#include <cstdint>

#include "machine/dma/dma.h"
#include "util/switches.h"

void dma_trace_trigger(const Dma* dma, uint8_t channels);
void dma_trace_cost(uint8_t channels, uint64_t body, uint64_t total);
// Warns, once, of a transfer out of an address that a LoROM board leaves empty.
void dma_warn_of_source(const Dma* dma, uint8_t channels);

// The rest is called only when this is true.
inline bool dma_debug_on() {
  static const bool on = SwitchSet("KORVANE_DMA_DEBUG");
  return on;
}
void dma_debug_register(const Dma* dma, uint16_t addr, uint8_t value, uint8_t previous_bank);
void dma_debug_start(const Dma* dma, uint8_t channels);
void dma_debug_byte(int channel, uint32_t source, uint8_t b_addr, uint8_t value, bool from_chip);
