// The cartridge: ROM, battery RAM, at most one coprocessor, and what answers at each address.
//
// snes_loadRom() finds the header of an image, chooses the board and installs it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine/console/snes.h"

struct CartChip;
struct Cx4;
struct DspN;
struct Sa1;
struct Sdd1;
struct SuperFx;

enum class CartType : uint8_t {
  kNone,
  kLoRom,
  kHiRom,
  kSuperFx,
  kCx4,
  kDsp1,       // A DSP-n on a LoROM board.
  kDsp1HiRom,  // A DSP-n on a HiROM board.
  kSa1,
  kSdd1,
};

struct Cart {
  Snes* owner;
  CartType type;
  uint8_t* rom;  // The image, padded with mirrors of its tail to a power of two.
  uint32_t rom_size;
  uint32_t rom_image_size;  // Before padding, without a copier header.
  uint8_t* ram;             // Battery RAM; null when there is none.
  uint32_t ram_size;
  const uint64_t* master_clock_source;  // The clock that a bus access brings the chip up to.
  uint32_t last_bus_addr;               // Kept up at every access on an SA-1 cartridge only.

  // Where each half bank ($0000-$7FFF and $8000-$FFFF of bank b at b * 2 and b * 2 + 1) begins in
  // the image, or null where it holds no ROM; cart_map_rom() fills it. Used while `rom_mapped`,
  // which a chip that maps the ROM itself, or a board that splits a half, leaves false.
  std::array<const uint8_t*, 512> rom_halves;
  bool rom_mapped;

  // How to drive the coprocessor (cart_chip.h) and its record; all null without one.
  const CartChip* chip;
  SuperFx* superfx;
  Cx4* cx4;
  DspN* dspn;
  Sa1* sa1;
  Sdd1* sdd1;
};

// Identifies and installs an image, with or without a copier header. Says why when it refuses.
// `image_path` is where the file came from, if anywhere.
[[nodiscard]] bool snes_loadRom(Snes* snes, std::span<const uint8_t> file,
                                std::string_view image_path = {});

Cart* cart_init(Snes* snes);
// Replaces the contents with a copy of `rom`, zeroed battery RAM and the type's coprocessor.
void cart_load(Cart* cart, CartType type, std::span<const uint8_t> rom, uint32_t ram_size,
               std::string_view image_path = {});
void cart_reset(Cart* cart);
void cart_saveload(Cart* cart, SaveLoadStream* stream);
// The clock word that some coprocessors keep outside the machine stream, and whether there is one.
bool cart_has_chip_clock(const Cart* cart);
void cart_saveload_chip_clock(Cart* cart, SaveLoadStream* stream);

// "lorom", "hirom", "superfx" and so on.
const char* cart_type_name(CartType type);

// Works out again where the ROM lies, after the type, the chip or the battery RAM has changed.
void cart_map_rom(Cart* cart);
// The ROM byte at an address by the board's rule, which cart_getRomPtr() has worked out ahead.
const uint8_t* cart_rom_ptr_by_rule(const Cart* cart, uint8_t bank, uint16_t addr);
// The ROM byte at an address, or null.
inline const uint8_t* cart_getRomPtr(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (!cart->rom_mapped) return cart_rom_ptr_by_rule(cart, bank, addr);
  const uint8_t* half = cart->rom_halves[bank << 1 | addr >> 15];
  return half ? half + (addr & 0x7FFF) : nullptr;
}
// The offset into battery RAM by the board's own rule, or -1. A SuperFX or SA-1 maps its RAM
// itself.
int cart_ram_offset(const Cart* cart, uint8_t bank, uint16_t addr);
// The cartridge bus. What maps nowhere reads 0.
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t addr);
void cart_write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value);

bool cart_is_dsp1_window(const Cart* cart, uint8_t bank, uint16_t addr);
// Whether the coprocessor, rather than plain ROM or RAM, answers this address outside the I/O area.
bool cart_is_chip_window(const Cart* cart, uint8_t bank, uint16_t addr);

inline bool cart_has_coprocessor(const Cart* cart) { return cart && cart->chip; }
void cart_sync_coprocessors(Cart* cart, uint64_t clock);
// The coprocessor's pull on the S-CPU's IRQ line, and whether it has one.
bool cart_irq_pending(const Cart* cart);
bool cart_has_irq_line(const Cart* cart);
// The S-CPU's IRQ line: the H/V timer or the coprocessor.
inline bool snes_irq_line(const Snes* snes) {
  return snes->irq_flag || (snes->cart->chip && cart_irq_pending(snes->cart));
}

inline void cart_set_master_clock_source(Cart* cart, const uint64_t* clock) {
  if (cart) cart->master_clock_source = clock;
}
inline void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart) cart->last_bus_addr = uint32_t{bank} << 16 | addr;
}
