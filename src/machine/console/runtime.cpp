/*
 * Builds, starts and resets the one machine of the process, and joins it to the CPU state, the
 * clocks, the coverage capture and the game's hooks. SnesInit() creates the machine, loads the
 * cartridge, lets the game initialise and then resets; RtlReset() repeats the reset on the same
 * machine. Both go through ResetMachine(), which ties beam, sound and refresh to g_cpu.master.
 * That clock is never set back by a reset, so anything measured against it is re-anchored to its
 * present value instead of to zero.
 */
#include "machine/console/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "execution/bridge/bridge.h"
#include "execution/bridge/refresh.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/coverage.h"
#include "execution/coverage/execution_share.h"
#include "execution/idle/idle_loops.h"
#include "execution/program/mod_audio.h"
#include "execution/program/program_sources.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam.h"
#include "machine/bus/apu_ports.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/bus/write_log.h"
#include "machine/cart/cart.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime_internal.h"
#include "machine/console/spc_player.h"
#include "machine/dma/dma.h"
#include "machine/pads/joypad.h"
#include "ppu/ppu.h"
#include "util/hash.h"
#include "util/switches.h"

Runtime g_runtime;

namespace {

constexpr uint32_t kEmptySlotRamSize = 2048;

void ConfigureTimingHorizon() {
  constexpr const char* kSwitch = "KORVANE_TIMING_HORIZON";
  // The value "verify" wins over on and off; any other value, or none, is left to SwitchOn(),
  // whose default here is on.
  const bool verify = SwitchSet(kSwitch) && SwitchValue(kSwitch) == std::string_view("verify");
  const bool on = SwitchOn(kSwitch, true);
  snes_timing_horizon_set_mode(verify ? TimingHorizonMode::kVerify
                               : on   ? TimingHorizonMode::kOn
                                      : TimingHorizonMode::kOff);
  std::fprintf(stderr, "[timing_horizon] %s\n", verify ? "verify" : on ? "on" : "off");
}

void BuildMachine() {
  g_snes = snes_init(g_ram);
  g_snes_cpu = g_snes->cpu;
  g_dma = g_snes->dma;
  g_ppu = g_snes->ppu;
  ConfigureTimingHorizon();
  // From here on, stalls charged by the machine advance g_cpu.master through
  // rtl_snes_charge_master_cycles().
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_configured() ? wlog_addr_note_direct : nullptr);

  InterpExecutionObserveCpu();
  cpu_state_init(&g_cpu, g_ram);
  InterpExecutionRebaseCpu();
  bus_set_memsel(false);
  // The cartridge gets the address of the counter, so g_cpu must stay where it is; resets assign
  // to its fields and never replace the object.
  cart_set_master_clock_source(g_snes->cart, &g_cpu.insn_master);
  audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);
}

// Without a program module the capture is still identified, by the ROM's hash, kMainProgramId and
// empty digests. The exit handler is registered once, however often this runs.
void StartCoverageCapture(const Cart& cart, const ProgramModule* program) {
  static bool exit_handler_registered = false;
  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  Tier2CoverageReset();
  tier2_capture_set_identity(ToHex(sha256_compute({cart.rom, cart.rom_image_size})),
                             program ? program->id : kMainProgramId,
                             program ? program->program_digest : "", cart_type_name(cart.type));
  tier2_capture_set_build_digest(program ? program->generation_digest : "");
  if (!std::exchange(exit_handler_registered, true)) std::atexit(rtl_write_tier2_coverage_manifest);
}

void ResetMachine() {
  snes_reset(g_snes, true);
  rtl_reset_host_pacing();
  // snes_reset() leaves beam_clock to its caller, so the machine is tied here to the master clock,
  // which has kept running.
  snes_rebase_master_clock(g_snes, g_cpu.master);
  rtl_apu_retie_clocks();
  SnesEnterNativeMode();
}

// The clocks run on through a reset.
void ResetCpuRegisters() {
  // Saved because cpu_state_init() resets the whole state. ResetMachine() has already anchored the
  // beam and the pacing to this master value, so losing it would put the CPU and the machine at
  // different times.
  const CpuState before = g_cpu;
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.cycles = before.cycles;
  g_cpu.master = before.master;
  g_cpu.insn_master = before.insn_master;
  bus_set_memsel(false);
  interp_bridge_irq_poll_reset();
  interp_bridge_guest_scope_unwind();
}

}  // namespace

Snes* SnesInit(std::span<const uint8_t> image, std::string_view image_path) {
  snes_program_sources_begin();
  BuildMachine();
  Cart* cart = g_snes->cart;
  // Without a cartridge there is no ROM to capture or run, so this path skips the full reset and
  // resets only the PPU and the DMA.
  if (image.empty()) {
    cart_load(cart, CartType::kNone, {}, kEmptySlotRamSize);
    if (rtl_game().init) rtl_game().init();
    ppu_reset(g_ppu);
    dma_reset(g_dma);
    return g_snes;
  }
  // The globals already point to the new machine when an image is refused, so go by the returned
  // null and not by g_snes.
  if (!snes_loadRom(g_snes, image, image_path)) return nullptr;

  const ProgramModule* program = snes_program_module_find(kMainProgramId);
  StartCoverageCapture(*cart, program);
  interp_bridge_select_idle_loops(program ? program->idle_loops : nullptr);
  if (rtl_game().init) rtl_game().init();
  ResetMachine();
  snes_program_sources_apply(nullptr, cart->rom, cart->rom_image_size, "initial mod plan");
  return g_snes;
}

void RtlReset(int flags) {
  ++g_runtime.state_generation;
  ResetMachine();
  ResetCpuRegisters();
  if (!(flags & kResetKeepBatteryRam)) std::fill_n(g_sram, g_sram_size, 0);
  {
    // snes_reset() took and released this lock for the APU; here it covers the output ring, the
    // MSU-1 and the game's player.
    const ApuLockGuard lock;
    RtlAudioResetOutput();
    msu1_state_absent();  // The MSU-1 is reset with the console, and its track stops.
    if (g_spc_player && g_spc_player->initialize) g_spc_player->initialize(g_spc_player);
  }
  if (rtl_game().session_reset) rtl_game().session_reset();
}

void rtl_reset_host_pacing() {
  snes_frame_counter = 0;
  g_apu_frame_time_valid = false;
  g_apu_frame_clock = {};
  g_apu_frame_start_master = g_apu_last_sync_master = g_cpu.master;
  g_main_cpu_cycles_estimate = g_apu_pace_cycles_estimate = g_apu_last_sync_cycles = 0;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master);
}

void snes_timing_horizon_set_mode(TimingHorizonMode mode) {
  static bool exit_handler_registered = false;
  // Announced while the old mode is still in force, before the new one is stored.
  snes_refresh_rule_changed();
  g_timing_horizon_mode = mode;
  if (mode == TimingHorizonMode::kVerify && !std::exchange(exit_handler_registered, true))
    std::atexit(timing_horizon_report);
}

uint64_t RtlStateGeneration() { return g_runtime.state_generation; }
uint32_t RtlLoadSequence() { return g_runtime.load_sequence; }

uint16_t RtlSetPadState(uint32_t seat, uint16_t buttons) {
  buttons &= kJoypadButtonMask;
  // A pair held together is cleared whole: Up, Down and Left leave only Left. One direction of a
  // pair passes unchanged.
  for (const int opposites : {kJoypadUp | kJoypadDown, kJoypadLeft | kJoypadRight})
    if ((buttons & opposites) == opposites) buttons ^= opposites;
  joypad_set_pad(seat, buttons);
  // Only seats 0 and 1 have an input word in the machine; the other seats live in the joypad
  // module alone.
  if (g_snes && seat < 2) (seat ? g_snes->input2 : g_snes->input1) = buttons;
  return buttons;
}

uint16_t RtlGetPadState(uint32_t seat) { return joypad_get_pad(seat); }
void RtlSetPadConnected(uint32_t seat, bool connected) { joypad_set_connected(seat, connected); }
int RtlPlayerCount() { return joypad_player_count(); }

uint64_t rtl_cpu_master_now() { return g_cpu.master; }
uint8_t rtl_cpu_open_bus() { return g_cpu.open_bus; }

void snes_beam_probe_for_audio_trace(int16_t* line, uint16_t* dot) {
  *line = g_snes ? static_cast<int16_t>(g_snes->vpos) : 0;
  *dot = g_snes ? g_snes->hpos : 0;
}

void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks) {
  // The CPU's clock moves first, because the machine is then synchronised to the new value.
  g_cpu.master += clocks;
  snes_sync_master_clock(snes, g_cpu.master);
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }
