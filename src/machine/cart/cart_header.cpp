/*
 * Finds the header in a cartridge file, judges from it which board and coprocessor the cartridge
 * has, and makes the padded ROM image. cart_identify() checks the file's size, has FindHeader()
 * score the candidate positions, and passes the winner to ChooseType() and BatteryRamSize(). The
 * size check comes first because the reads after it rely on it. cart_dsp_variant() works later,
 * from the ROM of an installed cartridge.
 */
#include "machine/cart/cart_header.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "machine/cart/cart_chip.h"

namespace {

constexpr uint32_t kLoRomHeader = 0x7FC0;
constexpr uint32_t kHiRomHeader = 0xFFC0;
// Past 4 MiB a HiROM board starts banks $00-$3F and $40-$7D at the image's fifth MiB.
constexpr uint32_t kLargeHiRomHeader = 0x40FFC0;
constexpr uint32_t kCopierHeaderSize = 512;
constexpr uint32_t kSmallestImage = 0x8000;
constexpr size_t kLargestImage = size_t{1} << 30;  // Sizes are 32 bits wide once padded.
constexpr uint32_t kKibibyte = 1024;

// Offsets from the header's position.
enum HeaderField : int {
  // The negative fields lie before the header, and count only for the header kinds that have them.
  kMakerCode = -0x10,
  kGameCode = -0x0E,
  kFlashSize = -4,
  kExpansionRamSize = -3,
  kSpecialVersion = -2,
  kSubtype = -1,
  kTitle = 0x00,
  kTitleLastByte = 0x14,
  kMapMode = 0x15,
  kChipset = 0x16,
  kRomSize = 0x17,
  kRamSize = 0x18,
  kRegion = 0x19,
  kMaker = 0x1A,
  kVersion = 0x1B,
  kComplement = 0x1C,
  kChecksum = 0x1E,
  kResetVector = 0x3C,
};

// The chipset's high nibble.
enum Coprocessor : int { kSuperFx = 0x1, kSa1 = 0x3, kSdd1 = 0x4, kCustom = 0xF };

uint16_t WordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

std::string PrintableText(const uint8_t* bytes, size_t length) {
  std::string text(bytes, bytes + length);
  // Bytes from $80 up become dots whether char is signed or not: as negative values they fall
  // below $20.
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '.';
  return text;
}

int ScoreFirstInstruction(std::span<const uint8_t> image, uint32_t position, uint16_t vector) {
  // The second term is where the 32 KiB holding the header begins. For a header at $FFC0 that is
  // $8000, so vector $8123 gives $8123; a copier header moves both by 512. A position below
  // kLoRomHeader would wrap around.
  const size_t offset = (vector & 0x7FFF) + (position - kLoRomHeader);
  // A vector that leads outside the file costs more than any opcode.
  if (offset >= image.size()) return -14 - 6;
  // Code at reset tends to begin by setting up the processor, so such opcodes speak for the
  // header, and a break, a stop or erased ROM against it.
  switch (image[offset]) {
    case 0x78:  // SEI
    case 0x18:  // CLC
      return 6;
    case 0x4C:  // JMP
    case 0x5C:  // JML
    case 0x9C:  // STZ
      return 3;
    case 0x00:  // BRK
    case 0xFF:  // Erased.
    case 0xDB:  // STP
      return -6;
    default: return 0;
  }
}

// The fields of `header` must be filled in already. A perfect header scores 6 + 5 * 5 + 8 + 8 =
// 47.
int Score(const CartHeader& header, std::span<const uint8_t> image, uint32_t position) {
  const uint16_t vector = WordAt(&image[position + kResetVector]);
  int score = ScoreFirstInstruction(image, position, vector);
  score += header.layout() <= 3 || header.layout() == 5 ? 5 : -2;
  score += (header.map_mode & 0xE0) == 0x20 ? 5 : -4;
  score += header.chipset < 0x60 || header.chipset >= 0xE0 ? 5 : -2;
  score += header.chips() <= 6 || header.chips() == 9 || header.chips() == 10 ? 5 : -2;
  score += header.region < 0x15 ? 5 : -2;
  // Summed as int, so nothing wraps: two zeros give 0 and two $FFFF give $1FFFE, and neither
  // passes.
  score += header.checksum + header.checksum_complement == 0xFFFF ? 8 : -6;
  // Reset starts in bank 0, whose lower half holds no ROM.
  score += vector >= 0x8000 ? 8 : -20;
  return score;
}

struct FoundHeader {
  CartHeader header;
  uint32_t copier_bytes;
};

FoundHeader FindHeader(std::span<const uint8_t> image) {
  // The fallback when nothing scores above 0: LoROM without a copier header. The image must hold
  // at least $8000 bytes for this read.
  FoundHeader best{readHeader(image, kLoRomHeader), 0};
  for (const uint32_t position : {kLoRomHeader, kHiRomHeader, kLargeHiRomHeader}) {
    for (const uint32_t copier_bytes : {0u, kCopierHeaderSize}) {
      if (position + copier_bytes + kCartHeaderSize > image.size()) continue;
      CartHeader header = readHeader(image, position + copier_bytes);
      // Strictly greater, so a tie keeps the earlier candidate: LoROM before HiROM, and no copier
      // header before one.
      if (header.score > std::max(best.header.score, 0)) best = {std::move(header), copier_bytes};
    }
  }
  return best;
}

CartType ChooseType(const CartHeader& header) {
  const bool chip_on_board = header.chips() == 3 || header.chips() == 5;
  // The bare names below are chipset nibbles from Coprocessor, not CartType values.
  switch (header.coprocessor()) {
    case 0:
      // The mask ignores bits 0 and 4, so map modes $20, $21, $30 and $31 pass.
      if (!chip_on_board || (header.map_mode & 0xEE) != 0x20) break;
      return header.layout() == 1 ? CartType::kDsp1HiRom : CartType::kDsp1;
    case kSuperFx: return CartType::kSuperFx;
    case kSa1: return CartType::kSa1;
    case kSdd1:
      if (chip_on_board && header.layout() == 2) return CartType::kSdd1;
      break;
    case kCustom:
      if (header.subtype == 0x10) return CartType::kCx4;
      // A basic header has no sub-type to go by, so the map mode and chip count decide.
      if (header.kind == CartHeaderKind::kBasic && header.map_mode == 0x20 && header.chips() == 3)
        return CartType::kCx4;
      std::fprintf(stderr,
                   "Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) — its register "
                   "window is unbacked; expect off-rails reads.\n",
                   header.subtype);
      break;
  }
  // What matches no chip runs as a plain board, chosen by where the header was found.
  return header.board;
}

uint32_t BatteryRamSize(const CartHeader& header, CartType type) {
  switch (type) {
    case CartType::kSuperFx:
      // Both sizes are either 0 or at least 2 KiB, so these tests only ask whether one is given.
      if (header.expansion_ram_size > kKibibyte) return header.expansion_ram_size;
      return header.ram_size > kKibibyte ? header.ram_size : 64 * kKibibyte;
    case CartType::kCx4: return 0;
    case CartType::kLoRom:
    // A chip count of 0 means ROM alone, and the header's RAM size is then ignored.
    case CartType::kHiRom: return header.chips() ? header.ram_size : 0;
    default: return header.ram_size > kKibibyte ? header.ram_size : 0;
  }
}

uint32_t PaddedSize(uint32_t image_size) {
  // 1.5 MiB becomes 2 MiB. The limit of kLargestImage keeps std::bit_ceil() within 32 bits.
  return std::max(std::bit_ceil(image_size), kSmallestImage);
}

// A board whose size is no power of two holds a large and a small chip; the small one repeats.
std::vector<uint8_t> PadWithMirrors(std::span<const uint8_t> image) {
  const auto size = static_cast<uint32_t>(image.size());
  std::vector<uint8_t> rom(PaddedSize(size));
  std::ranges::copy(image, rom.begin());
  for (uint32_t offset = size; offset < rom.size(); ++offset)
    rom[offset] = image[cart_image_offset(size, offset)];
  return rom;
}

}  // namespace

// The padding after the image repeats, for each size of piece that the image's size is made of from
// the smallest up, the piece just before it; and the padded ROM repeats through the whole map.
uint32_t cart_image_offset(uint32_t image_size, uint32_t offset) {
  // A size of 0 has no pieces, and the inner loop would never end.
  if (image_size == 0) return 0;
  offset &= PaddedSize(image_size) - 1;
  // With 1.25 MiB ($140000), offset $1D0000 passes the $40000 piece, which fills up to $180000,
  // and lies in the copy of the next $80000. That leads back to $150000, still in the padding, so
  // a second round takes off $40000 and ends at $110000.
  while (offset >= image_size) {
    uint32_t filled = image_size;
    for (uint32_t piece = 1;; piece <<= 1) {
      if (!(filled & piece)) continue;
      if (offset < filled + piece) {
        offset -= piece;
        break;
      }
      // The addition carries, so the next bit to be found set may be a merged piece, as large as
      // everything just doubled.
      filled += piece;
    }
  }
  return offset;
}

CartHeader readHeader(std::span<const uint8_t> image, uint32_t position) {
  const uint8_t* bytes = &image[position];
  CartHeader header;
  header.title = PrintableText(bytes + kTitle, 21);
  header.map_mode = bytes[kMapMode];
  header.chipset = bytes[kChipset];
  // The mask keeps the shift below 32; a byte of $0A gives 1 MiB.
  header.rom_size = uint64_t{kKibibyte} << (bytes[kRomSize] & 31);
  // 0 means no RAM, and larger bytes than 8 are held at 256 KiB.
  header.ram_size = bytes[kRamSize] ? kKibibyte << std::min<int>(bytes[kRamSize], 8) : 0;
  header.region = bytes[kRegion];
  header.maker = bytes[kMaker];
  header.version = bytes[kVersion];
  header.checksum_complement = WordAt(bytes + kComplement);
  header.checksum = WordAt(bytes + kChecksum);

  if (header.maker == 0x33) {
    header.kind = CartHeaderKind::kExtended;
    header.maker_code = PrintableText(bytes + kMakerCode, 2);
    header.game_code = PrintableText(bytes + kGameCode, 4);
    header.expansion_flash_size = uint64_t{kKibibyte} << (bytes[kFlashSize] & 31);
    const uint8_t ram = bytes[kExpansionRamSize];
    // Here a byte above 8 counts as no RAM instead of being capped.
    header.expansion_ram_size = ram >= 1 && ram <= 8 ? kKibibyte << ram : 0;
    header.special_version = bytes[kSpecialVersion];
  } else if (bytes[kTitleLastByte] == 0) {
    header.kind = CartHeaderKind::kWithSubtype;
  }
  // A basic header leaves the sub-type at 0, since the byte there may be ordinary ROM.
  if (header.kind != CartHeaderKind::kBasic) header.subtype = bytes[kSubtype];

  // Comes after the fields above, which Score() reads.
  header.score = Score(header, image, position);
  header.pal = (header.region >= 2 && header.region <= 12) || header.region == 17;
  // The limit leaves room for a copier header: LoROM is then at $81C0, while HiROM begins at
  // $FFC0.
  header.board = position < 0x9000 ? CartType::kLoRom : CartType::kHiRom;
  return header;
}

std::optional<CartImage> cart_identify(std::span<const uint8_t> file) {
  // $8000 bytes are just enough for the first candidate, whose header ends at $7FC0 + $40.
  if (file.size() < kSmallestImage) {
    std::fprintf(stderr, "Failed to load rom: rom to small (%d bytes)\n",
                 static_cast<int>(file.size()));
    return std::nullopt;
  }
  if (file.size() > kLargestImage) {
    std::fprintf(stderr, "Failed to load rom: rom too large\n");
    return std::nullopt;
  }
  const auto [header, copier_bytes] = FindHeader(file);
  const CartType type = ChooseType(header);
  // The copier header is dropped before padding, so the sizes and mirrors are those of the ROM
  // alone.
  const std::span<const uint8_t> image = file.subspan(copier_bytes);
  return CartImage{header, type, PadWithMirrors(image), static_cast<uint32_t>(image.size()),
                   BatteryRamSize(header, type)};
}

int cart_dsp_variant(const Cart* cart) {
  // Only the LoROM type is told apart; others, and a ROM too small to hold the header, count as
  // variant 1.
  if (cart->type != CartType::kDsp1 || cart->rom_size < kSmallestImage) return 1;
  const uint8_t* header = cart->rom + kLoRomHeader;
  const uint8_t map_mode = header[kMapMode], chipset = header[kChipset];
  if (map_mode == 0x20 && chipset == 0x05) return 2;
  // The maker matters here: with another one, the same map mode and chipset give variant 1.
  if (map_mode == 0x30 && chipset == 0x05 && header[kMaker] == 0xB2) return 3;
  if (map_mode == 0x30 && chipset == 0x03) return 4;
  return 1;
}
