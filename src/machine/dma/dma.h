// The DMA unit: eight channels, their registers at $4300-$437F, general DMA and HDMA.
//
// A general DMA runs to its end inside the write to MDMAEN, charging the CPU as it goes so that the
// beam keeps moving; HDMA's turn on one of its channels ends that channel's part at once. The
// beam calls dma_initHdmaWork() as a field starts and dma_doHdmaWork() on each visible line; both
// return the clocks they took.
#pragma once

#include <array>
#include <cstdint>

#include "machine/console/snes.h"

inline constexpr int kDmaChannels = 8;

// Laid out as the machine stream holds it.
struct DmaChannel {
  uint8_t b_addr;  // $43x1: the B-bus register.
  uint8_t reserved0;
  uint16_t a_addr;  // $43x2: the A-bus address, or the start of the HDMA table.
  uint8_t a_bank;   // $43x4
  uint8_t reserved1;
  uint16_t size;     // $43x5: bytes left (0 is 65,536), or the indirect HDMA address.
  uint8_t ind_bank;  // $43x7
  uint8_t reserved2;
  uint16_t table_addr;  // $43x8
  uint8_t rep_count;    // $43xA
  uint8_t unused_byte;  // $43xB and $43xF
  uint8_t dma_active;
  uint8_t hdma_active;
  uint8_t mode, fixed, decrement, indirect, from_b, unused_bit;  // $43x0
  uint8_t do_transfer;                                           // HDMA transfers on the next line.
  uint8_t terminated;   // The HDMA table has ended for this field.
  uint8_t unit_offset;  // 0-3: the byte within the transfer unit.
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26);

struct Dma {
  Snes* owner;
  uint8_t hdma_init_pending;  // Channels enabled after this field's initialisation.
  std::array<DmaChannel, kDmaChannels> channel;
  uint32_t dma_clocks;
  uint8_t dma_busy;  // A general DMA has channels left.
};

Dma* dma_init(Snes* snes);
void dma_reset(Dma* dma);
void dma_saveload(Dma* dma, SaveLoadStream* stream);

uint8_t dma_read(const Dma* dma, uint16_t addr);
void dma_write(Dma* dma, uint16_t addr, uint8_t value);

// A whole write to MDMAEN: alignment to the CPU's cycles, the transfer and its charge.
void dma_runGeneral(Dma* dma, uint8_t channels);
// What a write to MDMAEN, or with `hdma` to HDMAEN, does to the channels' flags.
void dma_startDma(Dma* dma, uint8_t channels, bool hdma);
// One two-clock step of a general DMA, charging nothing. Returns whether it is still busy.
bool dma_cycle(Dma* dma);
// Runs a general DMA to its end, charging eight clocks for each channel and each byte.
void dma_runDmaTimed(Dma* dma, void (*charge)(Snes* snes, uint32_t clocks));

uint32_t dma_initHdmaWork(Dma* dma);
// The same with the unit's overhead added when any channel was loaded.
uint32_t dma_initHdmaWithClocks(Dma* dma);
uint32_t dma_doHdmaWork(Dma* dma);
inline constexpr uint32_t kHdmaOverheadClocks = 18;

inline uint8_t dma_hdma_pending_init_get(const Dma* dma) {
  return dma ? dma->hdma_init_pending : 0;
}
inline void dma_hdma_pending_init_set(Dma* dma, uint8_t channels) {
  if (dma) dma->hdma_init_pending = channels;
}

// The CPU's bus cycles around the write to MDMAEN, in master clocks.
struct DmaEdgeTiming {
  uint32_t write_lead = 24;  // From the CPU's clock to the cycle after which DMA takes the bus.
  uint32_t write_len = 6;    // That cycle.
  uint32_t next_len = 6;     // The one that the CPU resumes with.
};
// Installed by the bridge; false leaves the defaults.
using DmaEdgeHook = bool (*)(uint16_t reg, DmaEdgeTiming* timing);
extern DmaEdgeHook g_snes_dma_edge_hook;
