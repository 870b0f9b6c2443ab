// The APU's life and its clock.
//
// An instruction is executed whole at its first cycle; `cycles_left` then lets its time pass, in
// spans that end where the S-DSP has a sample to make or a CPU write lands.
#include "apu/apu.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "apu/apu_registers.h"
#include "apu/audio_output.h"
#include "apu/dsp_math.h"
#include "apu/spc_timing.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/switches.h"

ApuSwitches g_apu_switches;

namespace {

// No port access lies further than this into an instruction, so the probe is idle until then.
constexpr uint64_t kProbeWindow = 16;
// A timer is brought up to date when it is looked at. Whenever the counter passes a multiple of
// this, all of them are, so that none falls so far behind that the counter's wrap could hide it.
constexpr uint32_t kTimerSweepCycles = 1u << 20;

ApuSwitches ReadSwitches() {
  ApuSwitches switches{};
  switches.access_cycles = SwitchOn("KORVANE_SPC_ACCESS_CYCLES", true);
  const char* reference = SwitchValue("KORVANE_APU_REFERENCE");
  switches.reference_alt = reference && std::string_view(reference) == "alt";
  switches.read_bias = static_cast<int>(SwitchNumber("KORVANE_SPC_READ_BIAS", 0));
  switches.probe_margin =
      std::max(switches.read_bias, static_cast<int>(SwitchNumber("KORVANE_SPC_WRITE_BIAS", 0)));
  switches.timer_phase =
      static_cast<int>(SwitchNumber("KORVANE_SPC_TIMER_PHASE", switches.access_cycles));
  if (const char* window = SwitchText("KORVANE_SPC_EXEC_LOG")) {
    switches.exec_log = std::sscanf(window, "%" SCNd64 "-%" SCNd64, &switches.exec_log_first,
                                    &switches.exec_log_last) == 2;
  }
  switches.dsp_log = SwitchSet("KORVANE_DSP_LOG");
  switches.port_log = SwitchSet("KORVANE_PORT_LOG");
  return switches;
}

const ApuSwitches& LoadSwitches() {
  static const ApuSwitches& switches = g_apu_switches = ReadSwitches();
  return switches;
}

uint8_t CyclesBeforeFirstInstruction() {
  if (!apu_accessCycles()) return 7;
  return apu_reference_alt() ? 3 : 0;
}

void LogInstruction(const Apu& apu) {
  const auto now = static_cast<int64_t>(apu_now(&apu));
  const Spc& spc = *apu.core;
  if (spc.halted || now < g_apu_switches.exec_log_first || now > g_apu_switches.exec_log_last) {
    return;
  }
  std::fprintf(stderr, "[sx] %04X %" PRId64 " %02X %02X %02X a=%02X y=%02X\n", spc.pc, now,
               apu_peek(&apu, spc.pc), apu_peek(&apu, spc.pc + 1), apu_peek(&apu, spc.pc + 2),
               spc.a, spc.y);
}

void StepSample(Apu& apu) {
  const uint8_t ended_before = dsp_read(apu.dsp.get(), kEndx);
  dsp_cycle(apu.dsp.get());
  if (!g_apu_switches.dsp_log) [[likely]]
    return;
  if (const unsigned ended = dsp_read(apu.dsp.get(), kEndx) & ~ended_before) {
    std::fprintf(stderr, "[pl] SX %02X %" PRIu64 " 7C\n", ended, apu_now(&apu));
  }
}

// Cycles that can pass before the probe has to look at instructions. In front of writes it looks at
// each one that writes, which the run then stops before.
uint64_t CyclesUntilProbe(const Apu& apu) {
  if (!apu.probe.armed) return UINT64_MAX;
  if (apu.probe.before_writes &&
      (apu.core->halted || spc_opcodeWrites(apu_peek(&apu, apu.core->pc)))) {
    return 0;
  }
  const uint64_t window_end = apu_now(&apu) + kProbeWindow;
  return apu.probe.target < window_end ? 0 : apu.probe.target - window_end + 1;
}

// The last cycle in which an instruction with this opcode can make an access; a taken branch adds
// only idle ones.
int LatestAccessCycle(uint8_t opcode) { return cyclesPerOpcode[opcode] - 1; }

const Apu::PortAccess& NextPortAccess(Apu& apu) {
  Apu::PortAccess& next = apu.next_access;
  if (next.known && next.at == apu_now(&apu)) return next;
  bool writes = false;
  const int access = spc_probePortCycle(apu.core.get(), &writes);
  next = {.known = true,
          .at = apu_now(&apu),
          .touches = access >= 0,
          .needed = access + g_apu_switches.probe_margin,
          .writes = writes};
  return next;
}

bool NextPortAccessIsTooLate(Apu& apu) {
  const auto allowed = static_cast<int64_t>(apu.probe.target - apu_now(&apu));
  // One that ends in time cannot touch a port too late, whichever it touches; in front of writes,
  // one that writes nothing cannot stop the run either.
  if (!apu.core->halted) {
    const uint8_t opcode = apu_peek(&apu, apu.core->pc);
    if ((!apu.probe.before_writes || !spc_opcodeWrites(opcode)) &&
        LatestAccessCycle(opcode) + g_apu_switches.probe_margin <= allowed) {
      return false;
    }
  }
  const Apu::PortAccess& next = NextPortAccess(apu);
  if (!next.touches) return false;
  apu.probe.visible_at = apu_now(&apu) + static_cast<uint64_t>(next.needed);
  return next.needed > allowed || (apu.probe.before_writes && next.writes);
}

// Executes the next instruction, and with it all that start before anything else has to happen.
// False when the probe forbids the first.
bool StartInstructions(Apu& apu, uint64_t end) {
  const uint64_t until_probe = CyclesUntilProbe(apu);
  if (until_probe == 0 && NextPortAccessIsTooLate(apu)) return false;

  if (g_apu_switches.exec_log || dsp_usesClock(apu.dsp.get())) [[unlikely]] {
    if (g_apu_switches.exec_log) LogInstruction(apu);
    apu.cycles_left = spc_runOpcode(apu.core.get());
    return true;
  }
  const uint64_t until_sample = -apu.cycle_counter % kDspClocksPerSample;
  const uint64_t until_event = std::min(end, apu_nextPortWrite(&apu)) - apu_now(&apu);
  const uint64_t quiet = std::min({until_probe, until_sample, until_event});
  apu.cycles_left = spc_runFor(apu.core.get(), static_cast<int>(quiet), apu.probe.before_writes);
  return true;
}

// Does the S-DSP's work for up to `span` cycles, and returns how many of them it has covered.
int RunDsp(Apu& apu, int span) {
  Dsp* dsp = apu.dsp.get();
  if (dsp_usesClock(dsp)) [[unlikely]] {
    const int done = std::min<int>(span, apu.dsp_ahead);
    apu.dsp_ahead -= done;
    for (int clock = done; clock < span; ++clock) dsp_clock(dsp);
    return span;
  }
  const int phase = apu.cycle_counter % kDspClocksPerSample;
  if (phase == 0) {
    StepSample(apu);
    if (dsp_usesClock(dsp)) return 1;  // It has just handed over.
  }
  return std::min(span, kDspClocksPerSample - phase);
}

// Runs to `end` in front of a probe aimed at `target`. False when the budget ran out first.
bool RunTowards(Apu& apu, uint64_t end, uint64_t target, bool probing, int32_t budget) {
  const uint64_t now = apu_now(&apu);
  if (now >= end) return true;
  apu.probe = {.armed = probing, .stopped = false, .target = target};
  apu_runCycles(&apu, static_cast<int32_t>(std::min<uint64_t>(end - now, std::max(budget, 0))));
  const bool arrived = apu.probe.stopped || apu_now(&apu) >= end;
  apu.probe.armed = apu.probe.stopped = false;
  return arrived;
}

}  // namespace

Apu* apu_init() {
  LoadSwitches();
  Apu* apu = new Apu{};
  apu->core = std::make_unique<Spc>(spc_init(apu));
  apu->dsp = dsp_init(&apu->ram);
  RtlAudioAttachSource(apu->dsp.get());
  return apu;
}

void apu_free(Apu* apu) {
  if (apu) RtlAudioDetachSource(apu->dsp.get());
  delete apu;
}

void apu_reset(Apu* apu) {
  static_cast<ApuState&>(*apu) = {};
  apu->ipl_readable = 1;
  spc_reset(apu->core.get());
  dsp_reset(apu->dsp.get());

  if (const int phase = g_apu_switches.timer_phase) {
    for (int i = 0; i < kApuTimers; ++i) apu->timers[i].prescaler = kApuTimerPeriod[i] - phase;
  }
  apu->cycles_left = CyclesBeforeFirstInstruction();
  apu->schedule = {};
  apu->probe = {};
  apu->timer_clock = {};
  apu->dsp_ahead = 0;
  apu->next_access = {};
}

void apu_saveload(Apu* apu, SaveLoadStream* stream) {
  // What is stored is each timer as of the counter, or a little ahead of it.
  apu_advanceTimers(apu, apu->cycle_counter);
  std::array<uint8_t, kApuTimers> timer_ahead;
  for (int i = 0; i < kApuTimers; ++i) timer_ahead[i] = apu->timer_clock[i] - apu->cycle_counter;

  stream->func(stream, static_cast<ApuState*>(apu), sizeof(ApuState));
  SaveLoadBlock(stream, timer_ahead);
  SaveLoadBlock(stream, apu->dsp_ahead);
  dsp_saveload(apu->dsp.get(), stream);
  spc_saveload(apu->core.get(), stream);

  for (int i = 0; i < kApuTimers; ++i) apu->timer_clock[i] = apu->cycle_counter + timer_ahead[i];
  apu->next_access = {};
}

void apu_runCycles(Apu* apu, int32_t cycles) {
  if (cycles <= 0) return;
  const uint32_t start_counter = apu->cycle_counter;
  const uint64_t end = apu_now(apu) + cycles;
  while (apu_now(apu) < end) {
    apu_applyPortWrites(apu, apu_now(apu));
    if (apu->cycles_left == 0 && !StartInstructions(*apu, end)) {
      apu->probe.stopped = true;
      break;
    }
    const uint64_t until_event = std::min(end, apu_nextPortWrite(apu)) - apu_now(apu);
    const int span = RunDsp(*apu, std::min<uint64_t>(apu->cycles_left, until_event));
    apu->cycles_left -= span;
    apu_elapse(apu, span);
  }
  if ((start_counter ^ apu->cycle_counter) >= kTimerSweepCycles) {
    apu_advanceTimers(apu, apu->cycle_counter);
  }
}

void apu_cycle(Apu* apu) { apu_runCycles(apu, 1); }

bool apu_runThroughCycle(Apu* apu, uint64_t cycle, int32_t budget) {
  return RunTowards(*apu, cycle + 1, cycle, true, budget);
}

uint64_t apu_runToPortWrite(Apu* apu, uint64_t end, int32_t budget) {
  const uint64_t now = apu_now(apu);
  if (now >= end) return 0;
  apu->probe = {.armed = true, .stopped = false, .target = end - 1, .before_writes = true};
  apu_runCycles(apu, static_cast<int32_t>(std::min<uint64_t>(end - now, std::max(budget, 0))));
  // Short of the budget, nothing is known beyond where the run got to.
  const uint64_t visible = apu->probe.stopped   ? apu->probe.visible_at
                           : apu_now(apu) < end ? apu_now(apu)
                                                : 0;
  apu->probe = {};
  return visible;
}

bool apu_runToGuestCycle(Apu* apu, uint64_t guest_cycle, int32_t budget) {
  const ApuPortSchedule& queue = apu->schedule;
  if (!queue.guest_sync_active || guest_cycle < queue.guest_anchor) return true;
  const uint64_t target =
      std::max(queue.latest_stamp, guest_cycle + queue.apu_anchor - queue.guest_anchor);
  const bool arrived = RunTowards(*apu, target, target, apu_accessCycles(), budget);
  apu_applyPortWrites(apu, apu_now(apu));
  return arrived;
}

bool apu_accessCycles() { return LoadSwitches().access_cycles; }
bool apu_reference_alt() { return LoadSwitches().reference_alt; }
