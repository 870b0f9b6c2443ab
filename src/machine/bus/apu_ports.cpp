#include "machine/bus/apu_ports.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "apu/apu.h"
#include "execution/bridge/bridge.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/registers.h"
#include "machine/console/game_info.h"
#include "machine/console/host_services.h"
#include "machine/snapshot/guest_scope.h"
#include "machine/snapshot/runahead.h"
#include "platform/clock.h"
#include "util/compiler.h"
#include "util/switches.h"

namespace {

// How far a converted time may lie from the APU's own before the two clocks are tied anew.
constexpr int64_t kMaxLead = 1 << 22;
constexpr int64_t kMaxLag = 1 << 12;

constexpr int32_t kFrameBoundaryBudget = 1 << 24;
constexpr int32_t kLateGuestSyncBudget = 1'031'488;
constexpr double kMaxCatchupCycles = 10'000;

int64_t s_apu_spc_offset;  // The converted master clock, less the APU's own count.
uint32_t s_apu_access_after;
std::array<uint64_t, 4> s_port_read_clock;  // Of the last read of each port, in that model.

// Samples made meanwhile count as the emulation's rather than the audio thread's.
struct ProducerMark {
  ProducerMark() { audio_trace_set_producer(AudioProducer::kEmulation); }
  ~ProducerMark() { audio_trace_set_producer(AudioProducer::kNone); }
};

// --- The master-clock model

// A master clock as whole seconds' worth of APU cycles, and the rest in units of
// 1 / (2 * kMasterClockHz) cycle. Split like this, no product overflows however long the game runs.
struct ApuTime {
  static constexpr int64_t kHalfCycle = kMasterClockHz;
  int64_t cycles, rest;

  explicit ApuTime(uint64_t master)
      : cycles(static_cast<int64_t>(master / kMasterClockHz) * kApuCyclesPerSecond),
        rest(static_cast<int64_t>(master % kMasterClockHz) * 2 * kApuCyclesPerSecond) {}

  // The cycle that this time falls in once moved by `shift`; never negative.
  uint64_t CycleAfter(int64_t shift) const {
    const int64_t moved = rest + shift, cycle = 2 * kHalfCycle;
    return std::max<int64_t>(cycles + moved / cycle - (moved % cycle < 0), 0);
  }

  // The first master clock whose time, moved by `shift`, falls in `cycle` or later: CycleAfter
  // turned round, split the same way.
  static uint64_t FirstClockIn(uint64_t cycle, int64_t shift) {
    if (cycle == 0) return 0;
    const auto seconds = static_cast<int64_t>(cycle / kApuCyclesPerSecond);
    const int64_t left = static_cast<int64_t>(cycle % kApuCyclesPerSecond) * 2 * kHalfCycle - shift;
    const int64_t per_clock = 2 * kApuCyclesPerSecond;
    const int64_t clocks = left / per_clock + (left % per_clock > 0);
    return std::max<int64_t>(seconds * kMasterClockHz + clocks, 0);
  }
};

// `addr` is 0 for a sync that is not a port access.
uint64_t AccessClock(const ApuClockPolicy& policy, uint16_t addr, bool is_write) {
  if (policy.held) return policy.held_at;
  const uint32_t lead =
      addr ? snes_access_lead(addr, policy.lead + s_apu_access_after) : policy.lead;
  return snes_access_clock(g_snes, lead + (is_write ? 4 : 0));
}

uint64_t OnApuCount(uint64_t cycle) {
  const uint64_t now = apu_now(g_snes->apu);
  const auto ahead = static_cast<int64_t>(cycle - s_apu_spc_offset - now);
  if (ahead > kMaxLead || ahead < -kMaxLag) s_apu_spc_offset = static_cast<int64_t>(cycle - now);
  return std::max<int64_t>(static_cast<int64_t>(cycle - s_apu_spc_offset), 0);
}

// Where in its cycle a read falls, in the units of ApuTime's rest.
int64_t ReadShift(const ApuClockPolicy& policy) {
  const int64_t bias = policy.kw;
  return apu_reference_alt() ? -bias * ApuTime::kHalfCycle : -(bias + 2) * ApuTime::kHalfCycle - 1;
}

uint64_t ReadCycleOf(const ApuClockPolicy& policy, uint64_t master) {
  return ApuTime(master).CycleAfter(ReadShift(policy));
}

uint64_t ReadTarget(const ApuClockPolicy& policy, uint16_t addr) {
  const uint64_t clock = AccessClock(policy, addr, false);
  if (addr) s_port_read_clock[addr & 3] = clock;
  return OnApuCount(ReadCycleOf(policy, clock));
}

void WatchSync(const Apu* apu, uint64_t target) {
  static const int64_t watched = SwitchNumber("KORVANE_SYNC_WATCH", -1);
  if (watched < 0 || std::llabs(static_cast<int64_t>(g_cpu.master) - watched) > 200) return;
  std::fprintf(stderr,
               "[sync] master=%" PRIu64 " portClock=%" PRIu64 " last=%" PRIu64
               " out0=%02X pc=%04X\n",
               g_cpu.master, apu_now(apu), target, apu->out_ports[0], apu->core->pc);
}

// --- The frame-quantized model

uint64_t CyclesIn(uint64_t master_clocks) {
  return master_clocks * kApuCyclesPerFrame / kFieldClocks;
}
uint64_t ClocksSince(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }
uint64_t CyclesInFramesRun() {
  return uint64_t{static_cast<uint32_t>(snes_frame_counter)} * kApuCyclesPerFrame;
}

uint64_t GuestCycleNow() {
  const ApuClockPolicy& policy = rtl_apu_clock_policy();
  const uint64_t now = policy.held ? policy.held_at : g_cpu.master;
  if (g_extended_frame_timing)
    return g_apu_frame_clock.guest_base +
           CyclesIn(ClocksSince(g_apu_frame_clock.frame_base_master, now));
  return CyclesInFramesRun() +
         CyclesIn(std::min<uint64_t>(ClocksSince(g_apu_frame_start_master, now), kFieldClocks - 1));
}

// A long way is gone a frame at a time, with the lock let go between, so that the audio thread can
// empty the ring meanwhile.
bool RunToGuestCycle(Apu* apu, uint64_t target, bool frame_boundary) {
  const ProducerMark mark;
  const uint64_t start = apu_now(apu);
  bool arrived = apu_runToGuestCycle(apu, target, kApuCyclesPerFrame);
  for (int32_t budget = kLateGuestSyncBudget; !arrived && budget > 0;
       budget -= kApuCyclesPerFrame) {
    RtlApuUnlock();
    RtlApuLock();
    arrived = apu_runToGuestCycle(apu, target, std::min(budget, kApuCyclesPerFrame));
  }
  audio_trace_on_guest_sync(frame_boundary, apu_now(apu) - start);
  return arrived;
}

void CloseFrameClock() {
  ApuFrameClock& clock = g_apu_frame_clock;
  clock.guest_last = CyclesIn(ClocksSince(clock.frame_base_master, g_cpu.master));
  if (rtl_game().timeline_mode != 1)
    clock.guest_last = std::max<uint64_t>(clock.guest_last, kApuCyclesPerFrame);
  clock.guest_end = clock.guest_base + clock.guest_last;
}

// --- The catch-up model

// While nobody plays the sound there is no pull on the APU, so real time stands in for it.
uint32_t WallClockCredit(const Apu* apu) {
  constexpr int64_t kNotYet = -1, kSilenceMs = 250, kLongestGapMs = 32, kCyclesPerMs = 1024;
  static int64_t last_call = kNotYet, last_played = kNotYet;
  static uint32_t played;
  const int64_t now = platform::MonotonicNanoseconds() / 1'000'000;
  const int64_t previous_call = std::exchange(last_call, now);
  if (snes_runahead_frames() > 0) return 0;
  if (std::exchange(played, apu->dsp->ring.read) != apu->dsp->ring.read) last_played = now;
  if (previous_call == kNotYet || (last_played != kNotYet && now - last_played < kSilenceMs))
    return 0;
  return static_cast<uint32_t>(kCyclesPerMs * std::min(now - previous_call, kLongestGapMs));
}

double TouchScale() {
  const char* text = SwitchText("KORVANE_APU_TOUCH_CYCLES");
  const double cycles = text ? std::atof(text) : 0;
  return cycles > 0 ? cycles / 256 : 1;
}

void CatchUp() {
  rtl_accumulate_apu_catchup();
  snes_catchupApu(g_snes);
}

// Read at the first port access; off, the log costs a test.
bool PortLogOn() {
  static const bool on = SwitchSet("KORVANE_PORT_LOG");
  return on;
}

void LogPort(uint16_t addr, char kind, uint8_t value) {
  if (PortLogOn()) [[unlikely]]
    rtl_port_log_cpu(addr, kind, value);
}

uint8_t ReadPort(uint16_t addr) {
  const auto port = static_cast<uint8_t>(addr & 3);
  const uint8_t value = g_snes->apu->out_ports[port];
  LogPort(addr, 'R', value);
  audio_trace_on_cpu_port_read(port, value);
  return value;
}

// In the master-clock model: what a read whose target is `target` sees. Every port access comes
// through here.
VG_INLINE void RunThroughReadTarget(Apu* apu, uint64_t target) {
  const ProducerMark mark;
  if (!apu_runThroughCycle(apu, target, kMaxLead))
    std::fputs("[apu] CPU-port master-clock sync timed out\n", stderr);
}

}  // namespace

uint64_t rtl_apu_write_cycle_of(uint64_t master) {
  const int64_t bias = rtl_apu_clock_policy().kr;
  return ApuTime(master).CycleAfter(apu_reference_alt() ? (bias + 3) * ApuTime::kHalfCycle
                                                        : (bias + 1) * ApuTime::kHalfCycle - 1);
}

uint64_t rtl_apu_read_cycle_of(uint64_t master) {
  return ReadCycleOf(rtl_apu_clock_policy(), master);
}

uint64_t rtl_apu_read_last() { return ReadTarget(rtl_apu_clock_policy(), 0); }

uint64_t rtl_apu_run_to_next_port_write(uint64_t until) {
  if (!rtl_apu_master_clock() || rtl_apu_clock_policy().held) return 0;
  const ApuLockGuard lock;
  Apu* apu = g_snes->apu;
  const ApuClockPolicy& policy = rtl_apu_clock_policy();
  // The run leaves the offset alone.
  const auto target_of = [&policy](uint64_t master) {
    const uint64_t cycle = ReadCycleOf(policy, master);
    return cycle > static_cast<uint64_t>(s_apu_spc_offset) ? cycle - s_apu_spc_offset : 0;
  };
  const uint64_t target_now = target_of(g_cpu.master);
  // Not so far ahead that the next read would tie the clocks anew.
  const uint64_t end = std::min(target_of(until), target_now + kMaxLag / 2) + 1;
  uint64_t visible;
  {
    const ProducerMark mark;
    visible = apu_runToPortWrite(apu, end, kMaxLead);
  }
  if (visible == 0) visible = end;
  // The first clock whose target reaches `visible`, which is at least 1. Below the offset every
  // target is 0.
  if (target_now >= visible) return g_cpu.master;
  if (s_apu_spc_offset < 0) return until;
  return std::min(until, ApuTime::FirstClockIn(visible + s_apu_spc_offset, ReadShift(policy)));
}

uint64_t rtl_apu_port_read_clock(uint16_t addr) { return s_port_read_clock[addr & 3]; }

uint64_t rtl_apu_first_clock_read_in(uint64_t cycle) {
  return ApuTime::FirstClockIn(cycle, ReadShift(rtl_apu_clock_policy()));
}

// The offset is in no snapshot. Between frames the APU is within an instruction of the CPU, so an
// offset that is a whole multiple of kGrain is found again exactly when the state is loaded.
void rtl_apu_retie_clocks() {
  constexpr uint64_t kGrain = 256;
  const uint64_t drift = rtl_apu_read_cycle_of(g_cpu.master) - apu_now(g_snes->apu);
  const uint64_t offset = (drift + kGrain / 2) & ~(kGrain - 1);
  s_apu_spc_offset = static_cast<int64_t>(offset);
}

void rtl_apu_set_access_delay(uint32_t clocks) { s_apu_access_after = clocks; }

void rtl_sync_apu_for_access_locked(uint16_t addr) {
  Apu* apu = g_snes->apu;
  const ApuClockPolicy& policy = rtl_apu_clock_policy();
  if (policy.master_clock) {
    const uint64_t target = ReadTarget(policy, addr);
    WatchSync(apu, target);
    RunThroughReadTarget(apu, target);
  } else if (g_apu_frame_time_valid) {
    if (!RunToGuestCycle(apu, GuestCycleNow(), false))
      std::fputs("[apu] CPU-port guest-clock sync timed out\n", stderr);
  } else {
    CatchUp();
  }
}

void rtl_sync_apu_to_cpu_locked() { rtl_sync_apu_for_access_locked(0); }

void rtl_sync_apu_for_read_at_locked(uint64_t master) {
  const ApuClockPolicy& policy = rtl_apu_clock_policy();
  if (!policy.master_clock || policy.held) return rtl_sync_apu_to_cpu_locked();
  RunThroughReadTarget(g_snes->apu, OnApuCount(ReadCycleOf(policy, master)));
}

void rtl_sync_apu_to_frame_boundary() {
  const ApuLockGuard lock;
  Apu* apu = g_snes->apu;
  if (g_extended_frame_timing) CloseFrameClock();
  if (rtl_apu_master_clock()) {
    const ProducerMark mark;
    const uint64_t start = apu_now(apu);
    if (!apu_runThroughCycle(apu, rtl_apu_read_last(), kFrameBoundaryBudget))
      std::fputs("[apu] frame-boundary master-clock sync timed out\n", stderr);
    audio_trace_on_guest_sync(true, apu_now(apu) - start);
  } else if (!RunToGuestCycle(
                 apu, g_extended_frame_timing ? g_apu_frame_clock.guest_end : CyclesInFramesRun(),
                 true)) {
    std::fputs("[apu] frame-boundary guest-clock sync timed out\n", stderr);
  }
}

uint8_t RtlApuRead(uint16_t addr) {
  const ApuLockGuard lock;
  rtl_sync_apu_for_access_locked(addr);
  return ReadPort(addr);
}

uint16_t RtlApuReadWord(uint16_t addr) {
  const ApuLockGuard lock;
  rtl_sync_apu_for_access_locked(addr);
  const uint8_t low = ReadPort(addr);
  if (rtl_apu_master_clock()) rtl_sync_apu_for_access_locked(addr + 1);
  return static_cast<uint16_t>(low | ReadPort(addr + 1) << 8);
}

void RtlApuWrite(uint16_t addr, uint8_t value) {
  if (RtlGuestScopeActive()) return;
  const ApuLockGuard lock;
  Apu* apu = g_snes->apu;
  const auto port = static_cast<uint8_t>(addr & 3);
  audio_trace_on_cpu_port_write(port, value);
  // A full queue is emptied by running the APU; no write is ever dropped.
  if (rtl_apu_master_clock()) {
    const uint64_t stamp =
        OnApuCount(rtl_apu_write_cycle_of(AccessClock(rtl_apu_clock_policy(), addr, true)));
    while (!apu_enqueuePortWriteAt(apu, port, value, stamp)) apu_cycle(apu);
  } else if (g_apu_frame_time_valid) {
    while (!apu_schedulePortWrite(apu, port, value, GuestCycleNow())) apu_cycle(apu);
  } else {
    CatchUp();
    apu_writePortNow(apu, port, value);
  }
  LogPort(addr, 'W', value);
}

void rtl_accumulate_apu_catchup() {
  static const double scale = TouchScale();
  if (g_interp_apu_driving) return;
  const uint64_t touched = g_apu_pace_cycles_estimate -
                           std::exchange(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
  const uint32_t credit = WallClockCredit(g_snes->apu);
  g_snes->apu_catchup += std::trunc(static_cast<double>(touched) * scale) * 2 / 7 + credit;
  g_apu_last_sync_master = g_cpu.master;
  audio_trace_on_pace(credit != 0, credit);
}

void snes_catchupApu(Snes* snes) {
  if (rtl_apu_master_clock()) {
    snes->apu_catchup = 0;
    return;
  }
  const double owed = std::clamp(snes->apu_catchup, 0.0, kMaxCatchupCycles);
  const auto cycles = static_cast<int32_t>(owed);
  const ProducerMark mark;
  apu_runCycles(snes->apu, cycles);
  snes->apu_catchup = owed - cycles;
}

void rtl_port_log_cpu(uint16_t addr, char kind, uint8_t value) {
  if (!PortLogOn() || (addr & ~3) != Reg::kApuIo0) return;
  const Apu* apu = g_snes->apu;
  uint64_t cycle = apu_now(apu);
  if (rtl_apu_master_clock() || g_apu_frame_time_valid)
    cycle = kind == 'W' ? apu->schedule.latest_stamp : apu->probe.target;
  std::fprintf(stderr, "[pl] C%c %02X %" PRIu64 " %" PRIu64 " %d\n", kind, value, g_cpu.master,
               cycle, addr & 3);
}
