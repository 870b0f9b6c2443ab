/*
 * Installs a cartridge image and decides what answers each access to it. cart_load() copies the
 * ROM, makes the battery RAM and attaches the coprocessor; cart_map_rom() then works the board's
 * rule out into a table of half banks for later ROM lookups. A read asks the chip first, then
 * battery RAM, then ROM; a write asks the chip, then battery RAM, and is otherwise dropped.
 */
#include "machine/cart/cart.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "machine/bus/bus.h"
#include "machine/cart/cart_chip.h"
#include "machine/cart/cart_header.h"
#include "machine/console/host_services.h"
#include "machine/snapshot/save_load_stream.h"

namespace {

constexpr uint32_t kMebibyte = 1 << 20;

constexpr bool IsUpperHalf(uint16_t addr) { return addr >= 0x8000; }
// Bit 7 stays in the mask, so $FE and $FF do not match and can still reach the cartridge.
constexpr bool IsWramBank(uint8_t bank) { return (bank & 0xFE) == 0x7E; }
// The lower half of a system bank belongs to the console, and never holds ROM.
constexpr bool IsLowAddress(uint8_t bank, uint16_t addr) {
  return bus_is_system_bank(bank) && !IsUpperHalf(addr);
}
// $6000-$7FFF of a system bank, which is left to the cartridge.
constexpr bool IsExpansionWindow(uint8_t bank, uint16_t addr) {
  return bus_is_system_bank(bank) && (addr & 0xE000) == 0x6000;
}
// The S-CPU's vectors, which a CX4 answers for while it holds the ROM.
constexpr bool IsVectorArea(uint8_t bank, uint16_t addr) {
  return (bank & 0x7F) == 0 && addr >= 0xFFC0;
}
// Banks `first` to `last`, and their mirrors from $80 up.
constexpr bool InBanks(uint8_t bank, uint8_t first, uint8_t last) {
  return (bank & 0x7F) >= first && (bank & 0x7F) <= last;
}

// The size must not be 0, which passes the power-of-two test and would leave the offset unbounded;
// cart_rom_ptr_by_rule() turns away a cartridge without ROM first.
const uint8_t* RomAt(const Cart* cart, uint32_t offset) {
  const uint32_t size = cart->rom_size;
  return cart->rom + ((size & (size - 1)) == 0 ? offset & (size - 1) : offset % size);
}

// Where a half bank begins in the image when it is one run of it, null when it holds no ROM.
std::optional<const uint8_t*> HalfBank(const Cart* cart, uint8_t bank, uint16_t start) {
  // Only the two ends are looked up, so a rule that changed its answer between them would go
  // unnoticed.
  const uint8_t* first = cart_rom_ptr_by_rule(cart, bank, start);
  const uint8_t* last = cart_rom_ptr_by_rule(cart, bank, start | 0x7FFF);
  // This is an optional that holds null: the half is known to have no ROM. The empty one below
  // means that no single pointer can describe the half.
  if (!first && !last) return nullptr;
  if (first && last && last - first == 0x7FFF) return first;
  return std::nullopt;
}

void FreeContents(Cart* cart) {
  // The chip goes first, while the ROM and RAM are still there. Both of those pointers are left
  // stale, so the caller must set them anew.
  if (cart->chip) cart->chip->destroy(cart);
  cart->chip = nullptr;
  delete[] cart->rom;
  delete[] cart->ram;
}

// A SuperFX is brought up to date by the accesses to its registers alone.
void SyncForAccess(Cart* cart) {
  if (cart->type != CartType::kSuperFx) cart->chip->sync(cart, *cart->master_clock_source);
}

}  // namespace

Cart* cart_init(Snes* snes) {
  // The braces zero every field, so the first cart_load() finds nothing to free.
  Cart* cart = new Cart{};
  cart->owner = snes;
  cart->master_clock_source = &snes->beam_clock;
  return cart;
}

void cart_load(Cart* cart, CartType type, std::span<const uint8_t> rom, uint32_t ram_size,
               std::string_view image_path) {
  // `rom` must not point into this cartridge's own ROM, which is freed here before the copy is
  // made.
  FreeContents(cart);
  cart->type = type;
  cart->rom = rom.empty() ? nullptr : new uint8_t[rom.size()];
  std::ranges::copy(rom, cart->rom);
  cart->rom_size = cart->rom_image_size = static_cast<uint32_t>(rom.size());
  cart->ram = ram_size ? new uint8_t[ram_size]{} : nullptr;
  cart->ram_size = ram_size;
  // The chip is attached once ROM and RAM are in place, and before the mapping, which has to know
  // whether the chip maps the ROM itself.
  cart_attach_chip(cart, image_path);
  cart_map_rom(cart);

  // Only the running machine's cartridge is published; its globals and pages would otherwise still
  // point at the buffers freed above.
  if (cart->owner != g_snes) return;
  g_rom = cart->rom;
  g_sram = cart->ram;
  g_sram_size = static_cast<int>(ram_size);
  bus_map_pages();
}

bool snes_loadRom(Snes* snes, std::span<const uint8_t> file, std::string_view image_path) {
  // Identified before anything is replaced, so a refused file leaves the old cartridge installed.
  const std::optional<CartImage> image = cart_identify(file);
  if (!image) return false;
  const CartHeader& header = image->header;
  std::fprintf(stderr, "[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n",
               header.title.c_str(), header.coprocessor(), header.chips(), header.maker,
               static_cast<int>(image->type));
  // The header's size wins; the runtime's own is used only when that is 0, and a negative one
  // counts as none.
  const uint32_t ram_size =
      image->ram_size ? image->ram_size : std::max(snes_mod_runtime_synthetic_sram_size_c(), 0);
  cart_load(snes->cart, image->type, image->rom, ram_size, image_path);
  // cart_load() was given the padded image and recorded that size here.
  snes->cart->rom_image_size = image->image_size;
  return true;
}

void cart_reset(Cart* cart) {
  if (cart->chip) cart->chip->reset(cart);
}

void cart_saveload(Cart* cart, SaveLoadStream* stream) {
  // No length is written here, so a load needs a cartridge with the same RAM size as the save.
  if (cart->ram_size) stream->func(stream, cart->ram, cart->ram_size);
  if (cart->chip) cart->chip->saveload(cart, stream);
}

bool cart_has_chip_clock(const Cart* cart) { return cart->chip && cart->chip->saveload_clock; }

void cart_saveload_chip_clock(Cart* cart, SaveLoadStream* stream) {
  if (cart_has_chip_clock(cart)) cart->chip->saveload_clock(cart, stream);
}

const char* cart_type_name(CartType type) {
  // In the order of CartType, which indexes it.
  constexpr const char* kNames[] = {"unknown", "lorom",      "hirom", "superfx", "cx4",
                                    "dsp1",    "dsp1_hirom", "sa1",   "sdd1"};
  const auto index = static_cast<size_t>(type);
  return kNames[index < std::size(kNames) ? index : 0];
}

int cart_ram_offset(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart->ram_size == 0) return -1;
  // Wraps correctly only for a power of two.
  const uint32_t mask = cart->ram_size - 1;
  switch (cart->type) {
    case CartType::kLoRom:
    case CartType::kCx4:
    case CartType::kDsp1:
    case CartType::kSdd1:
      // InBanks() ignores bit 7, so $F0-$FF reach the RAM too, $FE and $FF included.
      if (!InBanks(bank, 0x70, 0x7F) || IsWramBank(bank) || IsUpperHalf(addr)) return -1;
      return static_cast<int>(((bank & 0x0F) << 15 | addr) & mask);
    case CartType::kHiRom:
      if (!IsExpansionWindow(bank, addr)) return -1;
      // Each bank adds 8 KiB: $21:$6010 gives $42010, which 32 KiB of RAM wraps to $2010.
      return static_cast<int>(((bank & 0x3F) << 13 | (addr & 0x1FFF)) & mask);
    case CartType::kDsp1HiRom:
      if (!IsExpansionWindow(bank, addr) || !InBanks(bank, 0x20, 0x3F)) return -1;
      // The bank takes no part, so at most 8 KiB can be reached. Banks $00-$1F are the DSP's
      // window.
      return static_cast<int>(addr & 0x1FFF & mask);
    default: return -1;
  }
}

const uint8_t* cart_lorom_ptr(const Cart* cart, uint8_t bank, uint16_t addr) {
  // Address bit 15 is dropped: $81:$8005 and $01:$8005 both give $8005, and from bank $40 up the
  // lower half repeats the upper.
  return IsLowAddress(bank, addr) ? nullptr : RomAt(cart, (bank & 0x7F) << 15 | (addr & 0x7FFF));
}

// Each rule below answers alike across a half bank, unless the ROM's size is no multiple of it.
void cart_map_rom(Cart* cart) {
  // Cleared first, so that lookups made while the table is filled, or after an early return, go by
  // the rule.
  cart->rom_mapped = false;
  if (cart->chip && cart->chip->rom_ptr) return;
  for (uint32_t half = 0; half < cart->rom_halves.size(); ++half) {
    // The cast keeps 16 bits: half 3 is bank 1, and 3 << 15 = $18000 becomes $8000.
    const std::optional<const uint8_t*> start =
        HalfBank(cart, static_cast<uint8_t>(half >> 1), static_cast<uint16_t>(half << 15));
    // One split half gives up the whole table; the entries already filled are not used.
    if (!start) return;
    cart->rom_halves[half] = *start;
  }
  cart->rom_mapped = true;
}

const uint8_t* cart_rom_ptr_by_rule(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (!cart->rom || IsWramBank(bank)) return nullptr;
  if (cart->chip && cart->chip->rom_ptr) return cart->chip->rom_ptr(cart, bank, addr);
  switch (cart->type) {
    case CartType::kLoRom:
    case CartType::kDsp1:
      // The DSP window and the RAM are cut out first, because the LoROM rule would find ROM at
      // those addresses as well.
      if (cart_is_dsp1_window(cart, bank, addr) || cart_ram_offset(cart, bank, addr) >= 0)
        return nullptr;
      return cart_lorom_ptr(cart, bank, addr);
    case CartType::kCx4:
    case CartType::kSdd1: return cart_lorom_ptr(cart, bank, addr);
    case CartType::kHiRom:
    case CartType::kDsp1HiRom:
      return IsLowAddress(bank, addr) ? nullptr
                                      : RomAt(cart, cart_hirom_offset(cart->rom_size, bank, addr));
    default: return nullptr;
  }
}

bool cart_is_dsp1_window(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (cart->type == CartType::kDsp1HiRom)
    return IsExpansionWindow(bank, addr) && InBanks(bank, 0x00, 0x1F);
  if (cart->type != CartType::kDsp1) return false;
  // Goes by the padded size: an image of 1.5 MiB counts as 2 MiB and has its window in $60-$6F.
  if (cart->rom_size <= kMebibyte) return InBanks(bank, 0x20, 0x3F) && IsUpperHalf(addr);
  return InBanks(bank, 0x60, 0x6F) && !IsUpperHalf(addr);
}

int cart_dsp_select(const Cart* cart, uint16_t addr) {
  // HiROM goes by bit 12, so $6000 is data and $7000 status; LoROM by bit 14, so $8000 is data and
  // $C000 status.
  return addr >> (cart->type == CartType::kDsp1HiRom ? 12 : 14) & 1;
}

bool cart_is_chip_window(const Cart* cart, uint8_t bank, uint16_t addr) {
  switch (cart->type) {
    case CartType::kSuperFx:
    case CartType::kSa1: return true;
    case CartType::kCx4: return IsExpansionWindow(bank, addr) || IsVectorArea(bank, addr);
    case CartType::kSdd1: return bank >= 0xC0;
    default: return cart_is_dsp1_window(cart, bank, addr);
  }
}

bool cart_is_chip_register(const Cart* cart, uint16_t addr) {
  // The bank is not looked at, so the caller must already know that the address is in the I/O
  // area.
  switch (cart->type) {
    case CartType::kSa1:
      return cart->chip && ((addr >= 0x2200 && addr < 0x2400) || (addr >= 0x3000 && addr < 0x3800));
    case CartType::kSuperFx: return addr >= 0x3000 && addr < 0x3300;
    case CartType::kSdd1: return addr >= 0x4800 && addr < 0x4808;
    default: return false;
  }
}

uint8_t cart_read_open_bus(Cart* cart, uint8_t bank, uint16_t addr, uint8_t open_bus) {
  if (cart->chip) {
    if (const std::optional<uint8_t> value = cart->chip->read(cart, bank, addr, open_bus))
      return *value;
  }
  // RAM comes before ROM because the LoROM rule of kCx4 and kSdd1 also gives a ROM byte at the
  // RAM's addresses.
  if (const int offset = cart_ram_offset(cart, bank, addr); offset >= 0) return cart->ram[offset];
  const uint8_t* rom = cart_getRomPtr(cart, bank, addr);
  // `open_bus` is for the chip alone; an unmapped address reads 0.
  return rom ? *rom : 0;
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t addr) {
  // cart_read_open_bus() does not do this itself, so its other callers must see to the chip's
  // clock.
  if (cart->chip) SyncForAccess(cart);
  return cart_read_open_bus(cart, bank, addr, 0xFF);
}

void cart_write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (cart->chip) {
    // The chip catches up before the write, so that its earlier work does not see the new value.
    SyncForAccess(cart);
    if (cart->chip->write(cart, bank, addr, value)) return;
  }
  if (const int offset = cart_ram_offset(cart, bank, addr); offset >= 0) cart->ram[offset] = value;
}

void cart_sync_coprocessors(Cart* cart, uint64_t clock) {
  // Unlike SyncForAccess(), this runs a SuperFX as well.
  if (cart_has_coprocessor(cart)) cart->chip->sync(cart, clock);
}

bool cart_irq_pending(const Cart* cart) {
  // The slot is optional, so it is tested before the call.
  return cart_has_irq_line(cart) && cart->chip->irq_pending(cart);
}

bool cart_has_irq_line(const Cart* cart) {
  return cart_has_coprocessor(cart) && cart->chip->irq_pending;
}
