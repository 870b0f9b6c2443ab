// The SuperFX (GSU): a 16-bit RISC processor that draws into the cartridge's RAM in the PPU's own
// bit-plane format.
//
// The S-CPU starts it by writing the top byte of R15, and it runs until STOP. The cartridge drives
// it through kSuperFxChip; superfx_sync() gives it the master clocks that have passed to spend.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/cart/cart_chip.h"

// SFR.
inline constexpr uint16_t kGsuZero = 1 << 1, kGsuCarry = 1 << 2, kGsuSign = 1 << 3;
inline constexpr uint16_t kGsuOverflow = 1 << 4, kGsuGo = 1 << 5, kGsuRomBusy = 1 << 6;
inline constexpr uint16_t kGsuAlt1 = 1 << 8, kGsuAlt2 = 1 << 9, kGsuWith = 1 << 12,
                          kGsuIrq = 1 << 15;

// Eight pixels of one row of a character, on their way to RAM.
struct GsuPixelCache {
  uint16_t key = 0xFFFF;           // y << 5 | x / 8
  uint8_t pending;                 // Bit 7 is the leftmost pixel.
  std::array<uint8_t, 8> colours;  // By bit number.
  uint8_t spare;
};

// As snapshots hold it. Delays are in master clocks, and 0 when nothing is under way.
struct GsuRegisters {
  struct General {
    uint16_t value;
    uint8_t written, spare;
  };
  std::array<General, 16> r;
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, spare0;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr = 4, cfgr, clsr;
  uint8_t pipeline = 1, spare1;  // The next byte of the program; a NOP to start with.
  uint16_t last_ram_address;
  uint8_t source, destination, spare2[2];
  uint32_t rom_delay;
  uint8_t rom_buffer, spare3[3];
  uint32_t ram_delay;
  uint16_t ram_buffer_address;
  uint8_t ram_buffer;
  std::array<uint8_t, 512> cache;
  std::array<uint8_t, 32> cache_valid;
  uint8_t spare4;
  GsuPixelCache primary, secondary;
  uint64_t last_clock;
  int64_t budget;  // Clocks left to spend. The last access may overdraw it.
  uint8_t irq_line, spare5[7];
};
static_assert(sizeof(GsuRegisters) == 696);

// Also in snapshots. All but the address belong to native versions of GSU programs, and stay 0.
struct GsuJob {
  int64_t counter;
  uint32_t count, kind;
  uint32_t start_address;  // Until the GSU has fetched from it.
  uint32_t spare;
};

struct SuperFx {
  std::span<const uint8_t> rom;  // Both sizes are powers of two.
  std::span<uint8_t> ram;
  GsuRegisters regs;
  GsuJob job;
};

void superfx_reset(SuperFx* gsu, uint64_t clock);
void superfx_sync(SuperFx* gsu, uint64_t clock);
uint8_t superfx_cpu_read_io(SuperFx* gsu, uint16_t addr);
void superfx_cpu_write_io(SuperFx* gsu, uint16_t addr, uint8_t value);

// The last 4,096 starts in this process, oldest first.
struct GsuJobLogEntry {
  uint64_t start, stop;  // The stop is 0 while it runs.
  uint32_t pc24;
};
std::vector<GsuJobLogEntry> superfx_job_log();
uint64_t superfx_interpreted_instructions();

extern const CartChip kSuperFxChip;
