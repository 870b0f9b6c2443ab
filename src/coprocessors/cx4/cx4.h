// The CX4: a 24-bit processor with a two-page program cache, 3 KiB of RAM that it shares with the
// S-CPU, a ROM of mathematical tables and a DMA unit.
//
// The S-CPU starts a program by writing $7F4F, and it runs until it halts. The cartridge drives the
// chip through kCx4Chip; cx4_sync() gives it the master clocks that have passed to spend.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "machine/cart/cart_chip.h"

// As snapshots hold it. The wide registers have 24 bits, MUL 48, and PB and P 15.
struct Cx4Registers {
  uint16_t pb;
  uint8_t pc, n, z, c, v, i;
  uint32_t a;
  uint16_t p, spare0;
  uint64_t mul;
  uint32_t mdr, rom, ram, mar, dpr;
  std::array<uint32_t, 16> gpr;
  uint32_t spare1;
};
static_assert(sizeof(Cx4Registers) == 112);

// The processor's own access to the cartridge bus, which goes on while it executes.
struct Cx4Transfer {
  uint8_t enable, reading, writing, pending;
  uint32_t address;
};

// As snapshots hold it.
struct Cx4Io {
  uint8_t lock, halt = 1, irq_disable, rom_config = 1;
  std::array<uint8_t, 32> vectors;
  uint8_t rom_wait = 3, ram_wait = 3;
  uint8_t suspend_enable, suspend_duration;
  uint8_t cache_enable, cache_page;
  std::array<uint8_t, 2> cache_lock;
  std::array<uint32_t, 2> cache_address;
  uint32_t cache_base;
  uint16_t cache_pb;
  uint8_t cache_pc, spare0;
  uint8_t dma_enable, spare1[3];
  uint32_t dma_source, dma_target;
  uint16_t dma_length, spare2;
  Cx4Transfer bus;
};
static_assert(sizeof(Cx4Io) == 84);

// The S-CPU's latest request, pending until the chip has looked at it.
struct Cx4Start {
  uint32_t base;
  uint16_t pb;
  uint8_t pc, pending;
};

using Cx4Page = std::array<uint16_t, 256>;

// Sees each write to the data RAM. Byte `lane` of `value` is what was written; the instruction
// address of a write by the S-CPU is all ones.
using Cx4WriteObserver = void (*)(void* context, uint32_t instruction_address, uint16_t offset,
                                  uint8_t lane, uint32_t value);

struct Cx4 {
  std::span<const uint8_t> rom;
  std::span<uint8_t> ram;

  std::array<Cx4Page, 2> cache{};
  std::array<uint32_t, 1024> data_rom{};
  std::array<uint8_t, 3072> data_ram{};
  Cx4Registers regs{};
  Cx4Io io{};
  std::array<uint32_t, 8> stack{};  // PB << 8 | PC, the newest first.
  Cx4Start start{};
  uint8_t irq_line = 0;
  bool data_rom_ready = false;

  uint64_t last_clock = 0;
  int64_t owed_cycles = 0;
  uint32_t clock_remainder = 0;
  bool in_sync = false;

  Cx4WriteObserver observer = nullptr;
  void* observer_context = nullptr;
  uint32_t instruction_address = 0;
  uint64_t last_job_segments = 0, last_job_pixels = 0;
};

extern const CartChip kCx4Chip;

// Computes the data ROM. A dump of it is never needed; one that is found is compared, and trusted.
void cx4_load_firmware(Cx4* chip, const std::string& rom_path = {});
void cx4_reset(Cx4* chip, uint64_t clock);
void cx4_sync(Cx4* chip, uint64_t clock);

// The S-CPU's window, $6000-$7FFF.
uint8_t cx4_read(const Cx4* chip, uint16_t addr);
void cx4_write(Cx4* chip, uint16_t addr, uint8_t value);
bool cx4_owns_bus(const Cx4* chip);

// The FNV-1a digests by which the wireframe program's two pages are known. They come from the
// build's VELLAGRIM_CX4_DIGESTS; without them every program is interpreted.
struct Cx4ProgramDigests {
  uint64_t first_page, second_page;
};
void cx4_set_wireframe_digests(std::optional<Cx4ProgramDigests> digests);

// For the exit report.
uint64_t cx4_interpreted_instructions();
void cx4_report_services(std::FILE* out);
