// The SA-1: a second 65816 at 10.74 MHz with 2 KiB of its own RAM (I-RAM), a share in the battery
// RAM (BW-RAM), a ROM mapper, DMA with character conversion, arithmetic and a bit reader.
//
// The cartridge drives it through kSa1Chip: sa1_sync() runs it up to the S-CPU's clock before each
// of that processor's accesses. KORVANE_SA1_TIMING chooses "fast" (no bus conflicts) or "hybrid"
// (whole instructions) in place of the default, in which every bus cycle has its own time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "execution/interpreter/interp816.h"
#include "machine/cart/cart_chip.h"

// As snapshots hold it. Flags are 0 or 1.
struct Sa1Registers {
  uint8_t irq_to_sa1, wait, held_in_reset = 1, nmi_to_sa1, message_to_sa1;  // CCNT
  uint8_t cpu_irq_enable, cpu_conversion_irq_enable, spare0;                // SIE
  uint16_t reset_vector, nmi_vector, irq_vector;
  uint8_t irq_to_cpu, cpu_irq_switch, cpu_nmi_switch, message_to_cpu;  // SCNT
  uint8_t irq_enable, timer_irq_enable, dma_irq_enable, nmi_enable;    // CIE
  uint16_t cpu_nmi_vector, cpu_irq_vector;
  uint8_t timer_linear, timer_v_enable, timer_h_enable, spare1;  // TMC
  uint16_t h_compare, v_compare;

  std::array<uint8_t, 4> block_mapped, block_bank = {0, 1, 2, 3};  // The ROM's four quarters.
  uint8_t cpu_window, sa1_window_bitmap, sa1_window;               // BW-RAM at $6000-$7FFF.
  uint8_t cpu_bwram_writable, sa1_bwram_writable, protected_area = 15;
  uint8_t cpu_iram_writable, sa1_iram_writable;  // A bit for each page.

  uint8_t dma_enable, dma_priority, conversion, conversion_type1, dma_to_bwram, dma_source;  // DCNT
  uint8_t conversion_end, conversion_width, conversion_depth, spare2;                        // CDMA
  uint32_t source, destination;
  uint16_t dma_count;
  uint8_t bitmap_2bpp;
  std::array<uint8_t, 16> bitmap_file;

  uint8_t sum_mode, divide_mode, spare3;  // MCNT
  uint16_t operand_a, operand_b, spare4;
  uint64_t result;
  uint8_t overflow;

  uint8_t reader_auto, reader_length = 16, reader_offset;  // VBD
  uint32_t reader_address;

  uint8_t cpu_irq_flag, cpu_conversion_irq_flag;
  uint8_t irq_pending, timer_irq_pending, dma_irq_pending, nmi_pending;
  uint16_t h_latch, v_latch;
  uint8_t nmi_taken;  // Since it was last raised. Until it is cleared it stays pending.
  std::array<uint8_t, 5> spare5;
};
static_assert(sizeof(Sa1Registers) == 128 && offsetof(Sa1Registers, result) == 96);

enum class Sa1Interrupt : uint8_t { kNone, kNmi, kIrq };

// An instruction can straddle two syncs. It is then run again from its start, and the bus events
// that it has already had are answered from here.
struct Sa1Resume {
  static constexpr int kMaxEvents = 16;

  uint8_t replay_pending, interrupt_entry, idle;
  Sa1Interrupt vector_mode;
  uint8_t recorded;
  uint64_t start;
  std::array<uint16_t, kMaxEvents> offsets;  // From the start to the end of each event.
  std::array<uint8_t, kMaxEvents> read_bytes;
  Sa1Interrupt decision;  // Polled during the last instruction, for the next boundary.
  uint8_t decision_valid;
  Interp816Registers core;
};

// The attempt at an instruction that is under way.
struct Sa1Attempt {
  uint32_t events;
  uint64_t clock, last_event_start, deadline;
  bool out_of_time;
  int opcode;  // -1 until it has been read.
};

struct Sa1 {
  std::span<const uint8_t> rom;
  std::span<uint8_t> bwram;
  std::array<uint8_t, 2048> iram;
  Interp816Cpu core;
  Sa1Registers regs;

  uint64_t clock, instructions;
  uint32_t h_counter;  // In master clocks.
  uint16_t v_counter;
  uint8_t cc2_line, cc1_active;
  uint8_t open_bus = 0xFF;
  Sa1Interrupt vector_mode;  // Whose vector a vector fetch gets.
  uint32_t extra_cycles;     // Wait states and DMA, which only hybrid timing charges.
  uint32_t cpu_bus_address;

  Sa1Resume resume;
  Sa1Attempt attempt;
  uint64_t stalled_until;  // A replay cannot get further before this.
};

[[nodiscard]] Sa1* sa1_create(std::span<const uint8_t> rom, std::span<uint8_t> bwram);
void sa1_reset(Sa1* sa1);
void sa1_sync(Sa1* sa1, uint64_t target);
void sa1_saveload(Sa1* sa1, SaveLoadStream* stream);

// The S-CPU's side.
uint8_t sa1_cpu_read(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_cpu_write(Sa1* sa1, uint8_t bank, uint16_t addr, uint8_t value);
const uint8_t* sa1_cpu_memory_ptr(const Sa1* sa1, uint8_t bank, uint16_t addr);
bool sa1_cpu_irq_pending(const Sa1* sa1);

// The SA-1's side, without time.
uint8_t sa1_bus_read_raw(Sa1* sa1, uint32_t address);
void sa1_bus_write_raw(Sa1* sa1, uint32_t address, uint8_t value);

extern const CartChip kSa1Chip;
