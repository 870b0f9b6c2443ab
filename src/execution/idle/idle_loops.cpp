// Recognising a pass of a listed loop as idle.
//
// A loop that only reads is listed with the cost of each instruction, which the watched pass must
// match. Such a loop may poll a register of the machine's own (idle_polls.h); its passes are then
// skipped only as far as what it reads cannot change. Any other is "scanned": it is listed with
// what it writes, and those bytes must come out of the pass as they went in.
#include "execution/idle/idle_loops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "execution/idle/idle_polls.h"
#include "execution/idle/idle_replay.h"
#include "execution/idle/idle_watch.h"
#include "execution/interpreter/opcodes.h"
#include "execution/program/program_tables.h"
#include "machine/bus/bus.h"
#include "util/hash.h"
#include "util/switches.h"

std::bitset<0x8000> g_idle_loop_heads;

namespace {

constexpr size_t kMostCostedSteps = 8;
constexpr size_t kMostLoopsAtOneHead = 4;

const IdleLoopTable* g_table;
bool g_host_wants_it;

struct WrittenBytes {
  std::array<uint8_t, 16> values{};
  size_t count = 0;
  bool operator==(const WrittenBytes&) const = default;
};

// The pass being watched. Only a slice watches, and slices do not nest.
struct Pass {
  LoopState state;
  BusEpochs epochs;
  std::span<const IdleLoopEntry> loops;  // That start here, shortest first.
  std::array<std::optional<WrittenBytes>, kMostLoopsAtOneHead> written;
  std::array<IdleStep, 64> steps;
  size_t count;
  uint64_t start_master;

  std::span<const IdleStep> Steps() const { return {steps.data(), count}; }
} g_pass;

// The registers when each of a few heads was last reached. Most listed loops count or search, and
// this spares them being watched.
std::array<LoopState, 8> g_last_seen;

// The bytes that a costed loop reads from registers.
struct PollReads {
  std::array<IdlePollRead, 16> reads;
  size_t count = 0;
  std::span<const IdlePollRead> Reads() const { return {reads.data(), count}; }
};

// The listing of the wait that compiled code last looked at, with the pass as it lists it: the same
// wait is looked at over and over, mostly with the registers that its costs and addresses depend on
// as they were. The accumulator is none of them, nor are the index registers when no step indexes.
struct ListedWait {
  const IdleLoopEntry* entry = nullptr;
  uint32_t head = 0;
  uint16_t d = 0, x = 0, y = 0;
  uint8_t db = 0, widths = 0, e = 0;
  bool indexed = false;
  std::array<IdleStep, kMostCostedSteps> steps{};
  uint64_t clocks = 0;
  std::optional<PollReads> polls;
  // Where the loop lies in the image, and its bytes as they were found listed there.
  const uint8_t* rom = nullptr;
  std::array<uint8_t, 256> bytes{};
  uint8_t memsel = 0;  // The speed of the image's fast banks, which the costs follow.
  // How far into a pass each read of a wait on the ports came, from a look at a whole pass.
  IdleReadLags lags;
  bool straight = false;  // As idle_polls_pass_is_straight() says.

  std::span<const IdleStep> Pass() const { return {steps.data(), entry->step_count}; }
  bool Holds(uint32_t at) const {
    return entry && head == at && d == g_cpu.D && db == g_cpu.DB && e == g_cpu.e &&
           widths == cpu_width_mode(&g_cpu) && (!indexed || (x == g_cpu.X && y == g_cpu.Y));
  }
} g_listed_wait;

void MarkHeads() {
  g_idle_loop_heads.reset();
  g_listed_wait = {};
  idle_polls_forget();
  if (!g_table || !SwitchOn("KORVANE_IDLE_FF", g_host_wants_it)) return;
  for (const IdleLoopEntry& entry : std::span(g_table->entries, g_table->count))
    g_idle_loop_heads.set(entry.rom_offset & 0x7FFF);
}

const uint8_t* Rom(uint32_t address) {
  return cart_getRomPtr(g_snes->cart, bank_of(address), offset_of(address));
}

bool IsWorkRam(uint32_t address) {
  return bus_wram_offset(bank_of(address), offset_of(address)) >= 0;
}

bool IsPollRegister(uint32_t address) {
  const uint16_t offset = offset_of(address);
  return bus_is_system_bank(bank_of(address)) &&
         (idle_poll_register(offset) || idle_poll_reads_steady(offset));
}

// KORVANE_IDLE_IO=0 leaves waits on registers to the interpreter, to compare against.
bool SkipsPolls() {
  static const bool kOn = SwitchOn("KORVANE_IDLE_IO", true);
  return kOn;
}

std::span<const IdleLoopStep> StepsOf(const IdleLoopEntry& entry) {
  return {g_table->steps + entry.first_step, entry.step_count};
}

bool IsScanned(const IdleLoopEntry& entry) {
  return entry.step_count == 0 || (StepsOf(entry)[0].flags & IdleLoopStep::kWatch);
}

std::span<const IdleLoopEntry> LoopsAt(uint32_t head) {
  const uint8_t* rom = g_snes && !IsWorkRam(head) ? Rom(head) : nullptr;
  if (!rom) return {};
  const std::span<const IdleLoopEntry> loops = std::ranges::equal_range(
      std::span(g_table->entries, g_table->count),
      std::tuple(static_cast<uint32_t>(rom - g_snes->cart->rom), cpu_width_mode(&g_cpu)), {},
      [](const IdleLoopEntry& entry) { return std::tuple(entry.rom_offset, entry.mode); });
  return loops.first(std::min(loops.size(), kMostLoopsAtOneHead));
}

// A patch may have changed the loop since it was listed.
bool BytesAreListed(const IdleLoopEntry& entry, uint32_t head) {
  if (entry.length == 0 || offset_of(head) + entry.length > 0x10000) return false;
  const uint8_t* first = Rom(head);
  return Rom(head + entry.length - 1) == first + entry.length - 1 &&
         Fnv1a32({first, entry.length}) == entry.fnv;
}

uint16_t IndexOf(const IdleLoopStep& step) {
  if (step.flags & IdleLoopStep::kIndexedX) return g_cpu.X;
  return step.flags & IdleLoopStep::kIndexedY ? g_cpu.Y : 0;
}

std::optional<uint32_t> DataAddress(const IdleLoopStep& step, uint32_t byte) {
  const uint32_t operand = static_cast<uint32_t>(step.operand), offset = IndexOf(step) + byte;
  if (step.kind < IdleLoopStep::kDirect || step.kind > IdleLoopStep::kLongX) return {};
  if (step.kind <= IdleLoopStep::kDirectY) return offset_of(g_cpu.D + operand + offset);
  if (step.kind >= IdleLoopStep::kLong) return (operand + offset) & kAddressMask;
  return (bus_address(g_cpu.DB, offset_of(operand)) + offset) & kAddressMask;
}

struct StepCost {
  uint32_t cycles, clocks;
};

// Nothing for a step that reads anything but work RAM and ROM.
std::optional<StepCost> idle_step_cost(const IdleLoopStep& step, uint32_t head) {
  StepCost cost{step.cycles, 0};
  cost.cycles += (step.flags & IdleLoopStep::kDirectPageCycle) && (g_cpu.D & 0xFF) != 0;
  cost.cycles += (step.flags & IdleLoopStep::kPageCrossCycle) && g_cpu.x && step.data_bytes > 0 &&
                 IndexOf(step) + (step.operand & 0xFF) > 0xFF;
  for (int byte = 0; byte < step.length; ++byte)
    cost.clocks += cpu_region_speed(advance_in_bank(head, step.offset + byte));
  for (uint32_t byte = 0; byte < step.data_bytes; ++byte) {
    const std::optional<uint32_t> address = DataAddress(step, byte);
    if (!address || !(IsWorkRam(*address) || Rom(*address) || IsPollRegister(*address))) return {};
    cost.clocks += cpu_region_speed(*address);
  }
  const uint32_t bus_cycles = step.length + step.data_bytes;
  if (cost.cycles < bus_cycles) return {};
  cost.clocks += kIdleCycleClocks * (cost.cycles - bus_cycles);
  return cost;
}

std::optional<PollReads> PollReadsOf(const IdleLoopEntry& entry) {
  PollReads polls;
  if (entry.step_count > kMostCostedSteps) return polls;
  for (uint8_t i = 0; i < entry.step_count; ++i) {
    const IdleLoopStep& step = StepsOf(entry)[i];
    for (uint8_t byte = 0; byte < step.data_bytes; ++byte) {
      const std::optional<uint32_t> address = DataAddress(step, byte);
      if (!address || !IsPollRegister(*address)) continue;
      if (polls.count == polls.reads.size()) return std::nullopt;
      polls.reads[polls.count++] = {*address, i, byte};
    }
  }
  return polls;
}

// All of them of the APU's ports.
bool PollsOnlyPorts(const std::optional<PollReads>& polls) {
  return polls && polls->count > 0 &&
         std::ranges::all_of(polls->Reads(), [](const IdlePollRead& read) {
           return idle_poll_is_apu_port(offset_of(read.address));
         });
}

// A loop that polls nothing is left to the search for quiescence. RDNMI and TIMEUP are not among
// the addresses whose reads are counted as polls, so their waits are known by their listed reads.
bool PassMatchesCosts(const IdleLoopEntry& entry) {
  if (entry.step_count > kMostCostedSteps || entry.step_count != g_pass.count) return false;
  if (g_bridge.epochs.write != g_pass.epochs.write) return false;
  const std::optional<PollReads> polls = PollReadsOf(entry);
  if (g_bridge.epochs.continuous_read == g_pass.epochs.continuous_read && (!polls || !polls->count))
    return false;
  const uint32_t head = g_pass.state.pc24;
  for (size_t i = 0; i < g_pass.count; ++i) {
    const IdleLoopStep& listed = StepsOf(entry)[i];
    const IdleStep& seen = g_pass.steps[i];
    const std::optional<StepCost> cost = idle_step_cost(listed, head);
    if (!cost || seen.pc24 != head + listed.offset) return false;
    if (seen.cost.cycles == cost->cycles && seen.cost.clocks == cost->clocks) continue;
    ++g_idle_ff_stats.model_mismatches;
    return false;
  }
  return true;
}

// Nothing when the loop writes anywhere but at a few fixed places in work RAM.
std::optional<WrittenBytes> ReadWrittenBytes(const IdleLoopEntry& entry) {
  WrittenBytes bytes;
  for (const IdleLoopStep& step : StepsOf(entry)) {
    if (!(step.flags & IdleLoopStep::kWatch)) return {};
    const bool fixed = step.kind == IdleLoopStep::kDirect || step.kind == IdleLoopStep::kAbsolute;
    for (uint32_t byte = 0; byte < step.data_bytes; ++byte) {
      if (!fixed || bytes.count == bytes.values.size()) return {};
      const uint32_t address = *DataAddress(step, byte);
      if (!IsWorkRam(address)) return {};
      bytes.values[bytes.count++] = cpu_peek8(bank_of(address), offset_of(address));
    }
  }
  return bytes;
}

bool PassLeftItsWrites(const IdleLoopEntry& entry, const std::optional<WrittenBytes>& before) {
  const auto within = [&](const IdleStep& step) {
    return step.pc24 - g_pass.state.pc24 < entry.length;
  };
  return before && std::ranges::all_of(g_pass.Steps(), within) && ReadWrittenBytes(entry) == before;
}

// The listed loop that the finished pass was an idle pass of, or null.
const IdleLoopEntry* IdleLoopOfPass() {
  if (g_pass.count == 0) return nullptr;
  const bool read_registers = g_bridge.epochs.volatile_read != g_pass.epochs.volatile_read;
  for (size_t i = 0; i < g_pass.loops.size(); ++i) {
    const IdleLoopEntry& entry = g_pass.loops[i];
    if (!BytesAreListed(entry, g_pass.state.pc24)) continue;
    // Only the reads that the costs list, which are all of the pass's, may be of registers.
    if (read_registers && (IsScanned(entry) || !SkipsPolls())) continue;
    if (IsScanned(entry) ? PassLeftItsWrites(entry, g_pass.written[i]) : PassMatchesCosts(entry))
      return &entry;
  }
  return nullptr;
}

bool BeginPass(const LoopState& state) {
  g_pass.state = state;
  g_pass.epochs = g_bridge.epochs;
  g_pass.loops = LoopsAt(state.pc24);
  g_pass.count = 0;
  g_pass.start_master = g_cpu.master;
  for (size_t i = 0; i < g_pass.loops.size(); ++i)
    if (IsScanned(g_pass.loops[i])) g_pass.written[i] = ReadWrittenBytes(g_pass.loops[i]);
  return !g_pass.loops.empty();
}

// The counters move as if the passes had been run.
void RepeatEpochs(uint64_t passes) {
  BusEpochs& epochs = g_bridge.epochs;
  epochs.write += passes * (epochs.write - g_pass.epochs.write);
  epochs.continuous_read += passes * (epochs.continuous_read - g_pass.epochs.continuous_read);
  epochs.volatile_read += passes * (epochs.volatile_read - g_pass.epochs.volatile_read);
}

}  // namespace

void interp_bridge_set_idle_ff(bool on) {
  g_host_wants_it = on;
  MarkHeads();
}

void interp_bridge_select_idle_loops(const IdleLoopTable* table) {
  g_table = table && table->count > 0 ? table : nullptr;
  MarkHeads();
}

void interp_bridge_idle_ff_stats(IdleFastForwardStats* out) {
  if (out) *out = g_idle_ff_stats;
}

IdleSkip IdleWatch::AtHead(const LoopState& state, int steps_left) {
  const uint32_t head = state.pc24;
  if (watching_ && head != g_pass.state.pc24) return {};  // A loop within the watched one.
  if (std::exchange(watching_, false) && state == g_pass.state) return Replay(steps_left);

  const bool repeated = std::exchange(g_last_seen[head % g_last_seen.size()], state) == state;
  passes_here_ = repeated ? passes_here_ + 1 : 0;
  // A wait on a register that has just ended too soon to skip is given longer the next time.
  const bool short_wait = head == short_wait_head_ && passes_here_ < kShortWaitPasses;
  if (repeated && !short_wait && g_cpu.master >= retry_at_ &&
      !(head == refused_head_ && refusals_ >= 2))
    watching_ = BeginPass(state);
  return {};
}

void IdleWatch::Record(uint32_t pc24, uint32_t next_pc24, const Executed& executed,
                       bool made_progress) {
  if (!watching_) return;
  watching_ =
      pc24 - g_pass.state.pc24 < g_pass.loops.back().length && g_pass.count < g_pass.steps.size();
  if (watching_) g_pass.steps[g_pass.count++] = {pc24, next_pc24, executed, made_progress};
}

// Skipping a few passes costs more than running them.
constexpr uint64_t kFewestPasses = 8;

// How far the registers that the loop polls keep reading as they did; nothing when they may not.
// `polls` is what PollReadsOf() lists for the loop, and `pass` began at `pass_start`.
std::optional<IdleLoopLimit> SteadyPolls(const IdleLoopEntry& loop,
                                         const std::optional<PollReads>& polls,
                                         std::span<const IdleStep> pass, uint64_t pass_start,
                                         IdleLoopLimit limit, bool* polled, uint64_t* retry_at) {
  if (IsScanned(loop)) return limit;
  if (!polls) return std::nullopt;
  if (polls->count == 0) return limit;
  *polled = true;
  limit.clock = idle_polls_steady_until(StepsOf(loop), pass, polls->Reads(), pass_start,
                                        limit.clock, kFewestPasses, retry_at);
  if (limit.clock == 0) return std::nullopt;
  return limit;
}

// Charges the passes; under verify mode, then checks that what the loop polls reads as it did.
uint64_t ChargePasses(std::span<const IdleStep> pass, IdleLoopLimit limit, uint64_t budget,
                      bool scanned, bool polled) {
  const uint64_t passes = idle_loop_charge(pass, limit, budget, scanned);
  if (passes > 0 && polled && g_timing_horizon_mode == TimingHorizonMode::kVerify)
    idle_polls_verify();
  return passes;
}

// The pass as the loop's costs list it.
std::optional<std::array<IdleStep, kMostCostedSteps>> ListedPass(const IdleLoopEntry& entry,
                                                                 uint32_t head) {
  if (entry.step_count > kMostCostedSteps) return std::nullopt;
  std::array<IdleStep, kMostCostedSteps> pass{};
  const std::span<const IdleLoopStep> steps = StepsOf(entry);
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::optional<StepCost> cost = idle_step_cost(steps[i], head);
    if (!cost) return std::nullopt;
    const uint32_t next = i + 1 < steps.size() ? head + steps[i + 1].offset : head;
    pass[i] = {
        head + steps[i].offset, next, {.clocks = cost->clocks, .cycles = cost->cycles}, false};
  }
  return pass;
}

// A wait on the APU's ports mostly ends a few passes on, when the sound CPU answers. Running the
// APU ahead to its next write to a port, which the passes would have made it do anyway, says which
// pass is the first that may see it: the watched pass, which compiled code has just run, says how
// far into a pass each read comes. Those before are charged one by one, so that the clock lands
// where that pass begins, or the last before the limit ends. `lags` as idle_polls.h has them.
uint64_t SkipWaitOnPorts(const IdleLoopEntry& entry, std::span<const IdleStep> pass,
                         uint64_t pass_start, IdleLoopLimit limit, const PollReads& polls,
                         uint64_t* retry_at, IdleReadLags* lags, bool given) {
  const uint64_t steady = idle_polls_ports_steady_until(
      StepsOf(entry), pass, polls.Reads(), pass_start, limit.clock, retry_at, lags, given);
  if (steady == 0) return 0;
  uint64_t last_pass = 0;
  const uint64_t passes =
      idle_loop_charge_up_to(pass, limit, steady, lags->Latest(polls.count), &last_pass);
  if (passes == 0) *retry_at = limit.clock;
  // The next pass may already see the answer; the last that was charged may not.
  if (passes > 0 && g_timing_horizon_mode == TimingHorizonMode::kVerify)
    idle_polls_verify_ports_of_pass(last_pass);
  return passes;
}

bool idle_compiled_wait_polls_ports(uint32_t head) {
  if (!SkipsPolls()) return false;
  for (const IdleLoopEntry& entry : LoopsAt(head))
    if (!IsScanned(entry) && BytesAreListed(entry, head)) return PollsOnlyPorts(PollReadsOf(entry));
  return false;
}

namespace {

bool Indexes(const IdleLoopEntry& entry) {
  return std::ranges::any_of(StepsOf(entry), [](const IdleLoopStep& step) {
    return (step.flags & (IdleLoopStep::kIndexedX | IdleLoopStep::kIndexedY)) != 0;
  });
}

bool BranchesWithin(const IdleLoopEntry& entry) {
  const std::span<const IdleLoopStep> steps = StepsOf(entry);
  return steps.empty() ||
         std::ranges::any_of(steps.first(steps.size() - 1), [](const IdleLoopStep& step) {
           return kOpcodes[step.opcode].mode == AddrMode::kRelative;
         });
}

// Whether the wait last looked at is the one at `head`, with the registers and the image's speed
// that its pass was worked out for. The bytes that were found listed are compared again, more
// cheaply than they were checked.
bool StillListed(const ListedWait& wait, uint32_t head) {
  return wait.Holds(head) && wait.memsel == g_memsel && Rom(head) == wait.rom &&
         std::memcmp(wait.rom, wait.bytes.data(), wait.entry->length) == 0;
}

// The costed loop at `head` whose listed pass takes the `ran` clocks that the pass just run took,
// or null.
ListedWait* ListedWaitAt(uint32_t head, uint64_t ran) {
  ListedWait& wait = g_listed_wait;
  if (wait.clocks == ran && StillListed(wait, head)) return &wait;
  wait.entry = nullptr;
  for (const IdleLoopEntry& entry : LoopsAt(head)) {
    if (IsScanned(entry) || !BytesAreListed(entry, head)) continue;
    const std::optional<std::array<IdleStep, kMostCostedSteps>> listed = ListedPass(entry, head);
    if (!listed) continue;
    uint64_t clocks = 0;
    for (const IdleStep& step : std::span(listed->data(), entry.step_count))
      clocks += step.cost.clocks;
    if (clocks != ran) continue;
    wait = {&entry,
            head,
            g_cpu.D,
            g_cpu.X,
            g_cpu.Y,
            g_cpu.DB,
            cpu_width_mode(&g_cpu),
            g_cpu.e,
            Indexes(entry),
            *listed,
            clocks,
            PollReadsOf(entry),
            Rom(head)};
    std::memcpy(wait.bytes.data(), wait.rom, entry.length);
    wait.memsel = g_memsel;
    wait.straight = wait.polls && idle_polls_pass_is_straight(StepsOf(entry), wait.polls->Reads());
    return &wait;
  }
  return nullptr;
}

}  // namespace

uint64_t idle_skip_compiled_wait(uint32_t head, uint64_t pass_start, uint64_t* retry_at) {
  *retry_at = 0;
  if (!SkipsPolls()) return 0;
  // The pass that was run must be the one listed.
  ListedWait* wait = ListedWaitAt(head, g_cpu.master - pass_start);
  if (!wait) return 0;
  const IdleLoopEntry& entry = *wait->entry;
  const std::span<const IdleStep> pass = wait->Pass();
  // HDMA finds where it cuts in from each instruction and the registers at the head, which are
  // those that the closing branch went round with; a branch within the pass may have gone
  // otherwise. A wait on the ports is charged up to a pass, which HDMA could stall.
  std::optional<IdleLoopLimit> limit = idle_loop_limit();
  const bool ports = PollsOnlyPorts(wait->polls);
  if (!limit || (limit->hdma && (ports || BranchesWithin(entry)))) return 0;
  if (ports) {
    IdleReadLags lags;
    const uint64_t passes =
        SkipWaitOnPorts(entry, pass, pass_start, *limit, *wait->polls, retry_at, &lags, false);
    // Lags that every read of the listing had are kept for the next wait on the same ports.
    if (lags.exact || !wait->lags.exact) wait->lags = lags;
    return passes;
  }
  bool polled = false;
  limit = SteadyPolls(entry, wait->polls, pass, pass_start, *limit, &polled, retry_at);
  // Only a wait on registers is skipped here.
  if (!limit || !polled) return 0;
  const uint64_t passes = ChargePasses(pass, *limit, kNever, false, polled);
  if (passes == 0) *retry_at = limit->clock;
  return passes;
}

uint64_t idle_skip_compiled_wait_entered(uint32_t head, uint64_t* retry_at) {
  *retry_at = 0;
  ListedWait& wait = g_listed_wait;
  if (!SkipsPolls() || !wait.lags.exact || !StillListed(wait, head)) return 0;
  const IdleLoopEntry& entry = *wait.entry;
  if (!wait.straight || !PollsOnlyPorts(wait.polls)) return 0;
  const std::optional<IdleLoopLimit> limit = idle_loop_limit();
  if (!limit || limit->hdma) return 0;
  if (!idle_polls_pass_goes_round(StepsOf(entry), wait.Pass(), wait.polls->Reads())) return 0;
  return SkipWaitOnPorts(entry, wait.Pass(), g_cpu.master - wait.clocks, *limit, *wait.polls,
                         retry_at, &wait.lags, true);
}

IdleSkip IdleWatch::Replay(int steps_left) {
  const IdleLoopEntry* loop = IdleLoopOfPass();
  bridge_settle();
  std::optional<IdleLoopLimit> limit = loop ? idle_loop_limit() : std::nullopt;
  // What a register reads is about to change, which says nothing against a later pass.
  bool polled = false;
  uint64_t retry_at = 0;
  if (limit && !(limit = SteadyPolls(*loop, PollReadsOf(*loop), g_pass.Steps(), g_pass.start_master,
                                     *limit, &polled, &retry_at))) {
    retry_at_ = retry_at;
    if (retry_at) short_wait_head_ = g_pass.state.pc24;
    return {};
  }
  if (polled && g_pass.state.pc24 == short_wait_head_) short_wait_head_ = 0;
  if (!limit) {
    const uint32_t head = g_pass.state.pc24;
    refusals_ = std::exchange(refused_head_, head) == head ? refusals_ + 1 : 1;
    return {};
  }

  // A pass that makes progress can never reach the step cap; any other must stop short of it.
  const int length = static_cast<int>(g_pass.count);
  const bool progress = std::ranges::any_of(g_pass.Steps(), &IdleStep::made_progress);
  const uint64_t budget = progress ? kNever : std::max(steps_left - length - 1, 0) / length;
  const uint64_t passes = ChargePasses(g_pass.Steps(), *limit, budget, IsScanned(*loop), polled);
  if (passes == 0) retry_at_ = limit->clock;
  RepeatEpochs(passes);
  return {passes, progress ? 0 : static_cast<int>(passes) * length};
}
