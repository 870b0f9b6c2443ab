/*
 * Connects the chip's data and status registers to the cartridge bus and keeps the chip in step
 * with the master clock. The callbacks in kDspNChip check the address and choose a register, then
 * dsp1_read() or dsp1_write() does the transfer; dsp1_sync() turns elapsed master clocks into DSP
 * cycles. Each path splits on command_level: when set, cycles and data bytes go to the dsp1_hle
 * functions, and otherwise cycles are owed to the firmware and bytes pass through regs.dr.
 * Transfers do not call dsp1_sync() themselves, so the caller must sync first for an access to see
 * the chip as it is at that moment.
 */
#include "coprocessors/dspn/dspn.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "coprocessors/chip_time.h"
#include "util/switches.h"

namespace {

constexpr uint64_t kCyclesPerSecond = 7'600'000;

bool dsp1_timing_trace_enabled() {
  // Both statics are set on the first call, so a later change to the switch has no effect.
  static const char* const text = SwitchText("KORVANE_DSP1_TIMING_TRACE");
  static const bool enabled = text && text[0] == '1';
  return enabled;
}

void BeginStage(DspN* dsp) {
  ++dsp->trace.stage;
  dsp->trace.stage_start = dsp->executed_cycles;
}

// The stage in which a DSP-1 command has all its parameters and works out its results.
bool IsComputeStage(const DspTrace& trace) {
  const std::optional<Dsp1Shape> shape = dsp1_hle_command_shape(trace.command);
  // The command byte opens stage 1 and each whole parameter word opens another, so a command with
  // 7 inputs computes in stage 8.
  return shape && trace.stage == shape->inputs + 1;
}

void TraceRequest(const DspN* dsp) {
  const DspTrace& trace = dsp->trace;
  const uint64_t cycles = dsp->executed_cycles - trace.stage_start;
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%" PRIu64 "\n",
               trace.command, trace.stage, cycles);
  if (!IsComputeStage(trace)) return;
  std::fprintf(stderr, "[dsp1-compute] command=%02x input=", trace.command);
  for (size_t i = 0; i < trace.inputs; ++i)
    std::fprintf(stderr, "%s%04x", i ? "," : "", trace.input[i]);
  std::fprintf(stderr, " dsp_cycles=%" PRIu64 "\n", cycles);
}

void RunFirmware(DspN* dsp) {
  if (!dsp->has_firmware) {
    const int n = dsp->variant;
    if (!std::exchange(dsp->reported_missing_firmware, true))
      std::fprintf(stderr,
                   "[dsp%d] firmware missing; DSP-%d will not execute. Set KORVANE_DSP%d_ROM or "
                   "place dsp%d.rom nearby.\n",
                   n, n, n, n);
    // Forgetting the debt ends the loop below before it starts and stops cycles from piling up
    // sync after sync.
    dsp->owed_cycles = 0;
  }
  const bool tracing = dsp1_timing_trace_enabled();
  for (; dsp->owed_cycles > 0; --dsp->owed_cycles) {
    const bool was_waiting = dsp->regs.rqm;
    dsp1_step(dsp);
    // A stage ends only where RQM goes from clear to set, not on each cycle that it stays set.
    if (tracing && !was_waiting && dsp->regs.rqm) TraceRequest(dsp);
  }
}

// Counts one byte through the data register; true when it was a word's high byte.
bool TransferByte(DspRegisters& r) {
  // In word mode the first byte sets drs and leaves RQM up; the second clears both. In byte mode
  // each transfer clears RQM and drs is left alone.
  const bool high = !r.drc && r.drs;
  if (!r.drc) r.drs = !high;
  if (r.drc || high) r.rqm = 0;
  return high;
}

void ConfineLoadedValues(DspN* dsp) {
  DspRegisters& r = dsp->regs;
  // These registers index the ROMs, the RAM and the stack unchecked, so each is cut to its array's
  // size: 2048, 1024, 256 and 16.
  r.pc &= 0x7FF;
  r.rp &= 0x3FF;
  r.dp &= 0xFF;
  r.sp &= 15;
  // At most a second's worth, so that a loaded count cannot keep RunFirmware() looping almost
  // without end.
  dsp->owed_cycles = std::clamp<int64_t>(dsp->owed_cycles, 0, kCyclesPerSecond);
  dsp->hle.busy = std::min<uint32_t>(dsp->hle.busy, kCyclesPerSecond);
}

}  // namespace

DspN* dsp1_create() {
  auto* dsp = new DspN{};
  dsp->command_level = true;
  dsp->variant = 1;
  dsp1_reset(dsp);
  return dsp;
}

void dsp1_reset(DspN* dsp) {
  dsp->last_master_clock = dsp->clock_remainder = 0;
  dsp->owed_cycles = 0;
  dsp->regs = {};
  dsp->flags = {};
  dsp->hle = {};
  // At command level the chip is ready for a command byte at once. Firmware starts with both clear
  // and has to raise them itself. ROMs, data RAM and the trace survive a reset.
  dsp->regs.drc = dsp->regs.rqm = dsp->command_level;
}

void dsp1_sync(DspN* dsp, uint64_t master_clock) {
  const uint64_t elapsed = ChipClocksSince(dsp->last_master_clock, master_clock);
  if (elapsed == 0) return;
  const uint64_t cycles = ChipCycles(elapsed, kCyclesPerSecond, dsp->clock_remainder);
  if (dsp->command_level) return dsp1_hle_elapse(dsp, cycles);
  dsp->owed_cycles += static_cast<int64_t>(cycles);
  if (dsp->owed_cycles > 0) RunFirmware(dsp);
}

uint8_t dsp1_read(DspN* dsp, int select) {
  // Only the status word's high byte can be read, which puts RQM in bit 7. Reading it changes
  // nothing.
  if (select) return static_cast<uint8_t>(dsp1_status_word(dsp->regs) >> 8);
  if (dsp->command_level) return dsp1_hle_read(dsp);
  if (!TransferByte(dsp->regs)) return static_cast<uint8_t>(dsp->regs.dr);
  BeginStage(dsp);
  return static_cast<uint8_t>(dsp->regs.dr >> 8);
}

void dsp1_write(DspN* dsp, int select, uint8_t value) {
  if (select) return;
  if (dsp->command_level) return dsp1_hle_write(dsp, value);
  DspRegisters& r = dsp->regs;
  DspTrace& trace = dsp->trace;
  // A byte written while the chip waits in byte mode starts a new command's trace. This must be
  // tested before TransferByte() clears RQM.
  if (r.drc && r.rqm) {
    trace = {};
    trace.command = value;
  }
  const bool high = TransferByte(r);
  // The half not being written is kept, so a low and then a high byte build up one word.
  r.dr = static_cast<uint16_t>(high ? (r.dr & 0x00FF) | value << 8 : (r.dr & 0xFF00) | value);
  if (r.drc || high) BeginStage(dsp);
  if (high && trace.inputs < trace.input.size()) trace.input[trace.inputs++] = r.dr;
}

void dsp1_saveload(DspN* dsp, SaveLoadStream* stream) {
  // The order of the blocks is the snapshot's format. ROMs, variant and command_level are not in
  // it, so a chip must be set up the same way before loading.
  SaveLoadBlocks(stream, dsp->data_ram, dsp->regs, dsp->flags[0], dsp->flags[1], dsp->owed_cycles,
                 dsp->clock_remainder, dsp->hle);
  if (!stream->saving) ConfineLoadedValues(dsp);
}

const CartChip kDspNChip = {
    .destroy = [](Cart* cart) { delete std::exchange(cart->dspn, nullptr); },
    .reset =
        [](Cart* cart) {
          // The reset zeroes last_master_clock, so the start clock has to be set after it.
          dsp1_reset(cart->dspn);
          cart->dspn->last_master_clock = ChipStartClock(cart);
        },
    .sync = [](Cart* cart, uint64_t clock) { dsp1_sync(cart->dspn, clock); },
    .read = [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t) -> std::optional<uint8_t> {
      if (!cart_is_dsp1_window(cart, bank, addr)) return std::nullopt;
      return dsp1_read(cart->dspn, cart_dsp_select(cart, addr));
    },
    .write =
        [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
          if (!cart_is_dsp1_window(cart, bank, addr)) return false;
          dsp1_write(cart->dspn, cart_dsp_select(cart, addr), value);
          return true;
        },
    .saveload = [](Cart* cart, SaveLoadStream* stream) { dsp1_saveload(cart->dspn, stream); },
    .saveload_clock =
        [](Cart* cart, SaveLoadStream* stream) {
          SaveLoadBlocks(stream, cart->dspn->last_master_clock);
        },
};
