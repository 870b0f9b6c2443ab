// The SPC700's bus: boot ROM, S-DSP window, ports and timers.
#include "apu/apu_registers.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "apu/boot_rom.h"
#include "machine/console/host_services.h"

namespace {

// Bits of the control register. Bits 0-2 enable the timers.
constexpr uint8_t kClearPorts01 = 0x10;
constexpr uint8_t kClearPorts23 = 0x20;
constexpr uint8_t kShowBootRom = 0x80;

constexpr uint8_t kDspReadOnly = 0x80;  // In the S-DSP address: the upper half is a mirror.

// Restarts the stage and bumps the four-bit counter each time the target is reached. With target
// 4, stage 1 and 9 ticks, the first 3 reach the target, the next 4 reach it again, and the stage
// ends at 2 with the counter up by 2.
void TickStage(ApuTimer& timer, int ticks) {
  // Stage and target are compared as bytes, so a target at or below the stage is a lap away.
  for (;;) {
    // From 1 to 256, so each pass uses up ticks and the loop ends; target 0 with stage 0 gives 255
    // + 1.
    const int to_target = static_cast<uint8_t>(timer.target - timer.stage - 1) + 1;
    if (ticks < to_target) break;
    ticks -= to_target;
    timer.stage = 0;
    timer.counter = (timer.counter + 1) & 0xF;
  }
  timer.stage += ticks;
}

// How far into the current instruction its access is taken to happen.
int AccessDelay(const Apu& apu) {
  return g_apu_switches.access_cycles ? apu.core->access_cycle : 0;
}
uint32_t AccessClock(const Apu& apu) { return apu_accessClock(&apu, apu.core->access_cycle); }

void CatchUpPerClockDsp(Apu& apu) {
  if (!dsp_usesClock(apu.dsp.get())) [[likely]]
    return;
  // `dsp_ahead` holds the clocks already given, so a second access in the same instruction adds
  // only the difference.
  for (; apu.dsp_ahead < AccessDelay(apu); ++apu.dsp_ahead) dsp_clock(apu.dsp.get());
}

void LogPort(const Apu& apu, char direction, unsigned port, uint8_t value) {
  const Spc& spc = *apu.core;
  std::fprintf(stderr, "[pl] S%c %02X %" PRIu64 " %04X %02X %u %u\n", direction, value,
               apu_now(&apu) + spc.access_cycle, spc.instruction_address, spc.opcode,
               spc.access_cycle, port);
}

void LogDsp(const Apu& apu, char direction, uint8_t address, uint8_t value) {
  std::fprintf(stderr, "[pl] S%c %02X %" PRIu64 " %02X\n", direction, value,
               apu_now(&apu) + apu.core->access_cycle, address);
}

uint8_t ReadPort(Apu& apu, int port) {
  if (const int delay = AccessDelay(apu)) {
    const int64_t due = static_cast<int64_t>(apu_now(&apu)) + delay + g_apu_switches.read_bias;
    // A negative `read_bias` can put `due` below zero just after a reset; as an unsigned cycle
    // that would be huge and land the whole queue at once.
    if (due >= 0) apu_applyPortWrites(&apu, due);
  }
  const uint8_t value = apu.in_ports[port];
  audio_trace_on_spc_port_read(port, value);
  if (g_apu_switches.port_log) LogPort(apu, 'R', port, value);
  return value;
}

void WritePort(Apu& apu, int port, uint8_t value) {
  // Kept apart from `in_ports`, so the SPC700 does not read back its own write at this address.
  apu.out_ports[port] = value;
  audio_trace_on_spc_port_write(port, value);
  if (g_apu_switches.port_log) LogPort(apu, 'W', port, value);
}

void WriteControl(Apu& apu, uint8_t value) {
  // Ticks up to this access belong to the old enable bits, so they are settled before the bits
  // change.
  apu_advanceTimers(&apu, AccessClock(apu));
  for (int index = 0; index < kApuTimers; ++index) {
    ApuTimer& timer = apu.timers[index];
    const bool enabled = value >> index & 1;
    // Only going from off to on clears these; enabling a running timer again leaves them alone.
    // The prescaler keeps its phase either way.
    if (enabled && !timer.enabled) timer.stage = timer.counter = 0;
    timer.enabled = enabled;
  }
  // Clears what has landed; writes still queued arrive later as usual.
  if (value & kClearPorts01) apu.in_ports[0] = apu.in_ports[1] = 0;
  if (value & kClearPorts23) apu.in_ports[2] = apu.in_ports[3] = 0;
  apu.ipl_readable = (value & kShowBootRom) != 0;
}

void WriteDsp(Apu& apu, uint8_t value) {
  if (apu.dsp_address & kDspReadOnly) return;
  if (g_apu_switches.dsp_log) LogDsp(apu, 'E', apu.dsp_address, value);
  dsp_write(apu.dsp.get(), apu.dsp_address, value);
}

}  // namespace

// Takes a negative countdown and returns one from 0 to period - 1. With period 16, -1 is one tick
// and leaves 15, -16 is one and leaves 0, -17 is two and leaves 15. A disabled timer drops the
// ticks, but its prescaler runs on.
int apu_reloadTimer(ApuTimer& timer, int period, int countdown) {
  const int ticks = (period - 1 - countdown) / period;
  if (timer.enabled) TickStage(timer, ticks);
  return countdown + ticks * period;
}

uint8_t apu_readTimer(Apu* apu, int index, uint32_t clock) {
  apu_advanceTimer(apu, index, clock);
  return std::exchange(apu->timers[index].counter, 0);
}

uint8_t apu_peekRegisterOrRom(const Apu* apu, uint16_t address) {
  // With the boot ROM switched off, these addresses fall through to the RAM beneath, which writes
  // reach in either case.
  if (address >= kBootRomAddress && apu->ipl_readable) return bootRom[address - kBootRomAddress];
  if (!IsApuRegister(address)) return apu->ram[address];
  if (IsApuPort(address)) return apu->in_ports[address - kApuPort0];
  if (IsAmong(address, kApuGeneral0, 2)) return apu->general[address - kApuGeneral0];
  if (address == kApuDspAddress) return apu->dsp_address;
  if (address == kApuDspData) return dsp_read(apu->dsp.get(), apu->dsp_address);
  return 0;
}

uint8_t apu_cpuRead(Apu* apu, uint16_t address) {
  CatchUpPerClockDsp(*apu);
  // Handled ahead of apu_peek(), which would give 0 and leave the counter uncleared.
  if (IsAmong(address, kApuTimerCounter0, kApuTimers)) {
    return apu_readTimer(apu, address - kApuTimerCounter0, AccessClock(*apu));
  }
  if (IsApuPort(address)) return ReadPort(*apu, address - kApuPort0);
  const uint8_t value = apu_peek(apu, address);
  if (g_apu_switches.dsp_log && address == kApuDspData) LogDsp(*apu, 'D', apu->dsp_address, value);
  return value;
}

void apu_cpuWrite(Apu* apu, uint16_t address, uint8_t value) {
  CatchUpPerClockDsp(*apu);
  if (address == kApuControl) {
    WriteControl(*apu, value);
  } else if (address == kApuDspAddress) {
    apu->dsp_address = value;
  } else if (address == kApuDspData) {
    WriteDsp(*apu, value);
  } else if (IsApuPort(address)) {
    WritePort(*apu, address - kApuPort0, value);
  } else if (IsAmong(address, kApuGeneral0, 2)) {
    apu->general[address - kApuGeneral0] = value;
  } else if (IsAmong(address, kApuTimerTarget0, kApuTimers)) {
    // Ticks already past are counted against the old target before it is replaced.
    apu_advanceTimers(apu, AccessClock(*apu));
    apu->timers[address - kApuTimerTarget0].target = value;
  }
  // The RAM behind the registers and the boot ROM takes every write.
  apu->ram[address] = value;
}
