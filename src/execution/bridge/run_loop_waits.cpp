// Loops in which the guest only waits, and what the run does instead of interpreting them.
//
// The addresses here are the game's own. Each shortcut first checks the bytes that it expects.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "execution/bridge/refresh.h"
#include "execution/bridge/run_loop.h"
#include "execution/coverage/execution_share.h"
#include "execution/interpreter/alu.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam.h"
#include "util/switches.h"

namespace {

using enum Mnemonic;

constexpr uint8_t kLdaDirect = opcode_of(kLda, AddrMode::kDirect);
constexpr uint8_t kLdaAbsolute = opcode_of(kLda, AddrMode::kAbsolute);
constexpr uint8_t kLdaLong = opcode_of(kLda, AddrMode::kLong);
constexpr uint8_t kBeqOpcode = opcode_of(kBeq, AddrMode::kRelative);
constexpr uint8_t kBneOpcode = opcode_of(kBne, AddrMode::kRelative);
constexpr uint8_t kBplOpcode = opcode_of(kBpl, AddrMode::kRelative);
constexpr uint8_t kBmiOpcode = opcode_of(kBmi, AddrMode::kRelative);

// LDA $D9 : BEQ back, until the IRQ of line 216 sets the byte.
constexpr uint32_t kWaitLoopLoad = 0xC084B2;
constexpr uint32_t kWaitLoopBranch = kWaitLoopLoad + 2;
constexpr uint32_t kWaitLoopExit = kWaitLoopBranch + 2;
constexpr uint8_t kWaitLoopFlag = 0xD9;
constexpr uint16_t kWaitLoopIrqLine = 216;

// Where the game reads HVBJOY until vertical blank begins or ends.
constexpr std::array<uint32_t, 22> kVblankPolls = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
    0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
    0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};
constexpr int kFirstSkippedFrame = 11;

// A spin is given this many steps to get out by itself.
constexpr int kQuiescentSteps = 64;
constexpr int kOldestPollSteps = 256;
constexpr uint32_t kLongestPollBytes = 64;
constexpr int kStepsBeforeFlagWait = 17;

uint8_t Peek(uint32_t pc24, int offset = 0) {
  return cpu_peek8(bank_of(pc24), offset_of(advance_in_bank(pc24, offset)));
}

bool BytesAre(uint32_t pc24, std::initializer_list<uint8_t> bytes) {
  int offset = 0;
  return std::ranges::all_of(bytes, [&](uint8_t byte) { return Peek(pc24, offset++) == byte; });
}

bool SameUnmirrored(uint32_t a, uint32_t b) { return ((a ^ b) & (kMirrorBit - 1)) == 0; }

void ChargeEmulatedInstruction(uint32_t cycles) {
  g_cpu.cycles += cycles;
  g_execution_account.replayed_cycles += cycles;
  g_cpu.master += cycles * kIdleCycleClocks;
  snes_refresh_follow();
  snes_sync_master_clock(g_snes, g_cpu.master);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master);
  g_cpu.insn_master = g_cpu.master;
}

// How far a loop that costs `pass` clocks and ends in `branch` can be skipped, in whole passes.
uint64_t ClocksToVblankEdge(uint8_t branch, uint64_t pass) {
  const uint64_t position = g_cpu.master % kFieldClocks;
  const uint32_t line = g_snes->vpos, irq_line = g_snes->v_timer;
  const auto passes_within = [&](uint64_t end) {
    return end > position ? (end - position) / pass * pass : 0;
  };
  if (branch == kBplOpcode && line >= 1 && line <= kLastVisibleLine) {
    if (g_snes->v_irq_enabled && line < irq_line && irq_line < kVblankLine)
      return passes_within(irq_line * kLineClocks - 1);
    constexpr uint64_t kVblankStart = kVblankLine * kLineClocks;
    return passes_within(kVblankStart) > 0 ? passes_within(kVblankStart + pass - 1) : 0;
  }
  const bool irq_ahead = g_snes->v_irq_enabled && line <= irq_line && irq_line < kFieldLines;
  return branch == kBmiOpcode && line >= kVblankLine && !irq_ahead ? passes_within(kFieldClocks)
                                                                   : 0;
}

// LDA $4218 : BNE over : LDA $4219, then the BEQ at `pc24` back to them.
bool WaitsForJoypad(uint32_t pc24) {
  return Peek(pc24) == kBeqOpcode && g_cpu.z && static_cast<int8_t>(Peek(pc24, 1)) < 0 &&
         BytesAre(advance_in_bank(pc24, -8),
                  {kLdaAbsolute, 0x18, 0x42, kBneOpcode, 0x05, kLdaAbsolute, 0x19, 0x42});
}

}  // namespace

bool bridge_has_known_wait(uint32_t pc24) {
  return pc24 == kWaitLoopLoad || pc24 == kWaitLoopBranch ||
         std::ranges::count(kVblankPolls, pc24) > 0;
}

void RunLoop::MarkKnownWaits() {
  for (const uint32_t pc24 : kVblankPolls) g_watched_pcs[offset_of(pc24)] |= kWatchWait;
  for (const uint32_t pc24 : {kWaitLoopLoad, kWaitLoopBranch})
    g_watched_pcs[offset_of(pc24)] |= kWatchWait;
}

RunLoop::Next RunLoop::EmulateWaitLoop() {
  static const bool kOff = SwitchOn("KORVANE_NO_D9FF");
  if (kOff || (pc24() != kWaitLoopLoad && pc24() != kWaitLoopBranch)) return Next::kGoOn;
  if (g_cpu.D != 0 || !g_cpu.m || g_cpu.e) return Next::kGoOn;
  if (!g_snes->v_irq_enabled || g_snes->v_timer != kWaitLoopIrqLine) return Next::kGoOn;
  if (!BytesAre(kWaitLoopLoad, {kLdaDirect, kWaitLoopFlag, kBeqOpcode, 0xFC})) return Next::kGoOn;

  idle_watch_.Abandon();
  snes_timing_horizon_invalidate();
  while (pc24() != kWaitLoopExit) {
    if (g_snes->irq_flag) return Stop(ResumeSite::kD9Irq);
    if (bridge_deadline_passed()) return Stop(ResumeSite::kD9Deadline);
    if (pc24() == kWaitLoopLoad) {
      alu::StoreA(g_cpu.A, alu::Load(g_cpu, g_ram[kWaitLoopFlag]));
      JumpTo(kWaitLoopBranch);
      ChargeEmulatedInstruction(3);
    } else {
      JumpTo(g_cpu.z ? kWaitLoopLoad : kWaitLoopExit);
      ChargeEmulatedInstruction(2u + g_cpu.z);
    }
  }
  return Next::kStepOver;
}

// Moves the clock to the pass of the loop that will see the change. Only without a deadline, which
// it could overrun.
void RunLoop::SkipToVblankEdge() {
  static const bool kOff = SwitchOn("KORVANE_NO_VBLANK_FF");
  static const bool kLogged = SwitchOn("KORVANE_VFF_LOG");
  if (g_bridge.deadlines.master != 0 || std::ranges::count(kVblankPolls, pc24()) == 0) return;
  bridge_settle();
  if (kLogged)
    std::fprintf(stderr,
                 "[VFF] entry f=%d pc=%06X m=%" PRIu64 " intra=%" PRIu64
                 " v=%u h=%u beamML=%" PRIu64 " apu_pend=%" PRIu64 "\n",
                 snes_frame_counter, pc24(), g_cpu.master, g_cpu.master % kFieldClocks,
                 g_snes->vpos, g_snes->hpos, g_snes->beam_clock, g_bridge.apu_pending_master);
  if (kOff || snes_frame_counter < kFirstSkippedFrame || g_snes->h_irq_enabled) return;

  const bool long_form = BytesAre(pc24(), {kLdaLong, 0x12, 0x42});
  if (!long_form && !BytesAre(pc24(), {kLdaAbsolute, 0x12, 0x42})) return;
  const uint64_t skip = ClocksToVblankEdge(Peek(pc24(), long_form ? 4 : 3), long_form ? 48 : 42);
  if (skip == 0) return;
  if (kLogged)
    std::fprintf(stderr,
                 "[VFF] fire f=%d pc=%06X m=%" PRIu64 " v=%u h=%u d=%" PRIu64 " target=%" PRIu64
                 " skip=%" PRIu64 "\n",
                 snes_frame_counter, pc24(), g_cpu.master, g_snes->vpos, g_snes->hpos, skip,
                 g_cpu.master + skip, skip);
  bridge_apu_skip(skip);
  g_cpu.master += skip;
  snes_sync_master_clock_parked(g_snes, g_cpu.master);
  snes_refresh_exempt();
}

// Every loop has a backward transfer, so its head is the only place where a repeat is looked for.
RunLoop::Next RunLoop::LoopedBack(uint32_t from) {
  if (!Is(RunKind::kUntilQuiescent)) return Next::kStepOver;
  const LoopState state = LoopState::At(pc24());
  if (IsQuiescent(state)) return Stop(ResumeSite::kQuiescent);
  if (!idle_loop_may_start_at(pc24(), from)) return Next::kStepOver;

  const IdleSkip skip = idle_watch_.AtHead(state, step_cap_ - steps_);
  observed_ = always_observed_ || idle_watch_.watching();
  if (skip.passes == 0) return Next::kStepOver;
  steps_ += skip.steps_without_progress;
  progress_ = g_bridge.epochs.Progress();
  spin_ = {};
  return Next::kStepOver;
}

// Whether the CPU keeps coming back to one state without writing or polling, so that only an
// interrupt can move it on. One sighting is kept for a while, which also finds loops within loops.
inline bool RunLoop::IsQuiescent(const LoopState& state) {
  const BusEpochs& epochs = g_bridge.epochs;
  const bool undisturbed =
      spin_.write_epoch == epochs.write && spin_.read_epoch == epochs.continuous_read;
  const bool overdue = steps_ - spin_.step >= kQuiescentSteps;
  if (undisturbed && spin_.state == state) return ++spin_repeats_ >= 2 && overdue;
  if (!undisturbed || spin_.step == 0 || steps_ - spin_.step >= 2 * kQuiescentSteps) {
    spin_ = {state, epochs.write, epochs.continuous_read, steps_};
    spin_repeats_ = 0;
  }
  return false;
}

// In a run with a yield point, or a nested run within one.
bool RunLoop::WatchesPolls() const {
  return Is(RunKind::kYieldPoint) ||
         (Is(RunKind::kNested) && g_bridge.nesting.yield_point.pc24 != 0);
}

RunLoop::Next RunLoop::CheckPolls() {
  static const bool kOff = SwitchOn("KORVANE_NO_POLLGATE");
  if (kOff) return Next::kGoOn;

  if (bank_of(previous_pc24_) == g_cpu.PB && previous_pc24_ - pc24() - 1 < kLongestPollBytes) {
    const Sighting now{LoopState::At(pc24()), g_bridge.epochs.write, g_bridge.epochs.volatile_read,
                       steps_};
    const auto seen = std::span(polls_).first(std::min<size_t>(poll_count_, polls_.size()));
    const auto last =
        std::ranges::find(seen, pc24(), [](const Sighting& poll) { return poll.state.pc24; });
    if (last == seen.end()) {
      polls_[poll_count_++ % polls_.size()] = now;
    } else if (last->state == now.state && last->write_epoch == now.write_epoch &&
               last->read_epoch == now.read_epoch && steps_ - last->step <= kOldestPollSteps) {
      return YieldCooperatively(pc24(), ResumeSite::kStablePoll);
    } else {
      *last = now;
    }
  }
  if (!WaitsForJoypad(pc24())) return Next::kGoOn;
  const uint32_t loop = advance_in_bank(pc24(), 2 + static_cast<int8_t>(Peek(pc24(), 1)));
  return YieldCooperatively(loop, ResumeSite::kJoypadWait);
}

RunLoop::Next RunLoop::CheckYieldPoint() {
  const YieldPoint& point = g_bridge.nesting.yield_point;
  if (!SameUnmirrored(pc24(), point.pc24)) return Next::kGoOn;
  const uint8_t flag = cpu_peek8(0, point.flag_address);
  const bool wanted = flag == point.flag_value;
  if (Is(RunKind::kNested)) {
    if (!wanted) return Next::kGoOn;
    diagnostics_.HandsOff(pc24(), flag);
    return YieldCooperatively(pc24(), ResumeSite::kNestedHandoff);
  }
  if (wanted) return Stop(ResumeSite::kYieldFlag);

  // LDA flag : BNE back.
  const bool spins =
      BytesAre(pc24(), {kLdaAbsolute, static_cast<uint8_t>(point.flag_address),
                        static_cast<uint8_t>(point.flag_address >> 8), kBneOpcode, 0xFB});
  if (spins) {
    g_cpu.m = 1;
    g_cpu.DB = g_cpu.PB;
  }
  if (steps_ < kStepsBeforeFlagWait) return Next::kGoOn;
  diagnostics_.FlagNotYetSet(pc24(), flag, point.flag_value);
  return spins ? End() : Next::kGoOn;
}

// A nested run leaves the rest to the run below it.
RunLoop::Next RunLoop::YieldCooperatively(uint32_t pc24, ResumeSite site) {
  if (is_scheduler_run(run_.kind)) {
    bridge_set_resume(pc24, site);
  } else {
    bridge_arm_unwind(pc24, g_bridge.nesting.depth - 1, false, site);
  }
  return End();
}
