// The header inside a cartridge image, and how much it looks like one.
//
// Nothing in a file says where its header is, so cart_identify() reads all six places where one
// can be and believes the one that scores best.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/cart/cart.h"

enum class CartHeaderKind : uint8_t {
  kBasic = 1,
  kWithSubtype,  // The title's last byte is 0, and the byte before the header is a sub-type.
  kExtended,     // The maker is $33, and sixteen more bytes precede the header.
};

struct CartHeader {
  CartHeaderKind kind = CartHeaderKind::kBasic;
  std::string title;
  uint8_t map_mode = 0;
  uint8_t chipset = 0;
  uint64_t rom_size = 0;
  uint32_t ram_size = 0;
  uint8_t region = 0;
  uint8_t maker = 0;
  uint8_t version = 0;
  uint16_t checksum_complement = 0;
  uint16_t checksum = 0;

  std::string maker_code, game_code;
  uint64_t expansion_flash_size = 0;
  uint32_t expansion_ram_size = 0;
  uint8_t special_version = 0;
  uint8_t subtype = 0;

  int score = -50;
  bool pal = false;
  CartType board = CartType::kLoRom;

  int layout() const { return map_mode & 0x0F; }
  int coprocessor() const { return chipset >> 4; }
  int chips() const { return chipset & 0x0F; }
};

inline constexpr uint32_t kCartHeaderSize = 0x40;

// The image must hold the kCartHeaderSize bytes at `position`, which is $7FC0 or more.
CartHeader readHeader(std::span<const uint8_t> image, uint32_t position);

struct CartImage {
  CartHeader header;
  CartType type;
  std::vector<uint8_t> rom;  // Without a copier header, and padded to a power of two.
  uint32_t image_size;       // Before padding.
  uint32_t ram_size;
};
// Which byte of an image of `image_size` bytes the machine reads at `offset` of its ROM, which
// repeats the image up to a power of two and that through the whole map.
uint32_t cart_image_offset(uint32_t image_size, uint32_t offset);

// Where an address of a HiROM board lies in a ROM of `rom_size` bytes. Past 4 MiB, banks $C0-$FF
// hold the first 4 MiB and banks $40-$7D, whose upper halves banks $00-$3F share, the next; up to
// 4 MiB they are the same.
constexpr uint32_t cart_hirom_offset(uint32_t rom_size, uint8_t bank, uint16_t addr) {
  const uint32_t upper_part = rom_size > 0x400000 && !(bank & 0x80) ? 0x400000 : 0;
  return upper_part | (bank & 0x3Fu) << 16 | addr;
}

// Needs no machine. Says why when it refuses a file.
[[nodiscard]] std::optional<CartImage> cart_identify(std::span<const uint8_t> file);
