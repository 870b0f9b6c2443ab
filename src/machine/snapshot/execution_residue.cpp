/*
 * Copies the live timing and processor state into one fixed record and back, and carries that
 * record through a save stream behind a length word. Capture and apply mirror each other, so a
 * field added to one needs its partner in the other. Loading is split in two:
 * RtlLoadExecutionState parks the record in s_pending, and RtlApplyExecutionState installs it
 * later, so a load that fails elsewhere can still be abandoned. RtlExecutionStateValid judges the
 * same bytes beforehand without changing the machine.
 */
#include "machine/snapshot/execution_residue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "execution/bridge/refresh.h"
#include "machine/beam/beam.h"
#include "machine/bus/bus.h"
#include "machine/cart/cart.h"
#include "machine/console/host_services.h"
#include "machine/dma/dma.h"
#include "machine/snapshot/save_load_stream.h"

namespace {

constexpr char kMagic[4] = {'R', 'B', 'R', 'S'};
constexpr uint32_t kVersion = 10;
constexpr uint32_t kResidueSize = sizeof(ExecutionResidue);

ExecutionResidue s_pending;
// True from a successful load until the apply that consumes it.
bool s_have_pending;

bool ChipHasClockWord() { return g_snes && cart_has_chip_clock(g_snes->cart); }

void SaveLoadChipClock(SaveLoadStream* stream) {
  if (g_snes) cart_saveload_chip_clock(g_snes->cart, stream);
}

bool AllFlags(std::initializer_list<uint8_t> bytes) { return std::ranges::max(bytes) <= 1; }

// The work RAM pointer must be null, because saving clears it and a host address from a file means
// nothing here. The flags are stored one to a byte, so each may be 0 or 1.
bool CpuValid(const CpuState& cpu) {
  return !cpu.wram && (cpu.hrv == 0 || cpu.hrv == 2 || cpu.hrv == 3) &&
         AllFlags({cpu.m, cpu.x, cpu.e, cpu.n, cpu.v, cpu.z, cpu.c, cpu.i, cpu.d});
}

// The beam walks every clock between itself and the CPU, and the clock at which the CPU's
// instruction began is the time of the coprocessors' syncs.
bool ClocksValid(uint64_t master, uint64_t beam_clock) {
  constexpr uint64_t kLatestClock = uint64_t{1} << 62;
  constexpr uint64_t kFarthestApart = 16 * uint64_t{kFieldClocks};
  // The smaller is taken from the larger because the clocks are unsigned: with master 100 and beam
  // 130 the distance is 30, while 100 - 130 would wrap to a huge number.
  return master < kLatestClock &&
         std::max(master, beam_clock) - std::min(master, beam_clock) <= kFarthestApart;
}

}  // namespace

void rtl_rb_residue_capture(ExecutionResidue* out) {
  // RtlOracleSave already holds this lock when it calls in, so the lock has to allow a second
  // entry by the same thread.
  const ApuLockGuard lock;
  *out = {};
  // The record was cleared just above, which leaves the reserved arrays at zero.
  std::ranges::copy(kMagic, out->magic);
  out->version = kVersion;
  out->cpu = g_cpu;
  apu_port_sched_save(g_snes->apu, &out->apu_schedule);
  out->beam_clock = g_snes->beam_clock;
  out->apu_pace_cycles_estimate = g_apu_pace_cycles_estimate;
  out->apu_last_sync_cycles = g_apu_last_sync_cycles;
  out->apu_last_sync_master = g_apu_last_sync_master;
  out->apu_frame_start_master = g_apu_frame_start_master;
  out->main_cpu_cycles_estimate = g_main_cpu_cycles_estimate;
  out->frame_counter = snes_frame_counter;
  out->apu_frame_time_valid = g_apu_frame_time_valid;
  interp_bridge_rb_state_save(&out->bridge);
  out->memsel = g_memsel;
  out->last_hdmaen = g_korvane_last_hdmaen;
  out->interp_apu_driving = g_interp_apu_driving;
  snes_refresh_state_get(&out->refresh_phase, &out->refresh_charged_upto);
  out->hdma_init_pending = dma_hdma_pending_init_get(g_snes->dma);
  ppu_rb_residue_get(g_snes->ppu, &out->ppu);
  out->apu_frame_clock = g_apu_frame_clock;
}

void rtl_rb_residue_apply(const ExecutionResidue& residue) {
  const ApuLockGuard lock;
  InterpExecutionObserveCpu();
  // The record's pointer may be null, so the live one is carried across the overwrite. The calls
  // on either side see the old registers and then the new ones.
  uint8_t* wram = g_cpu.wram;
  g_cpu = residue.cpu;
  g_cpu.wram = wram;
  InterpExecutionRebaseCpu();

  apu_port_sched_restore(g_snes->apu, &residue.apu_schedule);
  snes_rebase_master_clock(g_snes, residue.beam_clock);
  g_apu_pace_cycles_estimate = residue.apu_pace_cycles_estimate;
  g_apu_last_sync_cycles = residue.apu_last_sync_cycles;
  g_apu_last_sync_master = residue.apu_last_sync_master;
  g_apu_frame_start_master = residue.apu_frame_start_master;
  g_main_cpu_cycles_estimate = residue.main_cpu_cycles_estimate;
  snes_frame_counter = residue.frame_counter;
  g_apu_frame_time_valid = residue.apu_frame_time_valid;
  bus_set_memsel(residue.memsel);
  g_korvane_last_hdmaen = residue.last_hdmaen;
  g_interp_apu_driving = residue.interp_apu_driving;
  snes_refresh_state_set(residue.refresh_phase, residue.refresh_charged_upto);
  interp_bridge_rb_state_load(&residue.bridge);
  dma_hdma_pending_init_set(g_snes->dma, residue.hdma_init_pending);
  ppu_rb_residue_set(g_snes->ppu, &residue.ppu);
  g_apu_frame_clock = residue.apu_frame_clock;
}

bool rtl_rb_residue_recognised(const ExecutionResidue& residue) {
  return std::ranges::equal(residue.magic, kMagic) && residue.version == kVersion;
}

size_t RtlExecutionStateSize() {
  // 4 + 18,608 = 18,612 bytes, or 18,620 when the chip's clock word follows.
  return sizeof(uint32_t) + kResidueSize + (ChipHasClockWord() ? sizeof(uint64_t) : 0);
}

bool RtlExecutionStateValid(ByteSpan bytes) {
  // The size is compared first, so the length word is read only when its bytes exist. The match is
  // exact: trailing bytes are refused too.
  if (bytes.size() != RtlExecutionStateSize() || LoadLe<uint32_t>(bytes.data()) != kResidueSize)
    return false;
  // Copied out rather than viewed in place, since the record starts four bytes in and its 64-bit
  // fields need not be aligned there.
  const auto residue = LoadLe<ExecutionResidue>(&bytes[sizeof(uint32_t)]);
  return rtl_rb_residue_recognised(residue) && CpuValid(residue.cpu) &&
         ClocksValid(residue.cpu.master, residue.beam_clock) &&
         ClocksValid(residue.cpu.master, residue.cpu.insn_master) &&
         AllFlags({residue.apu_frame_time_valid, residue.memsel, residue.interp_apu_driving}) &&
         apu_port_sched_valid(residue.apu_schedule) && ppu_rb_residue_valid(&residue.ppu) &&
         interp_bridge_rb_state_valid(&residue.bridge, sizeof residue.bridge);
}

void RtlSaveExecutionState(SaveLoadStream* stream) {
  uint32_t length = kResidueSize;
  ExecutionResidue residue;
  rtl_rb_residue_capture(&residue);
  // CpuValid refuses a record in which this pointer is set.
  residue.cpu.wram = nullptr;
  SaveLoadBlock(stream, length);
  SaveLoadBlock(stream, residue);
  SaveLoadChipClock(stream);
}

bool RtlLoadExecutionState(SaveLoadStream* stream) {
  // Cleared before anything can fail, so a refused load cannot leave an earlier record waiting to
  // be applied.
  s_have_pending = false;
  uint32_t length = 0;
  SaveLoadBlock(stream, length);
  // A memory stream that has run out leaves the length at 0, and so ends here as well.
  if (length != kResidueSize) return false;
  SaveLoadBlock(stream, s_pending);
  // The chip's clock goes to the cartridge at once, while the residue waits in s_pending.
  SaveLoadChipClock(stream);
  return s_have_pending = !stream->failed && rtl_rb_residue_recognised(s_pending);
}

void RtlApplyExecutionState() {
  // The exchange clears the flag, so a record is applied at most once and a call with nothing
  // pending does nothing.
  if (std::exchange(s_have_pending, false)) rtl_rb_residue_apply(s_pending);
}
