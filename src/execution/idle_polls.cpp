#include "execution/idle_polls.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apu/apu.h"
#include "execution/opcodes.h"
#include "machine/apu_ports.h"
#include "machine/beam.h"
#include "machine/beam_timing.h"
#include "machine/bus.h"
#include "machine/host_services.h"
#include "machine/registers.h"

namespace {

using enum Mnemonic;

// The flag of RDNMI and TIMEUP.
constexpr uint8_t kFlag = 0x80;

// How far past the end of its instruction a read may be taken to happen: the sampling delay and a
// refresh within the instruction.
constexpr uint64_t kReadSlack = 2 + kRefreshClocks;

constexpr size_t kMostReads = 16;
constexpr uint64_t kFewestPasses = 8;

struct Poll {
  IdlePollRead read;
  uint8_t deciding;  // The bits of the byte that decide anything.
  bool watched_known;
  uint8_t watched;  // What the watched pass read, where it was noted.
};

// What the last fast-forward relied on, for verify mode.
struct Reliance {
  std::array<Poll, kMostReads> polls;
  size_t count = 0;
} g_reliance;

// Which bits of a register or flag can still matter, going backwards through a pass. At its end
// everything does: the next pass, or an interrupt, starts from all of it.
struct Liveness {
  uint16_t a = 0xFFFF, x = 0xFFFF, y = 0xFFFF;
  bool n = true, v = true, z = true, c = true;
};

uint16_t ImmediateOf(const IdleStep& seen, bool wide) {
  const uint32_t pc24 = seen.pc24;
  const auto byte = [&](int offset) {
    const uint32_t at = advance_in_bank(pc24, offset);
    return cpu_peek8(bank_of(at), offset_of(at));
  };
  return static_cast<uint16_t>(byte(1) | (wide ? byte(2) << 8 : 0));
}

// For each step, the bits of the value that it reads which decide what the pass leaves behind.
// Nothing for an instruction of which that is not known here: the loops listed as polls only load,
// compare, test, shift the accumulator and branch.
std::optional<std::array<uint16_t, 64>> DecidingBits(std::span<const IdleLoopStep> steps,
                                                     std::span<const IdleStep> pass) {
  std::array<uint16_t, 64> deciding{};
  Liveness live;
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
    case Reg::kHvbJoy: return snes_readReg(g_snes, Reg::kHvbJoy) & DrivenBits(offset);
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

// The first clock after `from`, where the instruction of the watched read began, at which the same
// read in a later pass may see something new. Also notes the watched value.
uint64_t TurnOf(Poll& poll, uint64_t from, uint64_t until, uint64_t pass_clocks) {
  const uint16_t offset = offset_of(poll.read.address);
  const std::optional<uint8_t> watched = bridge_polled_value(poll.read.address);
  poll.watched_known = watched.has_value();
  poll.watched = watched.value_or(0);
  switch (offset) {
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
      const uint64_t reach = ReadsReachAtLeast(until, pass_clocks);
      return reach > g_cpu.master ? rtl_apu_run_to_next_port_write(reach) : 0;
    }
  }
}

}  // namespace

uint64_t idle_polls_steady_until(std::span<const IdleLoopStep> steps,
                                 std::span<const IdleStep> pass,
                                 std::span<const IdlePollRead> reads, uint64_t pass_start,
                                 uint64_t until, uint64_t* retry_at) {
  g_reliance.count = 0;
  *retry_at = 0;
  if (reads.size() > kMostReads || steps.size() != pass.size()) return 0;
  const std::optional<std::array<uint16_t, 64>> deciding = DecidingBits(steps, pass);
  if (!deciding) return 0;

  std::array<uint64_t, 65> starts{};
  for (size_t i = 0; i < pass.size(); ++i) starts[i + 1] = starts[i] + pass[i].cost.clocks;
  uint64_t steady = until;
  for (const IdlePollRead& read : reads) {
    Poll& poll = g_reliance.polls[g_reliance.count++];
    poll = {read, static_cast<uint8_t>((*deciding)[read.step] >> 8 * read.byte)};
    // The byte is read somewhere within its instruction, and sampled a little after.
    const uint64_t first = pass_start + starts[read.step];
    const uint64_t last = first + pass[read.step].cost.clocks + kReadSlack;
    const uint64_t turn = TurnOf(poll, first, steady, starts[pass.size()]);
    // A later pass begins this much later than the watched one, so its read ends this much later.
    const uint64_t lag = last - pass_start;
    // Skipping a few passes costs more than running them.
    if (turn <= g_cpu.master + lag + kFewestPasses * starts[pass.size()]) {
      *retry_at = turn;  // Nothing is worth skipping before the change that is so near.
      return 0;
    }
    steady = std::min(steady, turn - lag);
  }
  return steady;
}

void idle_polls_verify() {
  for (const Poll& poll : std::span(g_reliance.polls).first(g_reliance.count)) {
    const uint16_t offset = offset_of(poll.read.address);
    const bool flag = offset == Reg::kRdNmi || offset == Reg::kTimeUp;
    if (!flag && (!poll.watched_known || !poll.deciding)) continue;
    const uint8_t now = ReadsNow(poll, true), watched = flag ? 0 : poll.watched;
    const uint8_t bits = flag ? kFlag : poll.deciding & DrivenBits(offset);
    if (((now ^ watched) & bits) == 0) continue;
    std::fprintf(stderr,
                 "[timing_horizon] VERIFY MISMATCH idle poll of $%06X at frame %d: watched %02X, "
                 "reads %02X (bits %02X, master %" PRIu64 " h=%u v=%u)\n",
                 poll.read.address, snes_frame_counter, watched, now, bits, g_cpu.master,
                 g_snes->hpos, g_snes->vpos);
    std::abort();
  }
}
