// The one seam between the cartridge and its coprocessor.
//
// cart_attach_chip() builds the chip that the cartridge's type asks for and points Cart::chip at
// its table. The cartridge, the bus, DMA and snapshots reach the chip through that table alone.
// The first six slots are required; the others are for the chips that need them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "machine/cart/cart.h"
#include "machine/snapshot/save_load_stream.h"

struct DmaChannel;

struct CartChip {
  // Frees the chip's record and clears its pointer in the cartridge.
  void (*destroy)(Cart* cart);
  void (*reset)(Cart* cart);
  // Runs the chip up to a master clock.
  void (*sync)(Cart* cart, uint64_t clock);
  // The cartridge bus. Nothing, or false, leaves the access to the board's ROM and battery RAM.
  std::optional<uint8_t> (*read)(Cart* cart, uint8_t bank, uint16_t addr, uint8_t open_bus);
  bool (*write)(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value);
  // The chip's blocks of the machine stream, which follow the battery RAM.
  void (*saveload)(Cart* cart, SaveLoadStream* stream);

  // Judges those blocks before a load touches anything.
  bool (*state_valid)(const Cart* cart, std::span<const uint8_t> blocks) = nullptr;
  // The eight bytes of a chip whose clock travels in the execution state instead.
  void (*saveload_clock)(Cart* cart, SaveLoadStream* stream) = nullptr;
  void (*state_restored)(Cart* cart) = nullptr;

  bool (*irq_pending)(const Cart* cart) = nullptr;
  // For a chip that maps the ROM itself: stands in for cart_getRomPtr().
  const uint8_t* (*rom_ptr)(const Cart* cart, uint8_t bank, uint16_t addr) = nullptr;
  // For a chip with RAM that the S-CPU may run code from: that byte, or null.
  const uint8_t* (*ram_ptr)(const Cart* cart, uint8_t bank, uint16_t addr) = nullptr;

  // For a chip that sits in the path of DMA. It sees the writes to the DMA registers and
  // each channel that a general DMA starts, and may then supply that channel's bytes.
  void (*dma_register_written)(Cart* cart, uint16_t addr, uint8_t value) = nullptr;
  void (*dma_started)(Cart* cart, int channel, const DmaChannel& registers) = nullptr;
  std::optional<uint8_t> (*dma_byte)(Cart* cart, int channel) = nullptr;
  // Its two enable masks, $4800 | $4801 << 8, for the DMA debug lines.
  uint16_t (*dma_enable_masks)(const Cart* cart) = nullptr;
};

// Called with ROM and battery RAM in place. Leaves Cart::chip null when there is no chip to build.
// A chip that reads firmware looks beside `image_path` too.
void cart_attach_chip(Cart* cart, std::string_view image_path = {});

// For the exit report, whatever the cartridge: the chips' own lines, and their work in this
// process.
void cart_chips_report_services(std::FILE* out);
struct CartChipWork {
  uint64_t superfx_instructions, superfx_hook_entries, cx4_instructions;
};
CartChipWork cart_chips_work();

inline void cart_note_dma_register(Cart* cart, uint16_t addr, uint8_t value) {
  if (cart->chip && cart->chip->dma_register_written)
    cart->chip->dma_register_written(cart, addr, value);
}

inline void cart_state_restored(Cart* cart) {
  if (cart->chip && cart->chip->state_restored) cart->chip->state_restored(cart);
}

// The LoROM board's ROM byte at an address, whatever the cartridge's type; null below $8000 of the
// system banks.
const uint8_t* cart_lorom_ptr(const Cart* cart, uint8_t bank, uint16_t addr);
// cart_read() with the byte that a chip leaves on the bus where it drives nothing.
uint8_t cart_read_open_bus(Cart* cart, uint8_t bank, uint16_t addr, uint8_t open_bus);
// Which chip of the family, 1-4, the header of a DSP-n cartridge describes.
int cart_dsp_variant(const Cart* cart);
// Which DSP-n register an address in its window selects: 0 data, 1 status.
int cart_dsp_select(const Cart* cart, uint16_t addr);
// Whether the chip has a register at this address of the I/O area.
bool cart_is_chip_register(const Cart* cart, uint16_t addr);
