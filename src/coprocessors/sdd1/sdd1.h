// The S-DD1: four switchable 1 MiB windows onto the ROM at banks $C0-$FF, and a decompressor that
// stands between those banks and DMA. It has no clock: a block is decoded when its first byte is
// asked for. KORVANE_SDD1_DEBUG traces it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/cart/cart_chip.h"
#include "util/bytes.h"

struct Sdd1 {
  // A decoded block, and how much of it has been handed out.
  struct Output {
    ByteArray bytes;
    size_t position = 0;
  };
  // A DMA channel that was started on a compressed block.
  struct Stream {
    uint8_t armed = 0;
    uint32_t source = 0, input = 0, remaining = 0;
    uint8_t ready = 0;
    Output output;
  };
  // The chip's own copy of a channel's registers, for a block that the S-CPU reads by itself.
  struct Shadow {
    uint32_t source = 0;
    uint16_t count = 0;
    Output output;
  };

  std::span<const uint8_t> rom;
  uint8_t dma_enable = 0, decompression_enable = 0;  // $4800 and $4801: a bit for each channel.
  std::array<uint8_t, 4> window_banks = {0, 1, 2, 3};
  std::array<Stream, 8> streams;
  std::array<Shadow, 8> shadows;
};

// Through the windows; 0 beyond the ROM.
uint8_t sdd1_mmc_read_byte(const Sdd1& chip, uint32_t address);

// Decodes `size` bytes, and moves `address` on to where the decoder stopped reading.
ByteArray sdd1_decompress(const Sdd1& chip, uint32_t& address, size_t size);

bool Sdd1DebugOn();

extern const CartChip kSdd1Chip;
