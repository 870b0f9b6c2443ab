#include "execution/idle/idle_polls.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apu/apu.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/apu_ports.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/console/host_services.h"

namespace {

using enum Mnemonic;

// The flag of RDNMI and TIMEUP.
constexpr uint8_t kFlag = 0x80;

// How far past the end of its instruction a read may be taken to happen: the sampling delay and a
// refresh within the instruction.
constexpr uint64_t kReadSlack = 2 + kRefreshClocks;

constexpr size_t kMostReads = kIdleMostPollReads;
constexpr size_t kMostSteps = 64;

struct Poll {
  IdlePollRead read;
  uint8_t deciding;  // The bits of the byte that decide anything.
  bool watched_known;
  uint8_t watched;  // What the watched pass read, where it was noted.
  uint64_t lag;     // From the start of a pass to the latest clock at which it reads the byte.
};

// What the last fast-forward relied on, for verify mode.
struct Reliance {
  std::array<Poll, kMostReads> polls;
  size_t count = 0;
  // For a wait on the vertical counter: the first line on which a pass goes otherwise, and where in
  // a pass the counters are latched.
  bool counter = false;
  uint32_t turning_line = 0;
  uint64_t latch_offset = 0, pass_clocks = 0;
} g_reliance;

// Which bits of a register or flag can still matter, going backwards through a pass. At its end
// everything does: the next pass, or an interrupt, starts from all of it.
struct Liveness {
  uint16_t a = 0xFFFF, x = 0xFFFF, y = 0xFFFF;
  bool n = true, v = true, z = true, c = true;
  bool operator==(const Liveness&) const = default;
};

uint16_t ImmediateOf(const IdleStep& seen, bool wide) {
  const uint32_t pc24 = seen.pc24;
  const auto byte = [&](int offset) {
    const uint32_t at = advance_in_bank(pc24, offset);
    return cpu_peek8(bank_of(at), offset_of(at));
  };
  return static_cast<uint16_t>(byte(1) | (wide ? byte(2) << 8 : 0));
}

// For each step, the bits of the value that it reads which decide what the pass leaves behind, of
// that which is live at its end; `live` then holds what is live at its start. Nothing for an
// instruction of which that is not known here: the loops listed as polls only load, compare, test,
// shift the accumulator and branch.
std::optional<std::array<uint16_t, 64>> WalkBack(std::span<const IdleLoopStep> steps,
                                                 std::span<const IdleStep> pass, Liveness& live) {
  std::array<uint16_t, 64> deciding{};
  for (size_t i = steps.size(); i-- > 0;) {
    const auto [op, mode, cycles] = kOpcodes[steps[i].opcode];
    const bool on_index = op == kLdx || op == kLdy || op == kCpx || op == kCpy;
    const uint16_t width = (on_index ? g_cpu.x : g_cpu.m) ? 0xFF : 0xFFFF;
    const uint16_t top = width == 0xFF ? 0x80 : 0x8000;
    const bool immediate = mode == AddrMode::kImmediateM || mode == AddrMode::kImmediateX;
    const uint16_t operand = immediate ? ImmediateOf(pass[i], width == 0xFFFF) : width;
    uint16_t& reg = op == kLdx || op == kCpx ? live.x : op == kLdy || op == kCpy ? live.y : live.a;
    const uint16_t by_flags = (live.n ? top : 0) | (live.z ? width : 0);
    uint16_t& data = deciding[i];
    switch (op) {
      case kBpl:
      case kBmi: live.n = true; break;
      case kBvc:
      case kBvs: live.v = true; break;
      case kBeq:
      case kBne: live.z = true; break;
      case kBcc:
      case kBcs: live.c = true; break;
      case kBra:
      case kNop: break;
      case kLda:
      case kLdx:
      case kLdy:
        data = (reg & width) | by_flags;
        // A keeps its high byte under an 8-bit accumulator; X and Y lose theirs.
        reg = op == kLda ? reg & ~width : 0;
        live.n = live.z = false;
        break;
      case kAnd: {
        const uint16_t needed = (live.a & width) | by_flags;
        data = needed & operand;
        live.a = (live.a & ~width) | (needed & operand);
        live.n = live.z = false;
        break;
      }
      case kBit:
        if (!immediate) data = (live.n ? top : 0) | (live.v ? top >> 1 : 0) | (live.z ? width : 0);
        if (live.z) live.a |= operand;
        live.z = false;
        if (!immediate) live.n = live.v = false;
        break;
      case kLsr:
      case kAsl: {
        if (mode != AddrMode::kAccumulator) return std::nullopt;
        // LSR shifts bit 0 into the carry and clears N; ASL shifts the top bit into the carry.
        const bool right = op == kLsr;
        const uint16_t after =
            (live.a & width) | (live.z ? width : 0) | (!right && live.n ? top : 0);
        const uint16_t before = right ? (after << 1 | (live.c ? 1 : 0)) & width
                                      : (after >> 1 | (live.c ? top : 0)) & width;
        live.a = (live.a & ~width) | before;
        live.n = live.z = live.c = false;
        break;
      }
      case kCmp:
      case kCpx:
      case kCpy:
        if (live.n || live.z || live.c) {
          data = width;
          reg |= width;
        }
        live.n = live.z = live.c = false;
        break;
      default: return std::nullopt;
    }
  }
  return deciding;
}

// A pass that is skipped hands on only to the next, which is the same, so what matters at its end
// is what matters at a pass's start; the walk is repeated from there until that settles. The pass
// that leaves the loop is run, never skipped, and so is every pass that an interrupt follows.
// Each round can only narrow the bits, so stopping short of settling errs on the safe side.
std::optional<std::array<uint16_t, 64>> WorkOutDecidingBits(std::span<const IdleLoopStep> steps,
                                                            std::span<const IdleStep> pass,
                                                            Liveness& live) {
  constexpr int kMostRounds = 4;
  std::optional<std::array<uint16_t, 64>> deciding;
  Liveness end;
  for (int round = 0; round < kMostRounds; ++round) {
    live = end;
    if (!(deciding = WalkBack(steps, pass, live))) return std::nullopt;
    if (live == end) break;
    end = live;
  }
  live = end;
  return deciding;
}

// Those of the loop looked at last: they follow from its steps, its immediates in the image (which
// the caller has found as listed) and the widths, and the same wait is looked at over and over.
struct KnownBits {
  const IdleLoopStep* steps = nullptr;
  size_t count = 0;
  uint32_t head = 0;
  uint8_t m = 0, x = 0;
  std::optional<std::array<uint16_t, 64>> deciding;
  Liveness live;
} g_known_bits;

std::optional<std::array<uint16_t, 64>> DecidingBits(std::span<const IdleLoopStep> steps,
                                                     std::span<const IdleStep> pass,
                                                     Liveness& live) {
  KnownBits& known = g_known_bits;
  const uint32_t head = pass.empty() ? 0 : pass.front().pc24;
  if (known.steps != steps.data() || known.count != steps.size() || known.head != head ||
      known.m != g_cpu.m || known.x != g_cpu.x) {
    known = {steps.data(), steps.size(), head, g_cpu.m, g_cpu.x, {}, {}};
    known.deciding = WorkOutDecidingBits(steps, pass, known.live);
  }
  live = known.live;
  return known.deciding;
}

// An APU port drives all of its bits.
uint8_t DrivenBits(uint16_t offset) {
  return offset == Reg::kHvbJoy ? snes_reg_driven_bits(offset) : 0xFF;
}

// What a read of the register would see now, without what reading it does, in the bits that it
// drives: HVBJOY leaves the others to the open bus, which holds the instruction's last byte. An APU
// port as the APU last left it, or with `synced` as a read now would find it.
uint8_t ReadsNow(const Poll& poll, bool synced = false) {
  const uint16_t offset = offset_of(poll.read.address);
  switch (offset) {
    case Reg::kRdNmi: return g_snes->nmi_flag || g_snes->nmi_delivering ? kFlag : 0;
    case Reg::kTimeUp: return g_snes->irq_flag ? kFlag : 0;
    case Reg::kHvbJoy:
    case Reg::kRdIo: return snes_readReg(g_snes, offset) & DrivenBits(offset);
    default: {
      const ApuLockGuard lock;
      if (synced) rtl_sync_apu_to_cpu_locked();
      return g_snes->apu->out_ports[offset & 3];
    }
  }
}

// The APU is run ahead only as far as the reads of the passes that the interpreter runs before the
// slice ends, or the IRQ is taken, will take it in any case; so where a slice ends it stands where
// it would have stood. That is more than the last few passes before `until`.
uint64_t ReadsReachAtLeast(uint64_t until, uint64_t pass_clocks) {
  const uint64_t stop = std::min(until, g_bridge.deadlines.master);
  const uint64_t last_passes = 3 * (pass_clocks + kRefreshClocks) + kReadSlack;
  return stop > last_passes ? stop - last_passes : 0;
}

// --- The latched vertical counter

uint16_t OffsetOf(const IdlePollRead& read) { return offset_of(read.address); }

struct Registers {
  uint16_t a, x, y;
  bool n, v, z, c;
};

Registers RegistersNow() {
  return {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.n != 0, g_cpu.v != 0, g_cpu.z != 0, g_cpu.c != 0};
}

// Whether two states differ in what the next pass reads.
bool DifferIn(const Registers& one, const Registers& other, const Liveness& live) {
  return ((one.a ^ other.a) & live.a) || ((one.x ^ other.x) & live.x) ||
         ((one.y ^ other.y) & live.y) || (live.n && one.n != other.n) ||
         (live.v && one.v != other.v) || (live.z && one.z != other.z) ||
         (live.c && one.c != other.c);
}

// A pass over the values that its steps read, as the ones that DecidingBits() knows do it. Nothing
// when its closing branch would leave the loop.
std::optional<Registers> RunPass(std::span<const IdleLoopStep> steps,
                                 std::span<const IdleStep> pass, std::span<const uint16_t> values,
                                 Registers r) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto [op, mode, cycles] = kOpcodes[steps[i].opcode];
    const bool on_index = op == kLdx || op == kLdy || op == kCpx || op == kCpy;
    const uint16_t width = (on_index ? g_cpu.x : g_cpu.m) ? 0xFF : 0xFFFF;
    const uint16_t top = width == 0xFF ? 0x80 : 0x8000;
    const bool immediate = mode == AddrMode::kImmediateM || mode == AddrMode::kImmediateX;
    const uint16_t operand =
        (immediate ? ImmediateOf(pass[i], width == 0xFFFF) : values[i]) & width;
    uint16_t& reg = op == kLdx || op == kCpx ? r.x : op == kLdy || op == kCpy ? r.y : r.a;
    const auto set_nz = [&](uint16_t result) {
      r.n = (result & top) != 0;
      r.z = (result & width) == 0;
    };
    bool taken = true;
    switch (op) {
      case kBpl: taken = !r.n; break;
      case kBmi: taken = r.n; break;
      case kBvc: taken = !r.v; break;
      case kBvs: taken = r.v; break;
      case kBne: taken = !r.z; break;
      case kBeq: taken = r.z; break;
      case kBcc: taken = !r.c; break;
      case kBcs: taken = r.c; break;
      case kBra:
      case kNop: break;
      case kLda:
      case kLdx:
      case kLdy:
        reg = static_cast<uint16_t>((op == kLda ? reg & ~width : 0) | operand);
        set_nz(operand);
        break;
      case kAnd:
        r.a = static_cast<uint16_t>((r.a & ~width) | (r.a & operand));
        set_nz(r.a);
        break;
      case kBit:
        if (!immediate) {
          r.n = (operand & top) != 0;
          r.v = (operand & top >> 1) != 0;
        }
        r.z = (r.a & operand & width) == 0;
        break;
      case kLsr:
      case kAsl: {
        const uint16_t value = r.a & width;
        r.c = (value & (op == kLsr ? 1 : top)) != 0;
        const uint16_t result = (op == kLsr ? value >> 1 : value << 1) & width;
        r.a = static_cast<uint16_t>((r.a & ~width) | result);
        set_nz(result);
        break;
      }
      case kCmp:
      case kCpx:
      case kCpy:
        r.c = (reg & width) >= operand;
        set_nz(static_cast<uint16_t>((reg & width) - operand));
        break;
      default: return std::nullopt;
    }
    if (!taken) return std::nullopt;
  }
  return r;
}

// How the pass reads the vertical counter: each of its reads of it after the latch, in the byte
// order that STAT78 sets back first.
struct CounterReads {
  size_t latch_step = 0;
  std::array<int8_t, kMostReads> high{};  // For each read: 1 the high byte, 0 the low, -1 neither.
  std::array<uint8_t, kMostReads> watched{};  // What each read saw in the watched pass.
};

// Nothing when the pass reads the counter in a way not followed here: before it latches it, before
// STAT78 has set the byte order, or with a latch between two reads. Only the closing branch may
// branch, only the registers may be read besides, and what each read saw must be known.
std::optional<CounterReads> CounterReadsOf(std::span<const IdleLoopStep> steps,
                                           std::span<const IdlePollRead> reads) {
  CounterReads counter;
  bool latched = false, ordered = false, high = false, read = false;
  for (size_t i = 0; i < reads.size(); ++i) {
    counter.high[i] = -1;
    const std::optional<uint8_t> watched = bridge_polled_value(reads[i].address);
    if (!watched) return std::nullopt;
    counter.watched[i] = *watched;
    switch (OffsetOf(reads[i])) {
      case Reg::kSlhv:
        if (read) return std::nullopt;
        counter.latch_step = reads[i].step;
        latched = true;
        break;
      case Reg::kStat78:
        ordered = true;
        high = false;
        break;
      case Reg::kOpVct:
        if (!latched || !ordered) return std::nullopt;
        counter.high[i] = high;
        high = !high;
        read = true;
        break;
      default: break;
    }
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool read = steps[i].kind != IdleLoopStep::kNoMemory;
    const bool polled =
        std::ranges::count(reads, i, [](const IdlePollRead& each) { return size_t{each.step}; });
    const bool branches = kOpcodes[steps[i].opcode].mode == AddrMode::kRelative;
    if ((read && !polled) || (branches && i + 1 != steps.size())) return std::nullopt;
  }
  return counter;
}

// What each step reads with the counter latched on `line`; the other registers read as watched. The
// high byte has the counter's top bit below what the last of these reads left on the bus.
std::array<uint16_t, 64> ValuesOn(uint32_t line, std::span<const IdlePollRead> reads,
                                  const CounterReads& counter) {
  std::array<uint16_t, 64> values{};
  uint8_t bus = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    uint8_t byte = counter.watched[i];
    if (counter.high[i] == 0) byte = static_cast<uint8_t>(line);
    if (counter.high[i] == 1) byte = static_cast<uint8_t>((bus & 0xFE) | (line >> 8 & 1));
    if (OffsetOf(reads[i]) == Reg::kOpVct || OffsetOf(reads[i]) == Reg::kStat78) bus = byte;
    values[reads[i].step] |= static_cast<uint16_t>(byte << 8 * reads[i].byte);
  }
  return values;
}

// Whether a pass from `now` with the counter latched on `line` would go round as the watched one
// did and leave what the next pass reads as it found it.
bool GoesRoundOn(uint32_t line, std::span<const IdleLoopStep> steps, std::span<const IdleStep> pass,
                 std::span<const IdlePollRead> reads, const CounterReads& counter,
                 const Liveness& live, const Registers& now) {
  const std::optional<Registers> after = RunPass(steps, pass, ValuesOn(line, reads, counter), now);
  return after && !DifferIn(*after, now, live);
}

// The first clock at which a later pass may latch a line on which it goes otherwise; `until` when
// none does before it, and 0 when the watched pass latched the counters as a line began.
uint64_t CounterTurn(std::span<const IdleLoopStep> steps, std::span<const IdleStep> pass,
                     std::span<const IdlePollRead> reads, const CounterReads& counter,
                     const Liveness& live, uint64_t latch_start, uint64_t latch_end,
                     uint64_t until) {
  constexpr int kMostLines = 2 * kFieldLines;
  BeamPosition at = snes_beam_at_clock(g_snes, latch_start);
  uint64_t line_start = latch_start - at.h;
  if (latch_end >= line_start + at.line_clocks()) return 0;
  const Registers now = RegistersNow();
  // The model must find the watched pass as it ran.
  if (!GoesRoundOn(at.v, steps, pass, reads, counter, live, now)) return 0;
  for (int lines = 0; lines < kMostLines; ++lines) {
    line_start += at.line_clocks();
    if (line_start >= until) return until;
    at = snes_beam_at_clock(g_snes, line_start);
    if (!GoesRoundOn(at.v, steps, pass, reads, counter, live, now)) {
      g_reliance.counter = true;
      g_reliance.turning_line = at.v;
      return line_start;
    }
  }
  return line_start;
}

// The first clock after `from`, where the instruction of the watched read began, at which the same
// read in a later pass may see something new. Also notes the watched value.
uint64_t TurnOf(Poll& poll, uint64_t from, uint64_t until, uint64_t pass_clocks,
                uint64_t counter_turn) {
  const uint16_t offset = offset_of(poll.read.address);
  const std::optional<uint8_t> watched = bridge_polled_value(poll.read.address);
  poll.watched_known = watched.has_value();
  poll.watched = watched.value_or(0);
  switch (offset) {
    case Reg::kSlhv:
    case Reg::kStat78:
      // Read for what reading them does; what they return is not waited on.
      return poll.deciding ? 0 : until;
    case Reg::kOpVct: return counter_turn;
    case Reg::kRdNmi:
      // Reading the flag clears it, so it must stay clear until vertical blank sets it.
      if (ReadsNow(poll)) return 0;
      return snes_status_turns_after(g_snes, Reg::kRdNmi, from, kFlag);
    case Reg::kTimeUp:
      // The IRQ ends the fast-forward before it fires.
      return ReadsNow(poll) ? 0 : until;
    default: {
      if (!poll.deciding) return until;
      // What has changed since the watched pass read it, the next pass reads changed.
      if (!watched || ((ReadsNow(poll) ^ *watched) & poll.deciding & DrivenBits(offset))) return 0;
      if (offset == Reg::kHvbJoy)
        return snes_status_turns_after(g_snes, offset, from, poll.deciding);
      // Only a write to WRIO changes RDIO, and a pass that is skipped writes nothing.
      if (idle_poll_reads_steady(offset)) return until;
      const uint64_t reach = ReadsReachAtLeast(until, pass_clocks);
      return reach > g_cpu.master ? rtl_apu_run_to_next_port_write(reach) : 0;
    }
  }
}

// From the start of the watched pass to the clock at which it read an APU port, where that is known
// and falls within the read's instruction; that pass took its listed clocks, so no refresh came
// between. Nothing otherwise.
std::optional<uint64_t> WatchedReadLag(const IdlePollRead& read, uint64_t pass_start,
                                       uint64_t first, uint64_t last) {
  const uint16_t offset = offset_of(read.address);
  if (!idle_poll_is_apu_port(offset)) return std::nullopt;
  const uint64_t clock = rtl_apu_port_read_clock(offset);
  if (clock < first || clock + kRefreshClocks > last) return std::nullopt;
  return clock - pass_start;
}

// What idle_polls_steady_until() and idle_polls_ports_steady_until() say. With `exact`, a read of a
// port whose clock in the watched pass is known lags by just that much, unless `lags` are given;
// `lags` then says what each read's was.
uint64_t SteadyUntil(std::span<const IdleLoopStep> steps, std::span<const IdleStep> pass,
                     std::span<const IdlePollRead> reads, uint64_t pass_start, uint64_t until,
                     uint64_t fewest_passes, bool exact, uint64_t* retry_at, IdleReadLags* lags,
                     bool given) {
  // Only a look that gets through every read says whether they were all known.
  if (!given) lags->exact = false;
  bool all_exact = exact;
  g_reliance.count = 0;
  g_reliance.counter = false;
  *retry_at = 0;
  if (reads.size() > kMostReads || steps.size() != pass.size()) return 0;
  Liveness live;
  const std::optional<std::array<uint16_t, 64>> deciding = DecidingBits(steps, pass, live);
  if (!deciding) return 0;

  // Where each step begins within the pass; only as many as there are steps are filled.
  std::array<uint64_t, 65> starts;
  starts[0] = 0;
  for (size_t i = 0; i < pass.size(); ++i) starts[i + 1] = starts[i] + pass[i].cost.clocks;
  uint64_t counter_turn = until;
  if (std::ranges::count(reads, Reg::kOpVct, OffsetOf) > 0) {
    const std::optional<CounterReads> counter = CounterReadsOf(steps, reads);
    if (!counter) return 0;
    const uint64_t latch = pass_start + starts[counter->latch_step];
    counter_turn = CounterTurn(steps, pass, reads, *counter, live, latch,
                               latch + pass[counter->latch_step].cost.clocks + kReadSlack, until);
    g_reliance.latch_offset = starts[counter->latch_step];
    g_reliance.pass_clocks = starts[pass.size()];
  }
  uint64_t steady = until;
  for (const IdlePollRead& read : reads) {
    Poll& poll = g_reliance.polls[g_reliance.count++];
    poll = {read, static_cast<uint8_t>((*deciding)[read.step] >> 8 * read.byte)};
    // The byte is read somewhere within its instruction, and sampled a little after.
    const uint64_t first = pass_start + starts[read.step];
    const uint64_t last = first + pass[read.step].cost.clocks + kReadSlack;
    const uint64_t turn = TurnOf(poll, first, steady, starts[pass.size()], counter_turn);
    // A later pass begins this much later than the watched one, so its read ends this much later.
    uint64_t& lag = lags->lag[g_reliance.count - 1];
    if (!given) {
      const std::optional<uint64_t> watched =
          exact ? WatchedReadLag(read, pass_start, first, last) : std::nullopt;
      all_exact = all_exact && watched;
      lag = watched.value_or(last - pass_start);
    }
    poll.lag = lag;
    if (turn <= g_cpu.master + lag + fewest_passes * starts[pass.size()]) {
      *retry_at = turn;  // Nothing is worth skipping before the change that is so near.
      return 0;
    }
    steady = std::min(steady, turn - lag);
  }
  if (!given) lags->exact = all_exact;
  return steady;
}

}  // namespace

uint64_t IdleReadLags::Latest(size_t reads) const {
  return *std::max_element(lag.begin(), lag.begin() + std::min(reads, lag.size()));
}

uint64_t idle_polls_steady_until(std::span<const IdleLoopStep> steps,
                                 std::span<const IdleStep> pass,
                                 std::span<const IdlePollRead> reads, uint64_t pass_start,
                                 uint64_t until, uint64_t fewest_passes, uint64_t* retry_at) {
  IdleReadLags lags;
  return SteadyUntil(steps, pass, reads, pass_start, until, fewest_passes, false, retry_at, &lags,
                     false);
}

uint64_t idle_polls_ports_steady_until(std::span<const IdleLoopStep> steps,
                                       std::span<const IdleStep> pass,
                                       std::span<const IdlePollRead> reads, uint64_t pass_start,
                                       uint64_t until, uint64_t* retry_at, IdleReadLags* lags,
                                       bool given) {
  return SteadyUntil(steps, pass, reads, pass_start, until, 0, true, retry_at, lags, given);
}

bool idle_polls_pass_is_straight(std::span<const IdleLoopStep> steps,
                                 std::span<const IdlePollRead> reads) {
  if (steps.empty() || steps.size() > kMostSteps || reads.size() > kMostReads) return false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool reads_memory = steps[i].kind != IdleLoopStep::kNoMemory;
    const bool polled =
        std::ranges::count(reads, i, [](const IdlePollRead& each) { return size_t{each.step}; });
    const bool branches = kOpcodes[steps[i].opcode].mode == AddrMode::kRelative;
    if ((reads_memory && !polled) || branches != (i + 1 == steps.size())) return false;
  }
  return true;
}

bool idle_polls_pass_goes_round(std::span<const IdleLoopStep> steps, std::span<const IdleStep> pass,
                                std::span<const IdlePollRead> reads) {
  std::array<uint16_t, kMostSteps> values;
  std::fill_n(values.begin(), steps.size(), uint16_t{0});
  for (const IdlePollRead& read : reads) {
    const std::optional<uint8_t> seen = bridge_polled_value(read.address);
    if (!seen) return false;
    values[read.step] |= static_cast<uint16_t>(*seen << 8 * read.byte);
  }
  const Registers now = RegistersNow();
  const std::optional<Registers> after =
      RunPass(steps, pass, std::span(values).first(steps.size()), now);
  return after && after->a == now.a && after->x == now.x && after->y == now.y &&
         after->n == now.n && after->v == now.v && after->z == now.z && after->c == now.c;
}

// The last pass that was charged latched a line before the one on which a pass goes otherwise. It
// began a pass before the clock, or later by a refresh that came in between.
void VerifyLatchedLine() {
  if (!g_reliance.counter) return;
  const uint64_t latched = g_cpu.master - g_reliance.pass_clocks + g_reliance.latch_offset;
  const uint32_t line = snes_beam_at_clock(g_snes, latched).v;
  if (line != g_reliance.turning_line) return;
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH idle poll of the vertical counter at frame %d: "
               "the last pass latched line %u, on which it goes otherwise (master %" PRIu64 ")\n",
               snes_frame_counter, line, g_cpu.master);
  std::abort();
}

[[noreturn]] void ReportPollMismatch(const Poll& poll, uint8_t watched, uint8_t now, uint8_t bits) {
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH idle poll of $%06X at frame %d: watched %02X, "
               "reads %02X (bits %02X, master %" PRIu64 " h=%u v=%u)\n",
               poll.read.address, snes_frame_counter, watched, now, bits, g_cpu.master,
               g_snes->hpos, g_snes->vpos);
  std::abort();
}

void idle_polls_forget() { g_known_bits = {}; }

void idle_polls_verify() {
  VerifyLatchedLine();
  for (const Poll& poll : std::span(g_reliance.polls).first(g_reliance.count)) {
    const uint16_t offset = offset_of(poll.read.address);
    if (offset == Reg::kSlhv || offset == Reg::kOpVct || offset == Reg::kStat78) continue;
    const bool flag = offset == Reg::kRdNmi || offset == Reg::kTimeUp;
    if (!flag && (!poll.watched_known || !poll.deciding)) continue;
    const uint8_t now = ReadsNow(poll, true), watched = flag ? 0 : poll.watched;
    const uint8_t bits = flag ? kFlag : poll.deciding & DrivenBits(offset);
    if (((now ^ watched) & bits) != 0) ReportPollMismatch(poll, watched, now, bits);
  }
}

void idle_polls_verify_ports_of_pass(uint64_t pass_start) {
  for (const Poll& poll : std::span(g_reliance.polls).first(g_reliance.count)) {
    if (!poll.watched_known || !poll.deciding) continue;
    const ApuLockGuard lock;
    rtl_sync_apu_for_read_at_locked(pass_start + poll.lag);
    const uint8_t now = g_snes->apu->out_ports[poll.read.address & 3];
    if (((now ^ poll.watched) & poll.deciding) != 0)
      ReportPollMismatch(poll, poll.watched, now, poll.deciding);
  }
}
