// The sound module as one object: SPC700, S-DSP, 64 KiB of audio RAM, boot ROM, ports and timers.
//
// The APU keeps its own time, the APU cycle, and trails the S-CPU. The CPU side drives it so:
//   - a port write is stamped with the APU cycle at which it lands and queued
//     (apu_enqueuePortWriteAt, or apu_schedulePortWrite on the frame-quantized timeline);
//   - before a port read, and at the end of a frame, the APU is run up to the CPU's time
//     (apu_runThroughCycle or apu_runToGuestCycle), and the read takes `out_ports`.
// Those two runs stop in front of an SPC700 instruction that would touch a port after the target,
// so each side sees exactly the writes that the other made before it looked.
//
// Nothing here locks: every caller holds the audio lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "apu/audio_ram.h"
#include "apu/dsp.h"
#include "apu/spc.h"

struct SaveLoadStream;

inline constexpr int kApuCyclesPerSecond = kDspSampleRate * kDspClocksPerSample;
// The length of a video frame on the frame-quantized guest timeline.
inline constexpr int kApuCyclesPerFrame = 534 * kDspClocksPerSample;
inline constexpr uint32_t kApuPortQueueSize = 1024;

// A CPU write on its way to the SPC700.
struct ApuPortWrite {
  uint64_t cycle;
  uint8_t port;
  uint8_t value;
  uint8_t zero[6];
};

// The APU's time and the writes still to land. It travels in the execution residue, apart from
// the snapshot block of apu_saveload().
struct ApuPortSchedule {
  std::array<ApuPortWrite, kApuPortQueueSize> writes;  // A ring, in ascending cycle.
  uint32_t read_index;                                 // Both free-running.
  uint32_t write_index;
  uint64_t cycle;         // APU cycles since reset.
  uint64_t guest_anchor;  // A guest-timeline cycle, and the APU cycle that it was tied to.
  uint64_t apu_anchor;
  uint64_t last_guest_cycle;
  uint64_t latest_stamp;
  uint8_t guest_sync_active;  // The anchors are valid.
  uint8_t zero[7];
};
static_assert(offsetof(ApuPortSchedule, guest_sync_active) == 16432);
static_assert(sizeof(ApuPortSchedule) == 16440);

struct ApuTimer {
  uint8_t prescaler;  // Cycles until the next tick of `stage`.
  uint8_t stage;
  uint8_t target;   // 0 stands for 256.
  uint8_t counter;  // Four bits, cleared by reading.
  uint8_t enabled;
};

// Audio RAM and the registers behind it, laid out as the snapshot block.
struct ApuState {
  AudioRam ram;
  uint8_t ipl_readable;
  uint8_t dsp_address;
  uint8_t zero_a[2];
  uint32_t cycle_counter;            // Wraps; the low five bits are the S-DSP's sample phase.
  std::array<uint8_t, 4> in_ports;   // S-CPU to SPC700.
  std::array<uint8_t, 2> general;    // $F8 and $F9.
  std::array<uint8_t, 4> out_ports;  // SPC700 to S-CPU: what $2140-$2143 read.
  std::array<ApuTimer, 3> timers;
  uint8_t cycles_left;  // Of the instruction that the core has already executed.
  uint8_t zero_b[6];
};
static_assert(sizeof(ApuState) == 65576);

struct Apu : ApuState {
  std::unique_ptr<Spc> core;
  std::unique_ptr<Dsp> dsp;
  ApuPortSchedule schedule;

  // While armed, a run stops in front of a port access that would fall after `target`, and with
  // `before_writes` in front of any write to a port; `visible_at` then says from which read target
  // on the instruction would have run.
  struct Probe {
    bool armed;
    bool stopped;
    uint64_t target;
    bool before_writes;
    uint64_t visible_at;
  } probe;

  // The value of `cycle_counter` that each timer has been advanced to. Timers are only brought up
  // to date when looked at, and an access late in an instruction takes them ahead of the counter.
  std::array<uint32_t, 3> timer_clock;
  // Clocks that the per-clock S-DSP has already been advanced inside the current instruction.
  uint8_t dsp_ahead;

  // What the probe found of the instruction that starts at cycle `at`: whether it touches a port,
  // how many cycles in it does so last (with the probe's margin) and whether it writes one. Kept
  // while nothing can change what that instruction does, for the runs that stop in front of it.
  struct PortAccess {
    bool known;
    uint64_t at;
    bool touches;
    int64_t needed;
    bool writes;
  } next_access;
};

// A zeroed APU, not yet reset. Its S-DSP becomes the source of the audio output.
[[nodiscard]] Apu* apu_init();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
// Loaded values that index anything are forced into range.
void apu_saveload(Apu* apu, SaveLoadStream* stream);

// ---- Running ----

// APU cycles since reset: the unit of every stamp and target.
inline uint64_t apu_now(const Apu* apu) { return apu->schedule.cycle; }

// Advances by `cycles`, or less when an armed probe stops the run.
void apu_runCycles(Apu* apu, int32_t cycles);
void apu_cycle(Apu* apu);
// Runs until the APU is past `cycle` or in front of a port access later than it. False when
// `budget` cycles were not enough.
[[nodiscard]] bool apu_runThroughCycle(Apu* apu, uint64_t cycle, int32_t budget);
// Runs as apu_runThroughCycle(end - 1) would, but stops in front of any instruction that writes a
// port, however early. Returns the least read target at which a read would see that instruction
// run, or 0 when the APU has got to `end` without meeting one. Ahead of the CPU's reads, this finds
// the moment at which what they read can next change.
uint64_t apu_runToPortWrite(Apu* apu, uint64_t end, int32_t budget);
// The same for a point on the guest timeline; true at once while no write has anchored it.
[[nodiscard]] bool apu_runToGuestCycle(Apu* apu, uint64_t guest_cycle, int32_t budget);

// ---- CPU writes to the ports ----

inline bool apu_portQueueFull(const Apu* apu) {
  return apu->schedule.write_index - apu->schedule.read_index >= kApuPortQueueSize;
}

void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value);
// Both return false, storing nothing, when the queue is full: step apu_cycle() and try again.
[[nodiscard]] bool apu_enqueuePortWriteAt(Apu* apu, uint8_t port, uint8_t value, uint64_t cycle);
[[nodiscard]] bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value,
                                         uint64_t guest_cycle);

// These two do nothing when either argument is null.
void apu_port_sched_save(const Apu* apu, ApuPortSchedule* out);
void apu_port_sched_restore(Apu* apu, const ApuPortSchedule* schedule);
// Whether a schedule read from a file is one that the APU could have written.
[[nodiscard]] bool apu_port_sched_valid(const ApuPortSchedule& schedule);

// ---- The SPC700's bus (the "CPU" in these names) ----

uint8_t apu_cpuRead(Apu* apu, uint16_t address);
void apu_cpuWrite(Apu* apu, uint16_t address, uint8_t value);

// ---- Switches ----

// KORVANE_SPC_ACCESS_CYCLES: accesses happen at their cycle within an instruction (the default).
bool apu_accessCycles();
// KORVANE_APU_REFERENCE=alt: the other reference timing.
bool apu_reference_alt();
