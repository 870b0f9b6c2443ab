/*
 * Creates the console record with its chips and brings them to their reset state. snes_init() only
 * allocates and connects; snes_reset() then resets each chip, the registers and the beam hooks.
 * The shared globals defined here are filled in by other code, and SnesEnterNativeMode() needs
 * g_snes to be set first.
 */
#include "machine/console/snes.h"

#include <algorithm>

#include "apu/apu.h"
#include "machine/beam/beam_internal.h"
#include "machine/beam/beam_timing.h"
#include "machine/cart/cart.h"
#include "machine/console/host_services.h"
#include "machine/dma/dma.h"
#include "machine/pads/joypad.h"
#include "ppu/raster.h"

Snes* g_snes;
SnesCpu* g_snes_cpu;
Dma* g_dma;
Ppu* g_ppu;
const uint8_t* g_rom;
uint8_t* g_sram;
int g_sram_size;
alignas(64) uint8_t g_ram[kWramSize];
int snes_frame_counter;
uint8_t g_korvane_last_hdmaen;
SnesTimingHorizon g_snes_hz;
TimingHorizonMode g_timing_horizon_mode;

namespace {

// The input words, the beam's services and the IRQ statistics outlive a reset.
void ResetRegisters(Snes* snes) {
  snes->joy_strobe = snes->port1_reads = snes->port2_reads = 0;
  snes->port1_latch = snes->port2_latch = 0;
  snes->autojoy_enabled = 0;
  snes->autojoy_busy = 0;
  snes->autojoy_enable_time = 0;
  snes->wrio_bit7 = 1;

  snes->wram_port_addr = 0;
  snes->paced_io = 0;
  snes->apu_catchup = 0;

  snes->hpos = snes->vpos = 0;
  snes->field_odd = snes->in_vblank = 0;
  snes->hdma_init_stall = snes->hdma_init_dot = 0;

  snes->h_irq_enabled = snes->v_irq_enabled = snes->nmi_enabled = 0;
  snes->nmi_flag = snes->nmi_delivering = snes->irq_flag = 0;
  snes->h_timer = snes->v_timer = 0x1FF;

  snes->alu_op = AluOp::kNone;
  snes->alu_steps = 0;
  snes->mul_a = 0xFF;
  // The start values agree with each other: 0xFF times 0xFF is 0xFE01, and 0xFFFF divided by 0xFF
  // is 0x0101.
  snes->mul_result = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
}

}  // namespace

SnesCpu* cpu_init() { return new SnesCpu{}; }

// Leaves the shadow in emulation mode with 8-bit registers and interrupts masked;
// SnesEnterNativeMode() must follow to get native mode.
void cpu_reset(SnesCpu* cpu) {
  *cpu = {};
  cpu->sp = 0x0100;
  cpu->i = cpu->xf = cpu->mf = cpu->e = 1;
}

SnesCpu* SnesEnterNativeMode() {
  SnesCpu* cpu = g_snes->cpu;
  cpu->e = cpu->d = cpu->xf = cpu->mf = 0;
  cpu->i = 1;
  cpu->sp = 0x01FF;
  cpu->dp = 0;
  return cpu;
}

Snes* snes_init(uint8_t* wram) {
  Snes* snes = new Snes{};
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  snes->wram = wram;
  if (!snes->apu || !snes->ppu) Die("memory allocation failed");
  return snes;
}

void snes_reset(Snes* snes, bool hard) {
  // Comes first, so that no horizon worked out from the old state outlives it.
  snes_timing_horizon_invalidate();
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  {
    const ApuLockGuard lock;
    apu_reset(snes->apu);
  }
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  // A soft reset keeps work RAM as the game left it.
  if (hard) std::fill_n(snes->wram, kWramSize, 0);
  ResetRegisters(snes);
  joypad_reset_state();

  // The PPU's hooks take no machine from here, so the beam is told which one to latch.
  g_beam.latch_snes = snes;
  g_ppu_latch_position_hook = snes_latch_position;
  g_ppu_beam_hook = snes_ppu_beam;
}
