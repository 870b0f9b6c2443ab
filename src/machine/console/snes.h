// The console itself: everything that belongs to no chip of its own.
//
// The record holds the chips, the raster beam's position, the S-CPU's interrupt, timer and ALU
// registers, the controller latches and the work-RAM port. Build it with snes_init(), give it a
// cartridge with snes_loadRom() and start it with snes_reset(); SnesInit() in runtime.h does all
// three for the one machine of the process. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Apu;
struct Cart;
struct Dma;
struct Ppu;
struct SaveLoadStream;

inline constexpr uint32_t kWramSize = 0x20000;

// The hardware-side shadow of the CPU's registers. The execution tiers run on CpuState; this is
// only the first block of the machine stream.
struct SnesCpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t pb, db;
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t reserved;
};
static_assert(sizeof(SnesCpu) == 24);

enum class AluOp : uint8_t { kNone, kMultiply, kDivide };

// Flags are bytes that hold 0 or 1, because snapshots carry them as they stand.
struct Snes {
  SnesCpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;

  uint16_t input1, input2;  // This frame's buttons of controllers 1 and 2.
  uint8_t joy_strobe;
  uint8_t port1_reads, port2_reads;
  uint16_t port1_latch, port2_latch;

  uint8_t render_off;  // This frame's picture will not be shown, so the replay draws no lines.
  uint32_t wram_port_addr;
  uint8_t* wram;

  uint8_t nmi_flag;        // RDNMI bit 7.
  uint8_t paced_io;        // A paced accessor is reading the I/O area.
  uint8_t beam_advancing;  // The beam is being moved; syncs asked for meanwhile do nothing.
  uint8_t ppu_beam;        // The beam runs the PPU's line jobs.
  uint8_t field_odd;

  AluOp alu_op;
  uint8_t alu_steps;
  uint32_t alu_operand;
  uint64_t alu_clock;  // Master clock from which the next step is counted.

  uint64_t beam_clock;  // Master clock at which the beam stands.
  uint64_t irq_time;    // Master clock at which the H/V IRQ last latched.
  uint64_t autojoy_enable_time;
  uint32_t hdma_init_stall;  // Clocks of HDMA initialisation still to be charged on line 0,
  uint32_t hdma_init_dot;    // and where on that line.

  // From here to the end the record is one block of the machine stream, byte for byte.
  uint16_t hpos;  // Master clocks into the line.
  uint16_t vpos;
  uint8_t reserved0[4];
  double apu_catchup;  // APU cycles owed when no clock model applies.
  uint8_t h_irq_enabled, v_irq_enabled, nmi_enabled;
  uint8_t reserved1;
  uint16_t h_timer, v_timer;
  uint8_t nmi_delivering;
  uint8_t irq_flag;  // TIMEUP bit 7.
  uint8_t reserved2[2];
  uint32_t irq_count;
  uint32_t irq_missed_fields;  // Fields that ended with an IRQ enabled and none latched.
  uint16_t irq_missed_vtimer;
  uint8_t irq_in_field;
  uint8_t reserved3;
  uint32_t irq_late_count;  // Steps that began already past the enabled match point.
  uint32_t irq_late_key;    // That point: hpos | line << 16.
  uint16_t irq_late_line, irq_late_by;
  uint32_t vtimer_behind_count;  // VTIME writes that named a line already passed.
  uint16_t vtimer_behind_value, vtimer_behind_line;
  uint8_t reserved4[20];
  uint8_t in_vblank;
  uint8_t hdma_beam_off;
  uint8_t autojoy_enabled;
  uint8_t reserved5;
  uint16_t autojoy_busy;  // Clocks left of the automatic joypad read.
  uint8_t wrio_bit7;
  uint8_t mul_a;
  uint16_t mul_result;  // RDMPY: product or remainder.
  uint16_t dividend;
  uint16_t quotient;  // RDDIV.
  uint8_t reserved6[2];
};

inline constexpr size_t kSnesBlockOffset = offsetof(Snes, hpos);
inline constexpr size_t kSnesBlockSize = sizeof(Snes) - kSnesBlockOffset;
static_assert(kSnesBlockSize == 96 && offsetof(Snes, in_vblank) - kSnesBlockOffset == 80);

// The process's machine and shortcuts into it; null until SnesInit().
extern Snes* g_snes;
extern SnesCpu* g_snes_cpu;
extern Dma* g_dma;
extern Ppu* g_ppu;
extern const uint8_t* g_rom;
extern uint8_t* g_sram;
extern int g_sram_size;
extern uint8_t g_ram[kWramSize];

// Frames run since the last reset. Loading a state sets it back.
extern int snes_frame_counter;
// The last value written to HDMAEN.
extern uint8_t g_korvane_last_hdmaen;

// Builds a machine with an empty cartridge slot over kWramSize bytes of work RAM.
Snes* snes_init(uint8_t* wram);
// Resets every chip; a hard reset also clears work RAM. `beam_clock` is the caller's to set.
void snes_reset(Snes* snes, bool hard);

// Saves or loads the whole machine, as the stream decides.
void snes_saveload(Snes* snes, SaveLoadStream* stream);
// The layout version that block owners see while the machine is walked; 0 stands for 16.
uint32_t snes_saveload_set_version(uint32_t version);
uint32_t snes_saveload_get_version();

SnesCpu* cpu_init();
void cpu_reset(SnesCpu* cpu);
void cpu_saveload(SnesCpu* cpu, SaveLoadStream* stream);
// Puts the machine's register shadow into native mode.
SnesCpu* SnesEnterNativeMode();
