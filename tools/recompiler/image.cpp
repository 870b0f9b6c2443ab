/*
 * Maps S-CPU addresses to offsets in the cartridge image. FixedOffset applies the board's layout
 * and may give an offset beyond the image; Offset folds that back into the image, while Repeats
 * reports it. Word and Places read through Offset, so they share its refusals.
 */
#include "recompiler/image.h"

#include "machine/cart/cart_header.h"

std::optional<Image> Image::FromFile(ByteSpan file) {
  const std::optional<CartImage> cart = cart_identify(file);
  if (!cart) return std::nullopt;
  return Image(ByteSpan(cart->rom).first(cart->image_size), cart->type);
}

std::optional<uint32_t> Image::FixedOffset(uint8_t bank, uint16_t address) const {
  const bool upper_half = address & 0x8000;
  const uint32_t low_bank = bank & 0x7F;
  // For example, $81:8123 gives bank 1, and 0x8000 | 0x0123 = 0x8123.
  const uint32_t lorom = low_bank << 15 | (address & 0x7FFF);
  // These banks are work RAM. The test comes before the switch because the LoROM case would accept
  // their upper halves.
  if (bank == 0x7E || bank == 0x7F) return std::nullopt;
  switch (board_) {
    case CartType::kLoRom:
    case CartType::kCx4:
      if (upper_half) return lorom;
      break;
    case CartType::kDsp1:  // Beside a small ROM, the chip answers from bank $20 on.
      if (upper_half && (low_bank < 0x20 || bytes_.size() > 0x100000)) return lorom;
      break;
    case CartType::kSdd1:  // The mapper can switch all the other banks.
      if (upper_half && low_bank < 0x20) return lorom;
      break;
    case CartType::kHiRom:
    case CartType::kDsp1HiRom:
      if (upper_half || (bank & 0x40))
        return cart_hirom_offset(static_cast<uint32_t>(bytes_.size()), bank, address);
      break;
    case CartType::kSuperFx:  // These two share the ROM with the S-CPU and see its every fetch.
    case CartType::kSa1:
    case CartType::kNone: break;
  }
  return std::nullopt;
}

std::optional<uint32_t> Image::Offset(uint32_t pc24, uint32_t length) const {
  // A run may not cross the end of its bank: two bytes at $00:FFFF are refused. A zero length
  // would make the `length - 1` below wrap.
  if ((pc24 & 0xFFFF) + length > 0x10000 || length == 0) return std::nullopt;
  const auto offset = FixedOffset(static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24));
  if (!offset) return std::nullopt;
  const auto size = static_cast<uint32_t>(bytes_.size());
  const uint32_t first = cart_image_offset(size, *offset);
  const uint32_t last = cart_image_offset(size, *offset + length - 1);
  // Where folding puts the two ends elsewhere than `length - 1` apart, the run is not in one
  // piece.
  return last - first == length - 1 ? std::optional(first) : std::nullopt;
}

bool Image::Repeats(uint32_t pc24) const {
  const auto offset = FixedOffset(static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24));
  return offset && *offset >= bytes_.size();
}

std::optional<uint16_t> Image::Word(uint32_t pc24) const {
  const std::optional<uint32_t> offset = Offset(pc24, 2);
  if (!offset) return std::nullopt;
  return LoadLe<uint16_t>(&bytes_[*offset]);
}

const std::vector<Image::Place>& Image::Places() const {
  if (places_) return *places_;
  auto places = std::make_shared<std::vector<Place>>();
  std::vector<bool> seen(bytes_.size());
  // Counts half banks from $00:0000 to $7F:8000, so half 3 starts at $01:8000. Going upward lets
  // the lowest address claim an offset in `seen`.
  for (uint32_t half = 0; half < 0x100; ++half) {
    if (!Offset(half << 15)) continue;
    for (uint32_t at = half << 15; at < (half + 1) << 15; ++at) {
      const std::optional<uint32_t> offset = Offset(at, 3);
      if (!offset || seen[*offset]) continue;
      seen[*offset] = true;
      // From bank $40 on, the OR changes nothing, so the address is compared with itself and
      // Repeats alone decides.
      const bool whole_bank = Offset(at | 0x400000) == offset && !Repeats(at | 0x400000);
      places->push_back({at, *offset, whole_bank});
    }
  }
  places_ = std::move(places);
  return *places_;
}
