/*
 * Writes lines about DMA to standard error as transfers are set up and run. The calls come from
 * the DMA unit: registers as they are written, then a start's cost and channels, then single
 * bytes. Except for the cost log, each function keeps its own static line budget, which lasts for
 * the whole process and is not refilled by a reset.
 */
#include "machine/dma/dma_trace.h"

#include <cinttypes>
#include <cstdio>

#include "execution/interpreter/cpu_state.h"
#include "machine/cart/cart_chip.h"
#include "ppu/ppu.h"

namespace {

constexpr uint8_t kVmDataL = 0x18, kVmDataH = 0x19, kCgAdd = 0x21, kCgData = 0x22;

// The first test keeps a spent counter at zero instead of letting it run on below. Callers put
// this last in their conditions, so that a case they filter out uses up nothing.
bool Spend(int& lines_left) { return lines_left > 0 && lines_left-- > 0; }

template <typename Visit>
void ForEachChannel(const Dma* dma, uint8_t channels, Visit visit) {
  for (int n = 0; n < kDmaChannels; ++n)
    if (channels >> n & 1) visit(n, dma->channel[n]);
}

}  // namespace

void dma_trace_trigger(const Dma* dma, uint8_t channels) {
  // The budget counts writes, not lines: a write that starts three channels prints three lines and
  // spends one of the 30.
  static int writes_left = SwitchOn("KORVANE_REG_TRACE") ? 30 : 0;
  if (channels == 0 || !Spend(writes_left)) return;
  ForEachChannel(dma, channels, [](int n, const DmaChannel& c) {
    std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", n, c.b_addr,
                 c.a_bank, c.a_addr, c.size);
  });
}

// Called before the transfer is charged, so `now` is the clock at its start. One channel of $0100
// bytes has a body of (1 + 256) * 8 = 2056 clocks; the rest of `charge` is alignment.
void dma_trace_cost(uint8_t channels, uint64_t body, uint64_t total) {
  static const bool on = SwitchSet("KORVANE_DMA_LOG");
  if (!on) return;
  std::fprintf(stderr, "[dma] now=%" PRIu64 " ch=%02X body=%" PRIu64 " charge=%" PRIu64 "\n",
               g_cpu.master, channels, body, total);
}

void dma_warn_of_source(const Dma* dma, uint8_t channels) {
  // Needs no switch, and one line serves all channels and all later transfers.
  static int lines_left = 1;
  const CartType type = dma->owner->cart->type;
  if (type != CartType::kLoRom && type != CartType::kDsp1) return;
  ForEachChannel(dma, channels, [](int n, const DmaChannel& c) {
    if (c.from_b || c.a_addr >= 0x8000 || c.a_bank < 0x80 || !Spend(lines_left)) return;
    std::fprintf(stderr,
                 "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge "
                 "(%u bytes to $21%02X)\n",
                 n, c.a_bank, c.a_addr, c.size, c.b_addr);
  });
}

void dma_debug_register(const Dma* dma, uint16_t addr, uint8_t value, uint8_t previous_bank) {
  // One budget for each of registers 2 to 4, so that address writes can't use up the bank's lines.
  // $4314 gives channel 1, register 4 and the third budget.
  static int lines_left[] = {40, 40, 40};
  const int n = addr >> 4 & 7, reg = addr & 15;
  if (reg < 2 || reg > 4 || !Spend(lines_left[reg - 2])) return;
  // The write has already been stored, which is why the old bank has to be passed in.
  const uint16_t a_addr = dma->channel[n].a_addr;
  if (reg == 4) {
    std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", n, reg,
                 value, previous_bank, value, a_addr);
  } else {
    std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_%s)=$%02X -> aAdr=$%04X\n", n, reg,
                 reg == 2 ? "lo" : "hi", value, a_addr);
  }
}

void dma_debug_start(const Dma* dma, uint8_t channels) {
  static int chip_lines = 0, picture_lines_left = 50;
  const Snes* snes = dma->owner;
  const CartChip* chip = snes->cart->chip;
  // Tested once before the loop, so a start may overshoot: eight channels at 19 lines bring the
  // count to 27.
  if (chip && chip->dma_enable_masks && chip_lines < 20) {
    const uint16_t masks = chip->dma_enable_masks(snes->cart);
    ForEachChannel(dma, channels, [&](int n, const DmaChannel& c) {
      ++chip_lines;
      std::fprintf(stderr,
                   "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X "
                   "r4801=$%02X\n",
                   n, c.mode, c.b_addr, c.a_bank, c.a_addr, c.size, masks & 0xFF, masks >> 8);
    });
  }
  ForEachChannel(dma, channels, [&](int n, const DmaChannel& c) {
    const bool to_picture =
        c.b_addr == kVmDataL || c.b_addr == kVmDataH || c.b_addr == kCgAdd || c.b_addr == kCgData;
    if (!snes->ppu || !to_picture || !Spend(picture_lines_left)) return;
    std::fprintf(stderr,
                 "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d "
                 "dec=%d fromB=%d\n",
                 n, c.mode, c.b_addr, c.a_bank, c.a_addr, c.size, snes->ppu->latch.vram_address,
                 c.fixed, c.decrement, c.from_b);
  });
}

// Sees bytes bound for the B bus, HDMA's included. Block moves are declined while debugging is on,
// so general DMA passes here byte by byte. One byte can print both lines.
void dma_debug_byte(int channel, uint32_t source, uint8_t b_addr, uint8_t value, bool from_chip) {
  static int chip_lines_left = 30, palette_lines_left = 30;
  if (from_chip && Spend(chip_lines_left))
    std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_addr, value);
  if ((b_addr == kCgAdd || b_addr == kCgData) && Spend(palette_lines_left)) {
    std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n",
                 channel, b_addr, value, source >> 16, source & 0xFFFF, source);
  }
}
