// The S-CPU's memory bus, shared by compiled code and the interpreter.
//
// cpu_read8() and its kin make one access with all its side effects and keep the open-bus byte.
// The _paced forms first add the access's cost to the CPU's clock. cpu_peek8() has no effects.
//
// Work RAM and plain ROM are served inline from a table of 8 KiB pages. Everything else has no page
// and goes out of line, and so does anything that someone has to see: the table is left empty for
// an SA-1, which watches every address, and for the write and pace logs.
#pragma once

#include <array>
#include <cstdint>

#include "execution/interpreter/cpu_state.h"
#include "machine/console/snes.h"

// MEMSEL bit 0: banks $80-$FF read ROM in six clocks. Always 0 or 1.
extern uint8_t g_memsel;

constexpr uint32_t bus_address(uint8_t bank, uint16_t addr) { return uint32_t{bank} << 16 | addr; }
// Banks $00-$3F and $80-$BF, whose lower half holds the console's own RAM and registers.
constexpr bool bus_is_system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
constexpr bool bus_is_io(uint8_t bank, uint16_t addr) {
  return bus_is_system_bank(bank) && addr >= 0x2000 && addr < 0x6000;
}
constexpr bool bus_is_apu_port(uint16_t addr) { return (addr & 0xFFC0) == 0x2140; }
// The offset into work RAM, or -1.
constexpr int32_t bus_wram_offset(uint8_t bank, uint16_t addr) {
  if ((bank & 0xFE) == 0x7E) return (bank & 1) << 16 | addr;
  return bus_is_system_bank(bank) && addr < 0x2000 ? addr : -1;
}

// Master clocks of one access.
constexpr int bus_region_speed(uint32_t addr24, bool fast_rom) {
  if (addr24 & 0x408000) return (addr24 & 0x800000) && fast_rom ? 6 : 8;
  const uint32_t addr = addr24 & 0xFFFF;
  if (addr < 0x2000 || addr >= 0x6000) return 8;
  return (addr & 0xFE00) == 0x4000 ? 12 : 6;
}
inline int cpu_region_speed(uint32_t addr24) { return bus_region_speed(addr24, g_memsel); }

inline constexpr int kBusPageBits = 13;
inline constexpr uint32_t kBusPageMask = (1u << kBusPageBits) - 1;
inline constexpr uint32_t kBusPageCount = 1u << (24 - kBusPageBits);

struct BusPages {
  std::array<const uint8_t*, kBusPageCount> read;  // Work RAM or plain ROM; else null.
  std::array<uint8_t*, kBusPageCount> write;       // Work RAM; else null.
  std::array<uint8_t, kBusPageCount> speed;        // Of the pages that are mapped.
};
extern BusPages g_bus_pages;

// Rebuilds the table, and the cartridge's own map of its ROM, for the machine's cartridge.
void bus_map_pages();
// The only way to change g_memsel, since the table holds speeds.
void bus_set_memsel(bool fast_rom);

enum class BusAccess : int { kRead, kWrite, kUnmappedRead };
// Told of every access but those to work RAM and the reads of plain ROM and battery RAM.
using CpuBusObserver = void (*)(uint8_t bank, uint16_t addr, uint8_t value, BusAccess kind);
extern CpuBusObserver g_cpu_bus_observer;

inline void cpu_add_aot_master_cycles(CpuState* cpu, uint64_t clocks) { cpu->master += clocks; }

// The complete accessors, right for any address.
uint8_t cpu_read8_slow(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_slow(CpuState* cpu, uint8_t bank, uint16_t addr);
void cpu_write8_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);
uint8_t cpu_read8_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr);
void cpu_write8_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced_slow(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);

namespace bus_detail {

constexpr uint32_t Page(uint8_t bank, uint16_t addr) {
  return uint32_t{bank} << (16 - kBusPageBits) | addr >> kBusPageBits;
}
constexpr bool WordFitsPage(uint16_t addr) { return (addr & kBusPageMask) != kBusPageMask; }

inline uint16_t LoadWord(CpuState* cpu, const uint8_t* bytes) {
  const auto value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  cpu->open_bus = static_cast<uint8_t>(value >> 8);
  return value;
}
inline void StoreWord(CpuState* cpu, uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  cpu->open_bus = static_cast<uint8_t>(value >> 8);
}

}  // namespace bus_detail

// The byte of work RAM or plain ROM at an address that the table maps; else null.
inline const uint8_t* bus_plain_ptr(uint8_t bank, uint16_t addr) {
  const uint8_t* page = g_bus_pages.read[bus_detail::Page(bank, addr)];
  return page ? page + (addr & kBusPageMask) : nullptr;
}

inline uint8_t cpu_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const uint8_t* page = g_bus_pages.read[bus_detail::Page(bank, addr)];
  if (!page) [[unlikely]]
    return cpu_read8_slow(cpu, bank, addr);
  return cpu->open_bus = page[addr & kBusPageMask];
}

// The high byte comes from addr + 1 in the same bank; in ROM, from the next byte of the image.
inline uint16_t cpu_read16(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const uint8_t* page = g_bus_pages.read[bus_detail::Page(bank, addr)];
  if (!page || !bus_detail::WordFitsPage(addr)) [[unlikely]]
    return cpu_read16_slow(cpu, bank, addr);
  return bus_detail::LoadWord(cpu, page + (addr & kBusPageMask));
}

inline void cpu_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  uint8_t* page = g_bus_pages.write[bus_detail::Page(bank, addr)];
  if (!page) [[unlikely]]
    return cpu_write8_slow(cpu, bank, addr, value);
  page[addr & kBusPageMask] = cpu->open_bus = value;
}

inline void cpu_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint8_t* page = g_bus_pages.write[bus_detail::Page(bank, addr)];
  if (!page || !bus_detail::WordFitsPage(addr)) [[unlikely]]
    return cpu_write16_slow(cpu, bank, addr, value);
  bus_detail::StoreWord(cpu, page + (addr & kBusPageMask), value);
}

inline uint8_t cpu_read8_paced(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const uint32_t index = bus_detail::Page(bank, addr);
  const uint8_t* page = g_bus_pages.read[index];
  if (!page) [[unlikely]]
    return cpu_read8_paced_slow(cpu, bank, addr);
  cpu_add_aot_master_cycles(cpu, g_bus_pages.speed[index]);
  return cpu->open_bus = page[addr & kBusPageMask];
}

inline uint16_t cpu_read16_paced(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const uint32_t index = bus_detail::Page(bank, addr);
  const uint8_t* page = g_bus_pages.read[index];
  if (!page || !bus_detail::WordFitsPage(addr)) [[unlikely]]
    return cpu_read16_paced_slow(cpu, bank, addr);
  cpu_add_aot_master_cycles(cpu, 2 * g_bus_pages.speed[index]);
  return bus_detail::LoadWord(cpu, page + (addr & kBusPageMask));
}

inline constexpr int kWramSpeed = 8;

inline void cpu_write8_paced(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  uint8_t* page = g_bus_pages.write[bus_detail::Page(bank, addr)];
  if (!page) [[unlikely]]
    return cpu_write8_paced_slow(cpu, bank, addr, value);
  cpu_add_aot_master_cycles(cpu, kWramSpeed);
  page[addr & kBusPageMask] = cpu->open_bus = value;
}

inline void cpu_write16_paced(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint8_t* page = g_bus_pages.write[bus_detail::Page(bank, addr)];
  if (!page || !bus_detail::WordFitsPage(addr)) [[unlikely]]
    return cpu_write16_paced_slow(cpu, bank, addr, value);
  cpu_add_aot_master_cycles(cpu, 2 * kWramSpeed);
  bus_detail::StoreWord(cpu, page + (addr & kBusPageMask), value);
}

// Reads a ROM byte of a LoROM or HiROM cartridge; false for anything else.
[[nodiscard]] bool cpu_read8_plain_rom(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out);

// Work RAM, battery RAM or ROM as it stands, without side effects; 0 for anything else.
uint8_t cpu_peek8(uint8_t bank, uint16_t addr);
uint16_t cpu_peek16(uint8_t bank, uint16_t addr);

// The offset into g_sram on the boards whose battery RAM the bus serves itself, or -1.
int cpu_sram_offset(uint8_t bank, uint16_t addr);

// The ROM (or CX4 data RAM) byte at a guest address. Never null: an address that maps nowhere gets
// the image's first byte.
const uint8_t* RomPtr(uint32_t addr24);
// Set once the guest has gone off the rails: an unmapped ROM address, or a field that cannot be
// drawn.
extern bool g_fail;

// The I/O area, $2000-$5FFF, after refresh and the beam have been brought up to the CPU.
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
void WriteReg(uint16_t addr, uint8_t value);
uint16_t ReadRegWord(uint16_t addr);
void WriteRegWord(uint16_t addr, uint16_t value);
