// The execution residue: what a snapshot needs, beyond the machine stream, to resume between two
// instructions with the very same timing. It is the CPU's registers, the APU's pending port writes,
// refresh and bridge bookkeeping, and the PPU's latches, in one record of fixed layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apu/apu.h"
#include "execution/bridge/bridge_snapshot.h"
#include "machine/beam/apu_clock.h"
#include "ppu/ppu.h"
#include "util/bytes.h"

struct ExecutionResidue {
  char magic[4];
  uint32_t version;
  CpuState cpu;
  ApuPortSchedule apu_schedule;
  uint64_t beam_clock;
  uint64_t apu_pace_cycles_estimate;
  uint64_t apu_last_sync_cycles;
  uint64_t apu_last_sync_master;
  uint64_t apu_frame_start_master;
  uint64_t main_cpu_cycles_estimate;
  int32_t frame_counter;
  uint8_t apu_frame_time_valid;
  uint8_t reserved0[3];
  BridgeRollbackState bridge;
  uint8_t reserved1[424];
  uint8_t memsel;
  uint8_t last_hdmaen;
  uint8_t interp_apu_driving;
  uint8_t reserved2[5];
  uint64_t refresh_phase;
  uint64_t refresh_charged_upto;
  uint8_t hdma_init_pending;
  uint8_t reserved3[7];
  PpuResidue ppu;
  uint8_t reserved4[4];
  ApuFrameClock apu_frame_clock;
};
static_assert(sizeof(ExecutionResidue) == 18'608 && offsetof(ExecutionResidue, bridge) == 16'560 &&
              offsetof(ExecutionResidue, memsel) == 17'584 &&
              offsetof(ExecutionResidue, ppu) == 17'616);

// Both take the audio lock.
void rtl_rb_residue_capture(ExecutionResidue* out);
void rtl_rb_residue_apply(const ExecutionResidue& residue);
// Whether it has the right magic and version.
bool rtl_rb_residue_recognised(const ExecutionResidue& residue);

// The execution state is the residue as a game's snapshot block holds it: its length, the residue,
// and the clock of a coprocessor that keeps none in the machine stream.
size_t RtlExecutionStateSize();
[[nodiscard]] bool RtlExecutionStateValid(ByteSpan bytes);
void RtlSaveExecutionState(SaveLoadStream* stream);
// Only keeps the residue. Apply it once the whole load has succeeded.
[[nodiscard]] bool RtlLoadExecutionState(SaveLoadStream* stream);
void RtlApplyExecutionState();
