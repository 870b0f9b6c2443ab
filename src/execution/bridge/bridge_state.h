// The record that the bridge's files share. Nothing outside the bridge includes this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "execution/bridge/bridge.h"
#include "execution/bridge/bridge_snapshot.h"
#include "execution/coverage/trace.h"
#include "machine/beam/timing_horizon.h"
#include "machine/cart/cart.h"

// The lengths in master clocks of an instruction's cycles, four bits each, the last one lowest.
struct CycleLog {
  uint64_t packed = 0;

  void Append(uint32_t clocks) { packed = packed << 4 | clocks; }
  // Of a log of `count` cycles.
  uint32_t Length(uint32_t index, uint32_t count) const {
    return packed >> 4 * (count - 1 - index) & 0xF;
  }
};

// What one interpreted instruction cost.
struct Executed {
  CycleLog log;
  uint32_t clocks;
  uint32_t cycles;
  uint32_t idle_clocks;  // The part of `clocks` without a bus access.
};

// The instruction during which the beam may have met an HDMA point.
struct LastInstructionTimeline {
  enum class Source : uint8_t {
    kNone,
    kInterpreted,
    kCompiled,  // Has no log; one is made from `pc24` if HDMA asks.
  };
  Source source = Source::kNone;
  uint64_t start = 0;
  uint32_t pc24 = 0;
  uint32_t next_pc24 = 0;
  uint32_t clocks = 0;
  uint32_t cycles = 0;
  CycleLog log = {};
};

// Counters of the interpreter's accesses, by which a wait is told from progress.
struct BusEpochs {
  uint64_t write;
  uint64_t volatile_read;    // Of anything but work RAM and ROM.
  uint64_t continuous_read;  // Of the addresses that games poll.
  uint64_t dynamic;          // Such a read that saw a new value.

  uint64_t Progress() const { return write + dynamic; }
};

struct Deadlines {
  uint64_t master, event;  // 0 for none.
  IrqLatchQuery irq_next_latch;
  bool ends_trial;  // A tester's call, which has no run below it, takes the yield.
  SliceGoesOn goes_on;
};

// What each run saves on entry and puts back on exit.
struct Nesting {
  int depth = 0;
  int scheduler_depth = 0;
  bool irq_owner = false;  // The outermost run is an interrupt's, under a deadline.
  // The innermost run.
  uint16_t exit_s = 0;
  bool is_scheduler = false;
  YieldPoint yield_point;  // Of the nearest run that has one.
};

// The run that called the running compiled code, and the depth of the call stack at that call.
struct Bounce {
  int owner_depth = 0;
  int base = -1;
};

// An instruction that compiled code has run just before it yielded, whose sequel in the run below
// is the one that the run gives it when it interprets it: an RTI, a WAI, a return that went
// elsewhere than to the compiled caller, or a jump through a pointer to where no routine begins.
enum class RanBeforeYield : uint8_t { kNothing, kRti, kWai, kReturn, kJump };

// A yield on its way up the host's stack, while g_lle_unwind_active is set.
struct Unwind {
  uint32_t pc24;
  int owner_depth;
  bool is_deadline;
  RanBeforeYield ran;
  // For the next yield: that a deadline causes it, that its frames are parked already, and that
  // compiled code makes it at a label of its routine.
  bool next_is_deadline;
  bool next_is_parked;
  bool next_is_at_label;
};

struct PreOpcodeRedirect {
  bool valid, is_return;
  uint32_t pc24;
};

struct OracleControls {
  bool interp_only;
  uint32_t exclude;
  bool allow_on;
  std::span<const uint32_t> allow;
  void (*candidate)(uint32_t key);
  void (*collect)(uint32_t key);
  void (*call)(CpuState* cpu, uint32_t pc24, uint8_t hrv);
};

// One execution of one instruction.
struct InstructionStamp {
  uint64_t cycles = kNever;
  uint32_t pc24 = 0;
  bool operator==(const InstructionStamp&) const = default;
};

// The loop that compiled code last handed to the interpreter to fast-forward.
struct WaitRange {
  uint32_t head = 0;
  uint8_t length = 0;
  bool Contains(uint32_t pc24) const { return pc24 - head < length; }
};

struct BridgeState {
  Deadlines deadlines{};
  Nesting nesting;
  Bounce bounce;
  Unwind unwind{};
  PreOpcodeRedirect redirect{};
  OracleControls oracle{};
  // The developer's switches narrow down what may run compiled, or have not been read yet.
  bool switches_narrow = true;
  // Whether an entry into compiled code has anything to ask: the oracle's controls and hooks, or
  // those switches. So that the common entry reads one flag; bridge_recheck_entries() keeps it.
  bool checks_entries = true;

  // What the last run left for the frame driver.
  uint32_t resume_pc24 = 0;
  bool took_wai = false, took_stp = false;
  uint64_t last_dma_charged = 0;

  BusEpochs epochs{};
  std::array<uint64_t, 64> polled_values{};  // Each a DynamicValueSlot.
  bool polls_high_banks = false;             // An S-DD1 answers there.

  bool batches_apu = false;  // See apu_batch.cpp.
  uint64_t apu_pending_master = 0;

  LastInstructionTimeline last_instruction;
  uint64_t caught_up_cycles = 0;  // Compiled code has run if the CPU's count has moved from this.
  uint64_t irq_hold_cycles = kNever;  // At this count a run begins, and takes no IRQ.
  InstructionStamp pc_hook_told;      // By compiled code, which may yet hand the instruction back.
  WaitRange handed_wait;
  uint32_t offered_entry_cycles = 0;  // For the next run, by interp_bridge_offer_interrupt_entry().
  bool ran_in_place =
      false;  // Compiled code has run an instruction in place since it last planned.
};
extern BridgeState g_bridge;

inline bool bridge_irq_asserted() { return g_snes && snes_irq_line(g_snes); }
inline bool bridge_deadline_passed() {
  return g_bridge.deadlines.master != 0 && g_cpu.master >= g_bridge.deadlines.master;
}

// Whether the outermost run, a slice of the frame driver's, goes on past the deadline that it has
// reached, which the driver has then moved on. Only a slice with no other run on top of it does.
inline bool bridge_slice_goes_on() {
  const Nesting& nesting = g_bridge.nesting;
  return g_bridge.deadlines.goes_on && nesting.depth == 1 && nesting.is_scheduler &&
         g_bridge.deadlines.goes_on();
}

// Whether a tester narrows the routines down, or collects those entered, so that every entry into a
// routine has to ask, not only the interpreter's.
inline bool bridge_oracle_narrows() {
  const OracleControls& oracle = g_bridge.oracle;
  return oracle.exclude != 0 || oracle.allow_on || oracle.collect;
}

// After anything that g_bridge.checks_entries sums up has changed.
inline void bridge_recheck_entries() {
  const OracleControls& oracle = g_bridge.oracle;
  g_bridge.checks_entries = g_bridge.switches_narrow || oracle.interp_only || oracle.candidate ||
                            oracle.call || bridge_oracle_narrows();
}

// The slot of g_bridge.polled_values that notes the last read of `address`: the address, the value
// above it at bit 32, and bit 40 set.
inline uint64_t& bridge_polled_slot(uint32_t address) {
  return g_bridge.polled_values[(address >> 16 ^ address >> 8 ^ address) & 63];
}
inline uint64_t bridge_polled_entry(uint32_t address, uint8_t value) {
  return address | uint64_t{value} << 32 | uint64_t{1} << 40;
}
// What the last noted read of `address` found, if its slot still holds it.
inline std::optional<uint8_t> bridge_polled_value(uint32_t address) {
  const uint64_t slot = bridge_polled_slot(address);
  if ((slot & kAddressMask) != address || !(slot >> 40 & 1)) return std::nullopt;
  return static_cast<uint8_t>(slot >> 32);
}

inline uint32_t bridge_program_address(uint16_t pc) { return uint32_t{g_cpu.PB} << 16 | pc; }
// Where the return that has just pulled `size` bytes goes.
uint32_t bridge_pulled_return_address(uint8_t size);

// bridge.cpp

// Sets the address that the next slice starts at.
void bridge_set_resume(uint32_t pc24, ResumeSite site);
void bridge_log_resume(uint32_t previous, uint32_t pc24, ResumeSite site, ResumeChange change);
void bridge_arm_unwind(uint32_t pc24, int owner_depth, bool is_deadline, ResumeSite site);
inline void bridge_end_unwind() {
  g_lle_unwind_active = false;
  g_bridge.unwind.owner_depth = 0;
  g_bridge.unwind.is_deadline = false;
  g_bridge.unwind.ran = RanBeforeYield::kNothing;
}

// boundary.cpp

// After an instruction that reached g_next_attention, brings everything else up to the CPU.
void bridge_catch_up(const LastInstructionTimeline& instruction);
// The same after compiled code, which has got as far as `next_pc24`.
void bridge_catch_up_compiled(uint32_t next_pc24);
// Brings refresh and the beam over the quiet stretch that they have been left behind by.
void bridge_settle();
// Works out g_next_attention. Refresh must be settled.
void bridge_plan_attention();

// apu_batch.cpp

void bridge_apu_choose_batching();
// Adds an instruction's clocks to the batch. True when that is large enough to be flushed.
[[nodiscard]] bool bridge_apu_credit(uint64_t clocks);
// Runs the APU over a stretch that the CPU skips.
void bridge_apu_skip(uint64_t clocks);

// dma_edges.cpp

void bridge_install_edge_hooks();

// pre_opcode_hooks.cpp

// By the low 16 bits of an address: whether the run loop has anything to do there.
inline constexpr uint8_t kWatchHook = 1;
inline constexpr uint8_t kWatchWait = 2;
extern std::array<uint8_t, 0x10000> g_watched_pcs;

[[nodiscard]] bool bridge_has_pre_opcode_hook(uint32_t pc24);
// run_loop_waits.cpp: whether the run loop emulates or cuts short a wait at `pc24`.
[[nodiscard]] bool bridge_has_known_wait(uint32_t pc24);
// Whether the run loop has anything to do at `pc24` itself, rather than at an address of another
// bank with the same low 16 bits.
[[nodiscard]] inline bool bridge_watches(uint32_t pc24) {
  const uint8_t watched = g_watched_pcs[offset_of(pc24)];
  return watched != 0 && (((watched & kWatchHook) && bridge_has_pre_opcode_hook(pc24)) ||
                          ((watched & kWatchWait) && bridge_has_known_wait(pc24)));
}
// Runs the hooks of an address until one redirects. True when one has.
[[nodiscard]] bool bridge_run_pre_opcode_hooks(uint32_t pc24);
