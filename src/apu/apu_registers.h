// The SPC700's registers at $F0-$FF, and what the files of the APU share. Internal to the sound
// unit.
#pragma once

#include <cstdint>

#include "apu/apu.h"
#include "apu/boot_rom.h"

enum ApuRegister : uint16_t {
  kApuTest = 0xF0,
  kApuControl = 0xF1,
  kApuDspAddress = 0xF2,
  kApuDspData = 0xF3,
  kApuPort0 = 0xF4,
  kApuGeneral0 = 0xF8,
  kApuTimerTarget0 = 0xFA,
  kApuTimerCounter0 = 0xFD,
};

inline constexpr int kApuTimers = 3;
// APU cycles to a tick of each timer's stage.
inline constexpr int kApuTimerPeriod[kApuTimers] = {128, 128, 16};

// Whether `address` is one of the `count` registers from `first` on.
constexpr bool IsAmong(uint16_t address, ApuRegister first, unsigned count) {
  return static_cast<unsigned>(address - first) < count;
}
constexpr bool IsApuRegister(uint16_t address) { return IsAmong(address, kApuTest, 16); }
constexpr bool IsApuPort(uint16_t address) { return IsAmong(address, kApuPort0, 4); }

// The unit's switches, read when the first APU is made.
struct ApuSwitches {
  bool access_cycles;
  bool reference_alt;
  int read_bias;     // A port read also sees writes that land this much later.
  int probe_margin;  // The probe takes port accesses to happen this much later.
  int timer_phase;
  bool exec_log;
  int64_t exec_log_first, exec_log_last;
  bool dsp_log;
  bool port_log;
};
extern ApuSwitches g_apu_switches;

// Moves both clocks on. The timers follow by themselves; the S-DSP is the caller's business.
inline void apu_elapse(Apu* apu, int cycles) {
  apu->cycle_counter += cycles;
  apu->schedule.cycle += cycles;
}

// Where a read can only be of RAM: code mostly lies between the first page and the boot ROM, which
// takes one comparison.
constexpr bool IsPlainRam(uint16_t address) {
  return (address >= 0x100 && address < kBootRomAddress) || address < kApuTest;
}

// What a read of a register or of the boot ROM's range would return, without its effects.
uint8_t apu_peekRegisterOrRom(const Apu* apu, uint16_t address);

// What a read would return, without its effects. The timers' counters read as 0.
inline uint8_t apu_peek(const Apu* apu, uint16_t address) {
  if (IsPlainRam(address)) [[likely]]
    return apu->ram[address];
  return apu_peekRegisterOrRom(apu, address);
}

// The value of the cycle counter at an access in the given cycle of the current instruction.
inline uint32_t apu_accessClock(const Apu* apu, uint8_t access_cycle) {
  return apu->cycle_counter + (g_apu_switches.access_cycles ? access_cycle : 0);
}

// Takes the ticks that a countdown has run past, and returns what is left of the next period.
int apu_reloadTimer(ApuTimer& timer, int period, int countdown);

// Brings a timer to the given value of the cycle counter, unless it is there already.
inline void apu_advanceTimer(Apu* apu, int index, uint32_t clock) {
  const auto cycles = static_cast<int32_t>(clock - apu->timer_clock[index]);
  if (cycles <= 0) return;
  apu->timer_clock[index] = clock;

  ApuTimer& timer = apu->timers[index];
  const int countdown = timer.prescaler - cycles;
  timer.prescaler =
      countdown < 0 ? apu_reloadTimer(timer, kApuTimerPeriod[index], countdown) : countdown;
}

// Brings every timer to the given value of the cycle counter.
inline void apu_advanceTimers(Apu* apu, uint32_t clock) {
  for (int index = 0; index < kApuTimers; ++index) apu_advanceTimer(apu, index, clock);
}

// Returns a timer's counter as it is at that value of the cycle counter, and clears it.
uint8_t apu_readTimer(Apu* apu, int index, uint32_t clock);

// The cycle at which the next queued CPU write lands.
inline uint64_t apu_nextPortWrite(const Apu* apu) {
  const ApuPortSchedule& queue = apu->schedule;
  if (queue.read_index == queue.write_index) return UINT64_MAX;
  return queue.writes[queue.read_index % kApuPortQueueSize].cycle;
}

// Lands every queued CPU write that is due by `cycle`.
inline void apu_applyPortWrites(Apu* apu, uint64_t cycle) {
  ApuPortSchedule& queue = apu->schedule;
  for (; queue.read_index != queue.write_index; ++queue.read_index) {
    const ApuPortWrite& write = queue.writes[queue.read_index % kApuPortQueueSize];
    if (write.cycle > cycle) break;
    apu_writePortNow(apu, write.port, write.value);
  }
}
