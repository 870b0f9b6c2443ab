/*
 * Turns backward branches of a decoded program into a table of loops that may be idle.
 * FindIdleLoops rebuilds a candidate from its closing branch with LoopClosedBy, then drops it if
 * it is plainly busy or writes to addresses that can move. A kept loop gets its steps from
 * CostSteps, which give the cost of a pass, or else from WatchSteps, which list its writes. The
 * entries index one shared list of steps. ClosesPollingLoop puts a single branch through the
 * stricter tests for loops that only read.
 */
#include "recompiler/idle_loops.h"

#include <algorithm>
#include <tuple>

#include "execution/idle/idle_polls.h"
#include "execution/interpreter/cpu_state.h"
#include "machine/bus/bus.h"

namespace {

constexpr uint32_t kMaxLoopLength = 63;
// Instructions. A longer loop can still enter the table with a watch list, unless it polls a
// register.
constexpr size_t kMaxCostSteps = 8;

// From the head to the branch that closes it, in address order.
using Loop = std::vector<Instruction>;

uint32_t LengthOf(const Loop& loop) {
  return loop.back().offset + loop.back().form.length - loop.front().offset;
}

// Decodes straight on from the branch's target and gives nothing unless that lands exactly on the
// branch, under the same widths. A call, a branch forward or to itself, and a loop over 63 bytes
// are refused. As the head lies before the branch, at least one instruction is read ahead of it,
// so back() is valid.
std::optional<Loop> LoopClosedBy(const Image& image, const Instruction& branch) {
  const std::optional<Location> head = branch.Target();
  if (!head || branch.flow() == Flow::kCall || head->pc24 >= branch.at.pc24 ||
      branch.at.pc24 + branch.form.length - head->pc24 > kMaxLoopLength)
    return std::nullopt;
  Loop loop;
  for (Location at = *head; at.pc24 < branch.at.pc24; at = loop.back().Next()) {
    const std::optional<Instruction> instruction = Decode(image, at);
    if (!instruction) return std::nullopt;
    loop.push_back(*instruction);
  }
  if (loop.back().Next() != branch.at) return std::nullopt;
  loop.push_back(branch);
  return loop;
}

bool Writes(const Instruction& instruction) {
  return instruction.form.memory_access() >= DataAccess::kWrite;
}

// Whether it goes to another place inside the loop.
bool SkipsWithin(const Loop& loop, const Instruction& instruction) {
  const std::optional<Location> target = instruction.Target();
  // The subtraction is unsigned, so a target before the head wraps to a huge number and fails the
  // test. The closing branch is told by its address in memory: `instruction` must be an element of
  // `loop`, not a copy.
  return target && &instruction != &loop.back() &&
         target->pc24 - loop.front().at.pc24 < LengthOf(loop);
}

// A pass must write only to fixed addresses, and must not move what those are relative to.
bool CanBeIdle(const Loop& loop, const Instruction& instruction) {
  using enum Mnemonic;
  const InstructionForm& form = instruction.form;
  if (!form.lowered() || form.stack_bytes != 0) return false;
  for (const Mnemonic other : {kTcd, kCli, kSei})
    if (form.mnemonic == other) return false;
  if ((form.mnemonic == kRep || form.mnemonic == kSep) && (instruction.operand & kFlagI))
    return false;
  // A skip must land on an instruction that the straight decode found, under the same widths.
  // Otherwise a pass could run instructions that were not tested here.
  if (SkipsWithin(loop, instruction) &&
      !std::ranges::count(loop, *instruction.Target(), &Instruction::at))
    return false;
  return !Writes(instruction) || form.mode == AddrMode::kDirect || form.mode == AddrMode::kAbsolute;
}

// A read of a register that a loop may wait on: the interpreter knows when it can next change.
bool PollsRegister(const Instruction& instruction) {
  const InstructionForm& form = instruction.form;
  const bool absolute = form.mode == AddrMode::kAbsolute, long_form = form.mode == AddrMode::kLong;
  // The data bank is not known here, so an absolute address is taken as if in bank 0.
  const uint8_t bank = long_form ? bank_of(instruction.operand) : 0;
  return (absolute || long_form) && form.memory_access() == DataAccess::kRead &&
         bus_is_io(bank, offset_of(instruction.operand)) &&
         idle_poll_register(offset_of(instruction.operand));
}

// A loop that plainly counts, or talks to the hardware otherwise, is not worth the interpreter's
// look.
bool PlainlyBusy(const Instruction& instruction) {
  using enum Mnemonic;
  const InstructionForm& form = instruction.form;
  for (const Mnemonic counts : {kInx, kIny, kDex, kDey})
    if (form.mnemonic == counts) return true;
  return form.mode == AddrMode::kAbsolute && form.memory_access() != DataAccess::kNone &&
         bus_is_io(0, offset_of(instruction.operand)) && !PollsRegister(instruction);
}

IdleLoopStep StepOf(const Loop& loop, const Instruction& instruction) {
  using Step = IdleLoopStep;
  static const std::map<AddrMode, std::pair<Step::Kind, uint8_t>> kKindAndIndex = {
      {AddrMode::kDirect, {Step::kDirect, 0}},
      {AddrMode::kDirectX, {Step::kDirectX, Step::kIndexedX}},
      {AddrMode::kDirectY, {Step::kDirectY, Step::kIndexedY}},
      {AddrMode::kAbsolute, {Step::kAbsolute, 0}},
      {AddrMode::kAbsoluteX, {Step::kAbsoluteX, Step::kIndexedX}},
      {AddrMode::kAbsoluteY, {Step::kAbsoluteY, Step::kIndexedY}},
      {AddrMode::kLong, {Step::kLong, 0}},
      {AddrMode::kLongX, {Step::kLongX, Step::kIndexedX}},
  };
  const InstructionForm& form = instruction.form;
  Step step{.offset = static_cast<uint8_t>(instruction.offset - loop.front().offset),
            .opcode = instruction.opcode,
            .length = static_cast<uint8_t>(form.length),
            .cycles = static_cast<uint8_t>(form.cycles),
            .kind = Step::kNoMemory};
  if (&instruction == &loop.back()) {
    step.flags = Step::kClosingBranch;
    // A pass that goes round takes its closing branch, which costs a conditional one a cycle more:
    // 2 become 3.
    step.cycles += form.conditional();
  }
  if (form.memory_access() == DataAccess::kNone) return step;
  step.data_bytes = static_cast<uint8_t>(form.width);
  step.operand = static_cast<int32_t>(instruction.operand);
  // A mode missing from the table leaves kNoMemory beside the data_bytes just set, which CostSteps
  // takes for an unknown address. The assignment replaces the flags, so the cycle flags have to be
  // added after it.
  if (const auto row = kKindAndIndex.find(form.mode); row != kKindAndIndex.end())
    std::tie(step.kind, step.flags) = row->second;
  if (form.direct_page_cycle) step.flags |= Step::kDirectPageCycle;
  if (form.page_cross_cycle) step.flags |= Step::kPageCrossCycle;
  return step;
}

// A short loop with one path and no writes has a known cost: its steps are its instructions.
std::optional<std::vector<IdleLoopStep>> CostSteps(const Loop& loop) {
  if (loop.size() > kMaxCostSteps) return std::nullopt;
  std::vector<IdleLoopStep> steps;
  for (const Instruction& instruction : loop) {
    const IdleLoopStep& step = steps.emplace_back(StepOf(loop, instruction));
    const bool unknown_address = step.data_bytes != 0 && step.kind == IdleLoopStep::kNoMemory;
    const bool changes_widths = instruction.Next().mode != instruction.at.mode;
    // A conditional branch out of the loop is allowed: a pass that goes round has not taken it, so
    // its plain cycles hold. A skip inside the loop would give passes different costs.
    if (Writes(instruction) || SkipsWithin(loop, instruction) || unknown_address || changes_widths)
      return std::nullopt;
  }
  return steps;
}

// Any other is timed by the interpreter, which watches what it writes.
std::vector<IdleLoopStep> WatchSteps(const Loop& loop) {
  std::vector<IdleLoopStep> steps;
  for (const Instruction& instruction : loop) {
    if (!Writes(instruction)) continue;
    IdleLoopStep& step = steps.emplace_back(StepOf(loop, instruction));
    // The interpreter measures these loops, so the cost is cleared and kWatch replaces the flags.
    // A loop without writes ends up with an empty list.
    step.cycles = 0;
    step.flags = IdleLoopStep::kWatch;
  }
  return steps;
}

bool OnlyLooks(const Instruction& instruction) {
  using enum Mnemonic;
  using enum AddrMode;
  constexpr Mnemonic kLooks[] = {kLda, kLdx, kLdy, kCmp, kCpx, kCpy, kBit, kAnd, kNop};
  constexpr AddrMode kFixed[] = {kImplied, kImmediateM, kImmediateX, kDirect, kAbsolute, kLong};
  const InstructionForm& form = instruction.form;
  // A flag is often shifted into the carry.
  if ((form.mnemonic == kLsr || form.mnemonic == kAsl) && form.mode == kAccumulator) return true;
  // PlainlyBusy tests the I/O range for absolute operands alone, so long addresses are tested
  // here.
  if (form.mode == kLong &&
      bus_is_io(bank_of(instruction.operand), offset_of(instruction.operand)) &&
      !PollsRegister(instruction))
    return false;
  // Conditional branches pass at once. An unconditional one is not among kLooks, so a loop closed
  // by BRA or JMP fails.
  return form.conditional() || (std::ranges::count(kLooks, form.mnemonic) &&
                                std::ranges::count(kFixed, form.mode) && !PlainlyBusy(instruction));
}

}  // namespace

bool ClosesPollingLoop(const Image& image, const Instruction& branch) {
  const std::optional<Loop> loop = LoopClosedBy(image, branch);
  return loop && std::ranges::all_of(*loop, OnlyLooks) && CostSteps(*loop);
}

IdleLoops FindIdleLoops(const Program& program) {
  // Keyed by image offset, widths and length, so that a loop found through several routines is
  // kept once.
  std::map<std::tuple<uint32_t, uint8_t, uint32_t>, Loop> loops;  // In the table's order.
  for (const auto& [entry, routine] : program.routines) {
    for (const auto& [at, block] : routine.blocks) {
      const std::optional<Loop> loop = LoopClosedBy(program.image, block.instruction);
      if (!loop || std::ranges::any_of(*loop, PlainlyBusy)) continue;
      // A wait on a register is skipped only by the cost of its passes.
      if (std::ranges::any_of(*loop, PollsRegister) &&
          !(std::ranges::all_of(*loop, OnlyLooks) && CostSteps(*loop)))
        continue;
      if (std::ranges::all_of(*loop, [&](const auto& step) { return CanBeIdle(*loop, step); }))
        loops.try_emplace({loop->front().offset, at.mode, LengthOf(*loop)}, *loop);
    }
  }

  IdleLoops table;
  for (const auto& [key, loop] : loops) {
    const auto [offset, mode, length] = key;
    const std::vector<IdleLoopStep> steps = CostSteps(loop).value_or(WatchSteps(loop));
    // The index of the first step is the list's size before this loop's steps are appended, so the
    // entry has to be made first. For LDA $10 and a BEQ back to it, the hash covers 4 bytes and
    // the 2 steps lie at offsets 0 and 2.
    table.entries.push_back({offset, Fnv1a32(program.image.bytes().subspan(offset, length)),
                             static_cast<uint32_t>(table.steps.size()), mode,
                             static_cast<uint8_t>(length), static_cast<uint8_t>(steps.size())});
    table.steps.insert(table.steps.end(), steps.begin(), steps.end());
  }
  return table;
}
