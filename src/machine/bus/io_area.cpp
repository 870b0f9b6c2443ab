// $2000-$5FFF as guest code sees it. A register's value depends on the moment, so refresh, the beam
// or the coprocessor is brought up to the CPU before each access is passed on.
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "apu/msu1.h"
#include "execution/bridge/refresh.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/apu_ports.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/cart/cart_chip.h"
#include "machine/console/host_services.h"
#include "machine/dma/dma.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/guest_scope.h"
#include "ppu/ppu.h"
#include "util/switches.h"

namespace {

// A write reaches its device at the end of the bus cycle, this much later than a read would.
constexpr uint32_t kWriteDelay = 4;

void BeginAccess(uint16_t addr, bool is_write) {
  if (snes_reg_feeds_horizon(addr, is_write)) snes_timing_horizon_invalidate();
  if (!RtlGuestScopeActive()) snes_refresh_settle();
}

// Only an SA-1, which shares the bus cycle by cycle, can tell where in the instruction an access
// is.
void SyncChipForRegister(Cart* cart, uint16_t addr, uint32_t delay) {
  static const bool hybrid = SwitchText("KORVANE_SA1_TIMING") &&
                             SwitchText("KORVANE_SA1_TIMING") == std::string_view("hybrid");
  const bool exact = cart->type == CartType::kSa1 && !hybrid && snes_access_timed(addr);
  cart_sync_coprocessors(
      cart, exact ? snes_access_clock(g_snes, snes_access_lead(addr, 0) + delay) : g_cpu.master);
}

uint8_t ReadPpu(uint16_t addr, uint8_t open_bus) {
  static const bool log = SwitchSet("KORVANE_PPU_READ_LOG");
  const auto reg = static_cast<uint8_t>(addr);
  const uint8_t driven = ppu_read(g_snes->ppu, reg);
  const uint8_t value = ppu_reg_drives_bus(reg) ? driven : open_bus;
  if (log) std::fprintf(stderr, "[ppur] %04X %02X %" PRIu64 "\n", addr, value, g_cpu.master);
  return value;
}

// RDIO, the high byte of a word read of HVBJOY: as ReadRegOpenBus() has it, without asking which
// register it is. It drives all its bits.
uint8_t ReadRdIo() {
  BeginAccess(Reg::kRdIo, false);
  snes_sync_master_clock(g_snes, g_cpu.master);
  return joypad_read_iobit();
}

}  // namespace

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus) {
  Snes* snes = g_snes;
  BeginAccess(addr, false);
  if (is_ppu_register(addr) || is_joypad_port(addr) || is_cpu_register(addr)) {
    snes_sync_master_clock(snes, g_cpu.master);
    return is_ppu_register(addr) ? ReadPpu(addr, open_bus)
                                 : snes_readRegOpenBus(snes, addr, open_bus);
  }
  if (bus_is_apu_port(addr) || addr == Reg::kWmData) return snes_readBBus(snes, addr & 0xFF);
  if (is_dma_register(addr)) return dma_read(snes->dma, addr);
  if (is_live_msu1_register(addr)) return msu1_read(addr);
  if (!cart_is_chip_register(snes->cart, addr)) return open_bus;
  SyncChipForRegister(snes->cart, addr, 0);
  return cart_read_open_bus(snes->cart, 0, addr, open_bus);
}

void WriteReg(uint16_t addr, uint8_t value) {
  Snes* snes = g_snes;
  BeginAccess(addr, true);
  snes_sync_master_clock(snes, g_cpu.master);
  if (bus_is_apu_port(addr)) {
    if (!RtlGuestScopeActive() && !snes_mod_runtime_filter_apu_write_c(addr, value))
      RtlApuWrite(addr, value);
  } else if ((addr & 0xFF00) == Reg::kBBus) {
    snes_writeBBus(snes, addr & 0xFF, value);
  } else if (addr == Reg::kMemSel) {
    bus_set_memsel(value & 1);
  } else if (addr == Reg::kJoySer0 || is_cpu_register(addr)) {
    snes_writeReg(snes, addr, value);
  } else if (is_dma_register(addr)) {
    dma_write(snes->dma, addr, value);
    cart_note_dma_register(snes->cart, addr, value);
  } else if (is_live_msu1_register(addr)) {
    msu1_write(addr, value);
  } else if (cart_is_chip_register(snes->cart, addr)) {
    SyncChipForRegister(snes->cart, addr, kWriteDelay);
    cart_write(snes->cart, 0, addr, value);
  }
}

uint16_t ReadRegWord(uint16_t addr) {
  uint16_t value;
  if (bus_is_apu_port(addr)) {
    value = RtlApuReadWord(addr);
  } else {
    const uint8_t low = ReadRegOpenBus(addr, g_cpu.open_bus);
    const uint8_t high = addr + 1 == Reg::kRdIo ? ReadRdIo() : ReadRegOpenBus(addr + 1, low);
    value = static_cast<uint16_t>(low | high << 8);
  }
  g_cpu.open_bus = static_cast<uint8_t>(value >> 8);
  return value;
}

void WriteRegWord(uint16_t addr, uint16_t value) {
  const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  const bool apu = bus_is_apu_port(addr);
  if (apu && !rtl_apu_master_clock()) {
    // Without exact time, the byte that a sound driver waits for has to arrive after its data.
    WriteReg(addr + 1, high);
    WriteReg(addr, low);
    return;
  }
  WriteReg(addr, low);
  if (apu) rtl_apu_set_access_delay(cpu_region_speed(addr));
  WriteReg(addr + 1, high);
  if (apu) rtl_apu_set_access_delay(0);
}
