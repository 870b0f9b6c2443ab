/*
 * Serves the accesses that the inline page table passes on, and builds that table. A slow accessor
 * lets the cartridge note the address, sorts the address into a Region and then goes to work RAM,
 * the registers, a cartridge chip, battery RAM or the ROM image; the paced forms charge the CPU's
 * clock first and then take the same path. The table holds raw pointers into work RAM and the
 * image, so bus_map_pages() has to run again when the cartridge changes.
 */
#include "machine/bus/bus.h"

#include <cstdio>

#include "execution/bridge/bridge.h"
#include "execution/compiled/call_stack.h"
#include "machine/beam/apu_clock.h"
#include "machine/bus/write_log.h"
#include "machine/cart/cart_chip.h"
#include "util/switches.h"

uint8_t g_memsel;
BusPages g_bus_pages;
CpuBusObserver g_cpu_bus_observer;
bool g_fail;

namespace {

// Who answers at an address.
enum class Region { kWram, kIo, kChip, kBatteryRam, kOpenBus, kRom };

bool IsPlainBoard(const Cart* cart) {
  return cart->type == CartType::kLoRom || cart->type == CartType::kHiRom;
}

// The order of the tests decides. Work RAM comes first and needs no machine; I/O comes before the
// chip, so a chip window inside $2000-$5FFF of a system bank goes to the registers. On a plain
// board only $6000-$7FFF without battery RAM is left for open bus. All else counts as ROM, mapped
// or not, and RomPtr() deals with the gaps.
Region RegionOf(uint8_t bank, uint16_t addr) {
  if (bus_wram_offset(bank, addr) >= 0) return Region::kWram;
  if (!g_snes) return Region::kOpenBus;
  if (bus_is_io(bank, addr)) return Region::kIo;
  const Cart* cart = g_snes->cart;
  if (cart_is_chip_window(cart, bank, addr)) return Region::kChip;
  if (cpu_sram_offset(bank, addr) >= 0) return Region::kBatteryRam;
  if (IsPlainBoard(cart) && bus_is_system_bank(bank) && addr < 0x8000) return Region::kOpenBus;
  return Region::kRom;
}

// The cartridge is told first, so anything that changes in it is already in force when the region
// is worked out.
Region BeginAccess(uint8_t bank, uint16_t addr) {
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, addr);
  return RegionOf(bank, addr);
}

uint8_t Observe(uint8_t bank, uint16_t addr, uint8_t value, BusAccess kind) {
  if (g_cpu_bus_observer) g_cpu_bus_observer(bank, addr, value, kind);
  return value;
}

void ObserveWord(uint8_t bank, uint16_t addr, uint16_t value, BusAccess kind) {
  Observe(bank, addr, static_cast<uint8_t>(value), kind);
  Observe(bank, addr + 1, static_cast<uint8_t>(value >> 8), kind);
}

// A flat estimate per access, whether byte or word. An APU port counts towards both totals.
void CountIoAccess(uint16_t addr) {
  constexpr uint64_t kCyclesBetweenAccesses = 256;
  g_main_cpu_cycles_estimate += kCyclesBetweenAccesses;
  if (bus_is_apu_port(addr)) g_apu_pace_cycles_estimate += kCyclesBetweenAccesses;
}

uint8_t Read(CpuState* cpu, Region region, uint8_t bank, uint16_t addr) {
  switch (region) {
    case Region::kWram: return g_ram[bus_wram_offset(bank, addr)];
    case Region::kIo:
      CountIoAccess(addr);
      return Observe(bank, addr, ReadRegOpenBus(addr, cpu->open_bus), BusAccess::kRead);
    case Region::kChip:
      return Observe(bank, addr, cart_read(g_snes->cart, bank, addr), BusAccess::kRead);
    case Region::kBatteryRam: return g_sram[cpu_sram_offset(bank, addr)];
    case Region::kOpenBus: return Observe(bank, addr, cpu->open_bus, BusAccess::kUnmappedRead);
    case Region::kRom: break;
  }
  return *RomPtr(bus_address(bank, addr));
}

// Writes to ROM or open bus reach the observer and change nothing.
void Write(Region region, uint8_t bank, uint16_t addr, uint8_t value) {
  if (region == Region::kWram) {
    g_ram[bus_wram_offset(bank, addr)] = value;
    return;
  }
  Observe(bank, addr, value, BusAccess::kWrite);
  if (region == Region::kIo) {
    CountIoAccess(addr);
    WriteReg(addr, value);
  } else if (region == Region::kChip) {
    cart_write(g_snes->cart, bank, addr, value);
  } else if (region == Region::kBatteryRam) {
    g_sram[cpu_sram_offset(bank, addr)] = value;
  }
}

// The byte after this one in the image, which wraps at its end.
uint8_t NextImageByte(const uint8_t* rom) {
  const Cart* cart = g_snes->cart;
  if (!cart->rom) return 0;
  return rom + 1 == cart->rom + cart->rom_size ? cart->rom[0] : rom[1];
}

// Read once, so bus_map_pages() and Pace() agree for the whole run.
bool PaceLogOn() {
  static const bool on = SwitchSet("KORVANE_PACELOG");
  return on;
}

// Each byte is charged at its own address, wrapping within the bank: a word at $00:3FFF costs 6 +
// 12 = 18 clocks.
void Pace(CpuState* cpu, const char* tag, uint8_t bank, uint16_t addr, int bytes) {
  unsigned clocks = 0;
  for (int i = 0; i < bytes; ++i)
    clocks += cpu_region_speed(bus_address(bank, static_cast<uint16_t>(addr + i)));
  cpu_add_aot_master_cycles(cpu, clocks);
  if (PaceLogOn())
    std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", snes_frame_counter, tag, bank,
                 addr, clocks);
}

template <typename Value>
Value ReadMarkedAsPaced(Value (*read)(CpuState*, uint8_t, uint16_t), CpuState* cpu, uint8_t bank,
                        uint16_t addr) {
  if (!g_snes || !bus_is_io(bank, addr)) return read(cpu, bank, addr);
  // Restored afterwards rather than cleared, so a read nested in another leaves the outer one's
  // mark alone.
  const uint8_t was_paced = g_snes->paced_io;
  g_snes->paced_io = 1;
  const Value value = read(cpu, bank, addr);
  g_snes->paced_io = was_paced;
  return value;
}

// Null unless the whole page is one fixed run of the image.
const uint8_t* RomPage(const Cart* cart, uint8_t bank, uint16_t addr) {
  // Both ends must be ROM and lie exactly $1FFF bytes apart in the image. A page whose ends do not
  // line up that way stays null and takes the slow path.
  if (cart->type == CartType::kSdd1 || RegionOf(bank, addr) != Region::kRom ||
      RegionOf(bank, addr | kBusPageMask) != Region::kRom)
    return nullptr;
  const uint8_t* first = cart_getRomPtr(cart, bank, addr);
  const uint8_t* last = cart_getRomPtr(cart, bank, addr | kBusPageMask);
  return first && last && last - first == kBusPageMask ? first : nullptr;
}

// One speed stands for a whole page, taken at its first byte. In system banks the page at $4000
// mixes 12 and 6 clocks, but I/O pages are never mapped, so that entry goes unused.
void SetPageSpeeds() {
  for (uint32_t page = 0; page < kBusPageCount; ++page)
    g_bus_pages.speed[page] = static_cast<uint8_t>(cpu_region_speed(page << kBusPageBits));
}

void ReportOffRails(uint32_t addr24) {
  // Only the first stray address is reported; g_fail is set even when the message is switched off.
  if (g_fail) return;
  g_fail = true;
  if (!SwitchOn("KORVANE_OFFRAILS_STDERR")) return;
  std::fprintf(stderr,
               "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
               addr24, g_cpu.PB, g_cpu.DB, g_cpu.S,
               g_last_recomp_func ? g_last_recomp_func : "<none>", g_interp_wlog_pc24);
}

}  // namespace

void bus_map_pages() {
  g_bus_pages = {};
  SetPageSpeeds();
  // Done before the early return below, so the cartridge's own map is rebuilt even when the table
  // stays empty.
  if (g_snes) cart_map_rom(g_snes->cart);
  if (!g_snes || g_snes->cart->type == CartType::kSa1 || PaceLogOn()) return;
  for (uint32_t page = 0; page < kBusPageCount; ++page) {
    // Page $3F3, for example, is bank $7E, address $6000.
    const auto bank = static_cast<uint8_t>(page >> (16 - kBusPageBits));
    const auto addr = static_cast<uint16_t>(page << kBusPageBits);
    const int32_t wram = bus_wram_offset(bank, addr);
    g_bus_pages.read[page] = wram >= 0 ? g_ram + wram : RomPage(g_snes->cart, bank, addr);
    // With the write log configured, work RAM stays unmapped for writes only, so each store goes
    // out of line to wlog_note_write() while reads stay fast.
    if (wram >= 0 && !wlog_configured()) g_bus_pages.write[page] = g_ram + wram;
  }
}

void bus_set_memsel(bool fast_rom) {
  if (g_memsel == fast_rom) return;
  g_memsel = fast_rom;
  SetPageSpeeds();
}

int cpu_sram_offset(uint8_t bank, uint16_t addr) {
  if (!g_sram) return -1;
  const Cart* cart = g_snes->cart;
  // CX4 RAM is left out here; outside a chip window such an address falls through to RomPtr(),
  // which asks the chip's ram_ptr before the ROM.
  return cart->type == CartType::kCx4 ? -1 : cart_ram_offset(cart, bank, addr);
}

const uint8_t* RomPtr(uint32_t addr24) {
  const auto bank = static_cast<uint8_t>(addr24 >> 16);
  const auto addr = static_cast<uint16_t>(addr24);
  if (const Cart* cart = g_snes ? g_snes->cart : nullptr) {
    if (cart->chip && cart->chip->ram_ptr) {
      if (const uint8_t* byte = cart->chip->ram_ptr(cart, bank, addr)) return byte;
    }
    if (const uint8_t* byte = cart_getRomPtr(cart, bank, addr)) return byte;
  }
  ReportOffRails(addr24);
  // Two bytes, because a word read may also take the byte after the one returned.
  static constexpr uint8_t kEmptySlot[2] = {};
  return g_rom ? g_rom : kEmptySlot;
}

uint8_t cpu_read8_slow(CpuState* cpu, uint8_t bank, uint16_t addr) {
  return cpu->open_bus = Read(cpu, BeginAccess(bank, addr), bank, addr);
}

uint16_t cpu_read16_slow(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const Region region = BeginAccess(bank, addr);
  const uint16_t next = addr + 1;
  uint16_t value;
  // One register access for the whole word, counted once, instead of two byte reads.
  if (region == Region::kIo) {
    CountIoAccess(addr);
    value = ReadRegWord(addr);
    ObserveWord(bank, addr, value, BusAccess::kRead);
  } else if (region == Region::kRom) {
    // The high byte follows in the image, not in the address space: on LoROM a word at $00:FFFF
    // ends with image offset $8000, not with work RAM at $00:0000.
    const uint8_t* rom = RomPtr(bus_address(bank, addr));
    value = static_cast<uint16_t>(*rom | NextImageByte(rom) << 8);
  } else {
    // The low byte is put on the bus before the high one is read, so an unmapped high byte repeats
    // it. The second address gets its own region: a word at $00:1FFF takes its high byte from the
    // register at $2000.
    value = cpu->open_bus = Read(cpu, region, bank, addr);
    value |= Read(cpu, RegionOf(bank, next), bank, next) << 8;
  }
  cpu->open_bus = static_cast<uint8_t>(value >> 8);
  return value;
}

void cpu_write8_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  // Set before the write goes out, so whatever the write sets off already finds the new byte on
  // the bus.
  cpu->open_bus = value;
  wlog_note_write(bank, addr, value, 1);
  Write(BeginAccess(bank, addr), bank, addr, value);
}

void cpu_write16_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  const uint16_t next = addr + 1;
  wlog_note_write(bank, addr, value, 2);
  const Region region = BeginAccess(bank, addr);
  if (region == Region::kIo) {
    CountIoAccess(addr);
    ObserveWord(bank, addr, value, BusAccess::kWrite);
    WriteRegWord(addr, value);
  } else {
    // Low byte first. At $00:1FFF the high byte then becomes a separate I/O write to $2000; at
    // $7E:FFFF both bytes are work RAM, and only the test for next == 0 catches the wrap.
    Write(region, bank, addr, low);
    // A word that straddles two regions, or the end of its bank, is two writes to the log.
    if (next == 0 || RegionOf(bank, next) != region)
      cpu_write8_slow(cpu, bank, next, high);
    else
      Write(region, bank, next, high);
  }
  cpu->open_bus = high;
}

uint8_t cpu_read8_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr) {
  Pace(cpu, "r8", bank, addr, 1);
  return ReadMarkedAsPaced(cpu_read8_slow, cpu, bank, addr);
}

uint16_t cpu_read16_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr) {
  Pace(cpu, "r16", bank, addr, 2);
  return ReadMarkedAsPaced(cpu_read16_slow, cpu, bank, addr);
}

// Writes are charged like reads but leave paced_io as it is.
void cpu_write8_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  Pace(cpu, "w8", bank, addr, 1);
  cpu_write8_slow(cpu, bank, addr, value);
}

void cpu_write16_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  Pace(cpu, "w16", bank, addr, 2);
  cpu_write16_slow(cpu, bank, addr, value);
}

bool cpu_read8_plain_rom(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out) {
  const uint8_t* rom =
      g_snes && IsPlainBoard(g_snes->cart) ? cart_getRomPtr(g_snes->cart, bank, addr) : nullptr;
  // On false nothing has happened: no note to the cartridge, and neither open bus nor *out has
  // changed, so the caller can still make the access another way.
  if (!rom) return false;
  cart_note_cpu_bus(g_snes->cart, bank, addr);
  *out = cpu->open_bus = *rom;
  return true;
}

uint8_t cpu_peek8(uint8_t bank, uint16_t addr) {
  if (const uint8_t* byte = bus_plain_ptr(bank, addr)) [[likely]]
    return *byte;
  if (const int32_t offset = bus_wram_offset(bank, addr); offset >= 0) return g_ram[offset];
  // Registers are not read, since reading one can have side effects.
  if (!g_snes || bus_is_io(bank, addr)) return 0;
  const Cart* cart = g_snes->cart;
  if (const int offset = cart_ram_offset(cart, bank, addr); offset >= 0) return cart->ram[offset];
  const uint8_t* byte =
      cart->chip && cart->chip->ram_ptr ? cart->chip->ram_ptr(cart, bank, addr) : nullptr;
  // Asked after the chip's RAM, as in RomPtr(), but an address that maps nowhere gives 0 and
  // leaves g_fail alone.
  if (!byte) byte = cart_getRomPtr(cart, bank, addr);
  // A SuperFX board maps no ROM pointers, but its system banks are laid out as LoROM.
  if (!byte && cart->type == CartType::kSuperFx && bus_is_system_bank(bank))
    byte = cart_lorom_ptr(cart, bank, addr);
  return byte ? *byte : 0;
}

// Both bytes go by address, wrapping within the bank, so at the end of a ROM bank the high byte
// can differ from what cpu_read16() gives.
uint16_t cpu_peek16(uint8_t bank, uint16_t addr) {
  return static_cast<uint16_t>(cpu_peek8(bank, addr) | cpu_peek8(bank, addr + 1) << 8);
}
