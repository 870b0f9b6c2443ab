// The cartridge image as the S-CPU sees it, so far as that is known before the game runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/cart/cart.h"
#include "util/bytes.h"

class Image {
 public:
  // Identifies the board as the machine will. Says why on standard error when it refuses.
  static std::optional<Image> FromFile(ByteSpan file);

  // Without a copier header.
  ByteSpan bytes() const { return bytes_; }
  CartType board() const { return board_; }

  // Where `length` bytes at pc24 lie in the image. Nothing unless they are ROM, in one piece, and
  // the same ROM whatever a mapper does. Beyond the image the ROM repeats it, as the machine's
  // does.
  std::optional<uint32_t> Offset(uint32_t pc24, uint32_t length = 1) const;
  // Whether the ROM at pc24 repeats the image, which a patch that adds to the image changes.
  bool Repeats(uint32_t pc24) const;
  std::optional<uint16_t> Word(uint32_t pc24) const;

  // A place of the image from which three bytes lie in one piece, by the first address that reads
  // them so, bank by bank from $00:0000.
  struct Place {
    uint32_t pc24;
    uint32_t offset;
    bool whole_bank;  // The bank $40 above reads the same bytes there, not a repeat of the image.
  };
  // Every such place once, in that order; worked out the first time that it is asked for.
  const std::vector<Place>& Places() const;

 private:
  Image(ByteSpan bytes, CartType board) : bytes_(bytes.begin(), bytes.end()), board_(board) {}

  std::optional<uint32_t> FixedOffset(uint8_t bank, uint16_t address) const;

  ByteArray bytes_;
  CartType board_;
  mutable std::shared_ptr<const std::vector<Place>> places_;  // A copy has the same bytes.
};
