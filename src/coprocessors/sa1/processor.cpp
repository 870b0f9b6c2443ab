// The SA-1's 65816 against the master clock: the timed bus, interrupts and the timer.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "coprocessors/chip_time.h"
#include "coprocessors/sa1/sa1_internal.h"
#include "execution/coverage/coverage.h"
#include "execution/interpreter/cpu_state.h"
#include "util/switches.h"
#include "util/text.h"

using namespace sa1;
using enum Sa1Interrupt;

namespace {

// The chip's clock counts master clocks, so cycles are multiplied by this before they are spent.
constexpr uint64_t kClocksPerCycle = 2;

enum class Timing { kExact, kFast, kHybrid };

Timing TimingMode() {
  // The switch is read on the first call and kept from then on. An unset or unknown name means
  // exact timing.
  static const Timing mode = [] {
    const std::string_view name = TextOr(SwitchText("KORVANE_SA1_TIMING"), "");
    return name == "fast" ? Timing::kFast : name == "hybrid" ? Timing::kHybrid : Timing::kExact;
  }();
  return mode;
}

// --- The timer

void AdvanceTimer(Sa1& chip, uint64_t clocks) {
  Sa1Registers& regs = chip.regs;
  const uint32_t line = regs.timer_linear ? 2048 : 1364, lines = regs.timer_linear ? 512 : 262;
  // After a long gap, two frames and the remainder are enough: the counters end at the same
  // position, and the span still passes each point of a frame. Five frames and 10 clocks become
  // two frames and 10 clocks.
  if (const uint64_t frame = line * lines; clocks > 3 * frame) clocks = 2 * frame + clocks % frame;

  // The compare value counts steps of four clocks. With only the vertical compare on, the match is
  // at the start of the line.
  const uint32_t compare = regs.timer_h_enable ? regs.h_compare * 4 : 0;
  // Tests an inclusive stretch of the current line, so it must run before v_counter moves on.
  const auto pass = [&](uint32_t first, uint32_t last) {
    if ((regs.timer_h_enable || regs.timer_v_enable) && compare >= first && compare <= last &&
        (!regs.timer_v_enable || chip.v_counter == regs.v_compare))
      regs.timer_irq_pending = 1;
  };
  // The present position was tested last time, so the stretch starts one clock later. After a line
  // change it starts at 0.
  for (uint32_t first = chip.h_counter + 1;; first = 0) {
    // Leaving linear mode can strand the counter past the end of the shorter line, for example at
    // 1500 of 1364. One clock then ends that line.
    const uint32_t to_next_line = chip.h_counter < line ? line - chip.h_counter : 1;
    if (clocks < to_next_line) return pass(first, chip.h_counter += clocks);
    pass(first, line - 1);
    clocks -= to_next_line;
    chip.h_counter = 0;
    chip.v_counter = chip.v_counter + 1u < lines ? chip.v_counter + 1 : 0;
  }
}

void Spend(Sa1& chip, uint64_t clocks) {
  // The clock and the timer move together here, so that timer interrupts fall due at the right
  // time.
  chip.clock += clocks;
  AdvanceTimer(chip, clocks);
}

void IdleUntil(Sa1& chip, uint64_t target) {
  // Rounds the gap up to whole cycles: 5 clocks become 6, so the clock may pass the target by one.
  // The target must not lie behind the clock, or the unsigned difference wraps.
  Spend(chip, (target - chip.clock + 1) & ~uint64_t{1});
}

// --- The timed bus

// A memory that the S-CPU is using too makes the SA-1 wait.
uint32_t access_cycles(const Sa1& chip, uint32_t address) {
  // In fast mode the S-CPU counts as using nothing, so no access is slowed by it.
  const Region rival =
      TimingMode() == Timing::kFast ? Region::kNone : RegionOf(Side::kCpu, chip.cpu_bus_address);
  switch (RegionOf(Side::kSa1, address)) {
    case Region::kRom: return rival == Region::kRom ? 2 : 1;
    case Region::kIram: return rival == Region::kIram ? 3 : 1;
    case Region::kBwramWindow:
    case Region::kBwram:
    case Region::kBitmap: return rival == Region::kBwramWindow || rival == Region::kBwram ? 4 : 2;
    default: return 1;
  }
}

// A dropped event did not fit before the deadline and has no effect. A replayed one took place in
// an earlier attempt, so its recorded result is used. A new one really reaches the bus.
enum class Event { kDropped, kReplayed, kNew };
constexpr uint32_t kInternalCycle = UINT32_MAX;

Event BeginEvent(Sa1& chip, uint32_t address) {
  Sa1Attempt& attempt = chip.attempt;
  Sa1Resume& resume = chip.resume;
  // With no slot left for recording, the attempt ends as if time had run out, which keeps the
  // index inside the arrays.
  attempt.out_of_time |= attempt.events == Sa1Resume::kMaxEvents;
  if (attempt.out_of_time) return Event::kDropped;
  const uint32_t index = attempt.events++;
  attempt.last_event_start = attempt.clock;
  if (index < resume.recorded) {
    // Replayed events keep their recorded end times, even if the S-CPU has since moved to another
    // memory.
    attempt.clock = resume.start + resume.offsets[index];
    return Event::kReplayed;
  }
  const bool internal = address == kInternalCycle;
  const uint64_t end =
      attempt.clock + kClocksPerCycle * (internal ? 1 : access_cycles(chip, address));
  // An access that ends at or after the deadline must wait, since the S-CPU could still change
  // what it finds. From clock 100 with a deadline of 104, one cycle fits and two do not. Internal
  // cycles touch no memory and may run over.
  attempt.out_of_time = !internal && end >= attempt.deadline;
  if (attempt.out_of_time) return Event::kDropped;
  attempt.clock = end;
  resume.offsets[index] = static_cast<uint16_t>(end - resume.start);
  resume.recorded = index + 1;
  return Event::kNew;
}

uint8_t TimedRead(void* owner, uint32_t address) {
  Sa1& chip = *static_cast<Sa1*>(owner);
  // Vector bytes come from registers and take no event, which is why CheckCycles subtracts two for
  // an interrupt entry.
  if (IsVectorFetch(chip, address) && !chip.attempt.out_of_time)
    return sa1_bus_read_raw(&chip, address);
  const Event event = BeginEvent(chip, address);
  // The attempt will be undone. An opcode that was never fetched must not pass for a BRK.
  constexpr uint8_t kNop = 0xEA;
  if (event == Event::kDropped) return chip.attempt.opcode < 0 ? kNop : chip.open_bus;
  // BeginEvent has already counted this event, so its slot is one back. Replays take the byte from
  // there: reading a register such as the bit reader's a second time would move it on twice.
  uint8_t& byte = chip.resume.read_bytes[chip.attempt.events - 1];
  if (event == Event::kNew) byte = sa1_bus_read_raw(&chip, address);
  if (chip.attempt.opcode < 0) chip.attempt.opcode = byte;
  return chip.open_bus = byte;
}

void TimedWrite(void* owner, uint32_t address, uint8_t value) {
  Sa1& chip = *static_cast<Sa1*>(owner);
  const Event event = BeginEvent(chip, address);
  if (event == Event::kNew) sa1_bus_write_raw(&chip, address, value);
  // The memory was written in the earlier attempt. Only the open bus has to be brought back.
  if (event == Event::kReplayed) chip.open_bus = value;
}

void TimedIdle(void* owner) { BeginEvent(*static_cast<Sa1*>(owner), kInternalCycle); }

// --- Interrupts

Sa1Interrupt Requested(const Sa1Registers& regs, bool irq_masked) {
  // An NMI goes before any IRQ. Its pending bit stays set until it is cleared by a register write,
  // so nmi_taken keeps it from entering again.
  if (regs.nmi_enable && regs.nmi_pending && !regs.nmi_taken) return kNmi;
  const bool irq = (regs.timer_irq_enable && regs.timer_irq_pending) ||
                   (regs.dma_irq_enable && regs.dma_irq_pending) ||
                   (regs.irq_enable && regs.irq_pending);
  return irq && !irq_masked ? kIrq : kNone;
}

void RaiseInterruptLines(Sa1& chip) {
  chip.vector_mode = Requested(chip.regs, false);
  chip.core.nmi_wanted = chip.vector_mode == kNmi;
  chip.core.irq_wanted = chip.vector_mode == kIrq;
}

bool CoreSleeps(const Interp816Registers& core) {
  // Unlike a waiting core, a stopped one does not wake for interrupts.
  return core.stopped || (core.waiting && !core.nmi_wanted && !core.irq_wanted);
}

// Asleep, only the timer can change anything before the S-CPU has its turn again.
void Sleep(Sa1& chip, uint64_t target) {
  const Sa1Registers& regs = chip.regs;
  // If the timer could wake the core, time passes one cycle at a time so that the wake-up comes on
  // the right cycle. Otherwise the rest is skipped in one go.
  if (!chip.core.stopped && regs.timer_irq_enable && (regs.timer_h_enable || regs.timer_v_enable))
    return Spend(chip, kClocksPerCycle);
  IdleUntil(chip, target);
}

// --- One step

uint32_t ProgramAddress(const Interp816Registers& core) { return uint32_t{core.K} << 16 | core.PC; }

void CountStep(Sa1& chip, const Interp816Registers& before, uint32_t cycles) {
  // BeginStep raises nmi_wanted for IRQs too, so vector_mode has to tell which kind went in.
  if (before.nmi_wanted && chip.vector_mode == kNmi) chip.regs.nmi_taken = 1;
  if (g_tier2_capture_active)
    tier2_capture_cpu_instruction(kDomainSa1, ProgramAddress(before), before.mf * 2 + before.xf,
                                  before.e, cycles);
  interp816_account(kDomainSa1, cycles);
  ++chip.instructions;
  chip.vector_mode = kNone;
}

void RunWholeInstruction(Sa1& chip, uint64_t target) {
  RaiseInterruptLines(chip);
  if (CoreSleeps(chip.core)) return Sleep(chip, target);
  const Interp816Registers before = chip.core;
  // Cleared so that the sum holds only this instruction's waits and DMA. The instruction runs to
  // its end even if that passes the target.
  chip.extra_cycles = 0;
  uint32_t cycles = interp816_runOpcode(&chip.core);
  cycles += chip.extra_cycles;
  Spend(chip, kClocksPerCycle * cycles);
  CountStep(chip, before, cycles);
}

void BeginStep(Sa1& chip) {
  Interp816Cpu& core = chip.core;
  Sa1Resume& resume = chip.resume;
  RaiseInterruptLines(chip);
  if (!core.waiting && !core.stopped) {
    // What the poll decided holds, so either kind goes in by the unmaskable door.
    chip.vector_mode = resume.decision_valid ? resume.decision : Requested(chip.regs, core.i);
    core.nmi_wanted = chip.vector_mode != kNone;
    core.irq_wanted = 0;
  }
  resume.idle = CoreSleeps(core);
  resume.interrupt_entry = core.nmi_wanted || (core.irq_wanted && !core.i);
  resume.vector_mode = chip.vector_mode;
  resume.start = chip.clock;
  resume.recorded = 0;
  // AttemptStep returns to this copy when time runs out in the middle of an instruction.
  resume.core = core;
}

void CheckCycles(const Sa1& chip, uint32_t cycles) {
  static int lines_left = SwitchSet("KORVANE_SA1_CYCLE_CHECK") ? 64 : 0;
  const int expected = static_cast<int>(cycles) - (chip.resume.interrupt_entry ? 2 : 0);
  if (lines_left == 0 || expected == static_cast<int>(chip.attempt.events)) return;
  --lines_left;
  std::fprintf(stderr, "[sa1-cycles] op=%02X interrupt=%d events=%u expected=%d m=%d x=%d e=%d\n",
               chip.attempt.opcode & 0xFF, chip.resume.interrupt_entry, chip.attempt.events,
               expected, chip.core.mf, chip.core.xf, chip.core.e);
}

// The poll comes before an instruction's last cycle, so a change of the I flag tells one late.
void PollInterrupts(Sa1& chip) {
  Sa1Resume& resume = chip.resume;
  const int opcode = chip.attempt.opcode;
  const bool changes_i = opcode == 0x28 || opcode == 0x58 || opcode == 0x78 ||  // PLP, CLI, SEI
                         opcode == 0xC2 || opcode == 0xE2;                      // REP, SEP
  // If the last cycle began at or after the deadline, the S-CPU may still change the requests
  // before it. The decision is then left to the next BeginStep.
  resume.decision_valid =
      resume.interrupt_entry || chip.attempt.last_event_start < chip.attempt.deadline;
  // No interrupt follows an entry directly, so the handler's first instruction gets to run.
  resume.decision = resume.interrupt_entry
                        ? kNone
                        : Requested(chip.regs, changes_i ? resume.core.i : chip.core.i);
}

// ROM is fetched a word ahead. A jump loses that word, and a branch does when it lands on an odd
// byte.
bool RefillsPrefetch(int opcode, uint32_t cycles, uint16_t pc) {
  constexpr uint8_t kJumps[] = {0x20, 0x22, 0x40, 0x4C, 0x5C, 0x60, 0x6B, 0x6C, 0x7C, 0xDC, 0xFC};
  const bool branch = (opcode & 0x1F) == 0x10 || opcode == 0x80 || opcode == 0x82;
  // More than two cycles mean that the branch was taken.
  return branch ? cycles > 2 && pc & 1 : std::ranges::count(kJumps, opcode) > 0;
}

// False when the step must wait for more time.
bool AttemptStep(Sa1& chip, uint64_t target) {
  Sa1Resume& resume = chip.resume;
  // Each attempt starts again from the beginning of the step and gets through its earlier part by
  // replaying the recorded events.
  Sa1Attempt& attempt = chip.attempt = {.clock = resume.start, .deadline = target, .opcode = -1};
  chip.vector_mode = resume.vector_mode;
  if (resume.interrupt_entry) {
    BeginEvent(chip, ProgramAddress(chip.core));
    BeginEvent(chip, kInternalCycle);
  }
  const uint32_t cycles = interp816_runOpcode(&chip.core);
  // Makes sa1_sync skip BeginStep next time, which would wipe the recorded events.
  resume.replay_pending = attempt.out_of_time;
  if (attempt.out_of_time) {
    // Only the registers go back. The callbacks and the memory pointer in the rest of the core
    // stay connected.
    static_cast<Interp816Registers&>(chip.core) = resume.core;
    // The shortest access takes one cycle and must end before the deadline, so no target up to
    // this point can bring progress. sa1_sync returns at once until then.
    chip.stalled_until = attempt.clock + kClocksPerCycle;
    return false;
  }

  CheckCycles(chip, cycles);
  PollInterrupts(chip);
  const uint32_t next = ProgramAddress(chip.core);
  if (!resume.interrupt_entry && RefillsPrefetch(attempt.opcode, cycles, chip.core.PC) &&
      RegionOf(Side::kSa1, next) == Region::kRom)
    attempt.clock += kClocksPerCycle * access_cycles(chip, next);
  // The chip's clock moves only when a step completes. Until then the time is kept in the attempt.
  Spend(chip, attempt.clock - resume.start);
  CountStep(chip, resume.core, cycles);
  return true;
}

}  // namespace

void sa1::ConnectCore(Sa1& chip) {
  Interp816Cpu& core = chip.core;
  core.mem = &chip;
  core.brk_hook_enabled = 1;
  if (TimingMode() == Timing::kHybrid) {
    core.read = [](void* sa1, uint32_t at) { return sa1_bus_read_raw(static_cast<Sa1*>(sa1), at); };
    core.write = [](void* sa1, uint32_t at, uint8_t value) {
      sa1_bus_write_raw(static_cast<Sa1*>(sa1), at, value);
    };
  } else {
    core.read = TimedRead;
    core.write = TimedWrite;
    core.idle = TimedIdle;
  }
}

void sa1::RestartCore(Sa1& chip) {
  chip.attempt = {.out_of_time = true};  // The core's own vector fetch takes no time.
  interp816_reset(&chip.core);
  // Replaces whatever the core's own reset put in PC, since the start address comes from a
  // register.
  chip.core.PC = chip.regs.reset_vector;
  chip.regs.sa1_iram_writable = 0;
  chip.resume = {};
  chip.stalled_until = 0;
}

void sa1_sync(Sa1* sa1, uint64_t target) {
  Sa1& chip = *sa1;
  if (chip.clock > target + kLargestChipDebt) {
    // So far ahead, only a damaged state puts it; it would wait for the S-CPU for ever.
    chip.clock = chip.resume.start = target;
    chip.stalled_until = 0;
  }
  if (target <= chip.clock || target <= chip.stalled_until) return;
  if (target - chip.clock > kLargestChipDebt) {
    // A very long gap is not executed in full: all but the last kLargestChipDebt clocks pass as
    // idle time, with only the timer running.
    IdleUntil(chip, target - kLargestChipDebt);
    chip.resume.start = chip.clock;
  }
  while (chip.clock < target) {
    // A half-done instruction is finished first, even if the S-CPU has asked for reset or wait in
    // the meantime.
    if (!chip.resume.replay_pending) {
      if (chip.regs.held_in_reset || chip.regs.wait) return IdleUntil(chip, target);
      if (TimingMode() == Timing::kHybrid) {
        RunWholeInstruction(chip, target);
        continue;
      }
      BeginStep(chip);
    }
    if (chip.resume.idle)
      Sleep(chip, target);
    else if (!AttemptStep(chip, target))
      return;
  }
}
