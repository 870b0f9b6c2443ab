#include "execution/idle/idle_replay.h"

#include <algorithm>

#include "execution/bridge/refresh.h"
#include "execution/coverage/execution_share.h"
#include "machine/beam/beam_timing.h"
#include "machine/dma/dma.h"

IdleFastForwardStats g_idle_ff_stats;

namespace {

// A transfer of up to four bytes from these B-bus registers on can reach the work-RAM port.
constexpr uint8_t kFirstWramPortReach = 0x7D, kLastWramPortRegister = 0x83;
constexpr uint64_t kLongestPassUnderHdma = 127;

// The last passes before the limit are left to the interpreter, so that it stops exactly.
struct Margins {
  uint64_t pass;   // More than a pass can take, refresh included.
  uint64_t stall;  // More than HDMA can add to that.
};

Margins MarginsOf(uint64_t pass_clocks, bool scanned) {
  if (!scanned) return {2 * pass_clocks + 2 * kRefreshClocks, 1024};
  constexpr uint64_t kStallPerLineTimes21 = 87040;
  const uint64_t pass =
      2 * (pass_clocks + kRefreshClocks * (pass_clocks / kShortLineClocks)) + 4 * kRefreshClocks;
  return {pass, (pass / kShortLineClocks + 2) * kStallPerLineTimes21 / 21};
}

class Replay {
 public:
  Replay(std::span<const IdleStep> pass, IdleLoopLimit limit) : pass_(pass), limit_(limit) {
    for (const IdleStep& step : pass) {
      cycles_ += step.cost.cycles;
      clocks_ += step.cost.clocks;
    }
    FindNextStall();
  }

  uint64_t cycles() const { return cycles_; }
  uint64_t clocks() const { return clocks_; }

  uint64_t Run(Margins margins, uint64_t budget) {
    uint64_t passes = 0;
    while (passes < budget && PassFits(margins)) {
      const uint64_t uneventful = std::min(UneventfulPasses(margins), budget - passes);
      if (uneventful > 0) {
        Charge(uneventful * cycles_, uneventful * clocks_);
      } else {
        for (const IdleStep& step : pass_) ReplayStep(step);
      }
      passes += std::max<uint64_t>(uneventful, 1);
    }
    return passes;
  }

  // Whole passes, each begun before `last_start` and ended, refresh included, before the limit. A
  // pass in which a refresh may come before the read `read_lag` into it reads that much later, and
  // so must begin that much earlier.
  uint64_t RunUpTo(uint64_t last_start, uint64_t read_lag, uint64_t* last_pass) {
    uint64_t passes = 0;
    while (g_cpu.master < last_start && g_cpu.master + clocks_ + kRefreshClocks < limit_.clock) {
      const uint64_t quiet = std::max<uint64_t>(QuietPassesUpTo(last_start), 1);
      if (quiet == 1 && g_snes_hz.refresh_bound <= g_cpu.master + read_lag + 1 &&
          g_cpu.master + kRefreshClocks >= last_start)
        break;
      *last_pass = g_cpu.master + (quiet - 1) * clocks_;
      Charge(quiet * cycles_, quiet * clocks_);
      passes += quiet;
    }
    return passes;
  }

 private:
  bool PassFits(Margins margins) const {
    const uint64_t end = g_cpu.master + margins.pass;
    return end + (next_stall_ < end + margins.stall ? margins.stall : 0) < limit_.clock;
  }

  // Those that end before the next stall need only a multiplication. Refresh points that follow
  // the beam cost the same whenever they are charged, so room is simply left for them.
  uint64_t UneventfulPasses(Margins margins) const {
    // Room for a stall is left only where one lies ahead, as PassFits() leaves it.
    const uint64_t reserve = margins.pass + (next_stall_ != kNever ? margins.stall : 0);
    if (g_bridge.batches_apu || limit_.clock <= reserve) return 0;
    const uint64_t end = std::min(next_stall_, limit_.clock - reserve);
    if (end <= g_cpu.master + 1) return 0;
    if (end <= g_snes_hz.refresh_bound) return (end - g_cpu.master - 1) / clocks_;
    const uint64_t room = end - g_cpu.master - 1;
    const uint64_t refresh = (room / kShortLineClocks + 1) * kRefreshClocks;
    return snes_refresh_at_beam() && room > refresh ? (room - refresh) / clocks_ : 0;
  }

  // How many of the passes that RunUpTo() would charge one by one end before the next refresh
  // point, so that charging them at once leaves the clock and refresh where they would be.
  uint64_t QuietPassesUpTo(uint64_t last_start) const {
    const uint64_t now = g_cpu.master, bound = g_snes_hz.refresh_bound;
    if (bound <= now + clocks_ || limit_.clock <= now + kRefreshClocks + 1) return 0;
    const uint64_t begun_in_time = (last_start - now + clocks_ - 1) / clocks_;
    const uint64_t ended_in_time = (limit_.clock - now - kRefreshClocks - 1) / clocks_;
    const uint64_t before_refresh = (bound - now - 1) / clocks_;
    return std::min({begun_in_time, ended_in_time, before_refresh});
  }

  static void Charge(uint64_t cycles, uint64_t clocks) {
    g_cpu.cycles += cycles;
    g_execution_account.replayed_cycles += cycles;
    g_cpu.master += clocks;
    snes_refresh_follow();
  }

  void ReplayStep(const IdleStep& step) {
    const uint64_t start = g_cpu.master;
    Charge(step.cost.cycles, step.cost.clocks);
    const bool flush =
        g_bridge.batches_apu && (bridge_apu_credit(step.cost.clocks) || step.made_progress);
    if (g_cpu.master < next_stall_ && !flush) return;

    // HDMA must find the instruction that it interrupts. A pass that compiled code ran is known by
    // its listing alone, without the cycles of each access: HDMA works them out from the
    // instruction, as it does for any compiled one.
    const bool logged = step.cost.log.packed != 0;
    g_bridge.last_instruction = {logged ? LastInstructionTimeline::Source::kInterpreted
                                        : LastInstructionTimeline::Source::kCompiled,
                                 start,
                                 step.pc24,
                                 step.next_pc24,
                                 step.cost.clocks,
                                 step.cost.cycles,
                                 step.cost.log};
    g_cpu.insn_master = g_cpu.master;
    snes_sync_master_clock(g_snes, g_cpu.master);
    if (flush) bridge_apu_flush(&g_cpu);
    snes_refresh_follow();
    FindNextStall();
  }

  void FindNextStall() { next_stall_ = limit_.hdma ? snes_next_beam_stall(g_snes) : kNever; }

  const std::span<const IdleStep> pass_;
  const IdleLoopLimit limit_;
  uint64_t cycles_ = 0, clocks_ = 0;
  uint64_t next_stall_;
};

}  // namespace

std::optional<IdleLoopLimit> idle_loop_limit() {
  const Deadlines& deadlines = g_bridge.deadlines;
  if (!g_snes || deadlines.master == 0 || cart_has_coprocessor(g_snes->cart)) return {};
  if (g_snes->dma->dma_busy || g_snes->beam_clock != g_cpu.master) return {};

  IdleLoopLimit limit{std::max(deadlines.master, deadlines.event), false};
  for (const DmaChannel& channel : g_snes->dma->channel) {
    if (!channel.hdma_active) continue;
    const bool reaches_wram =
        channel.b_addr >= kFirstWramPortReach && channel.b_addr <= kLastWramPortRegister;
    if (reaches_wram || channel.from_b) return {};
    limit.hdma = true;
  }
  if (g_snes->h_irq_enabled || g_snes->v_irq_enabled) {
    if (g_snes->irq_flag) return {};
    if (uint64_t match; snes_next_irq_master(g_snes, g_cpu.master, &match))
      limit.clock = std::min(limit.clock, match + 1);
  }
  return limit;
}

namespace {

// After `passes` charged from `start`: the beam follows the clock, and the counts note them.
uint64_t Charged(std::span<const IdleStep> pass, uint64_t cycles, uint64_t start, uint64_t passes,
                 bool scanned) {
  if (passes == 0) return 0;
  g_bridge.last_instruction = {};
  g_cpu.insn_master = g_cpu.master;
  snes_sync_master_clock(g_snes, g_cpu.master);
  snes_timing_horizon_invalidate();

  IdleFastForwardStats& stats = g_idle_ff_stats;
  ++stats.skips;
  stats.iterations += passes;
  stats.instructions += passes * pass.size();
  stats.cycles += passes * cycles;
  stats.master_clocks += g_cpu.master - start;
  stats.scan_skips += scanned;
  stats.scan_passes += scanned ? passes : 0;
  return passes;
}

}  // namespace

uint64_t idle_loop_charge(std::span<const IdleStep> pass, IdleLoopLimit limit, uint64_t budget,
                          bool scanned) {
  const uint64_t start = g_cpu.master;
  Replay replay(pass, limit);
  if (!scanned && limit.hdma && replay.clocks() > kLongestPassUnderHdma) return 0;
  const uint64_t passes = replay.Run(MarginsOf(replay.clocks(), scanned), budget);
  return Charged(pass, replay.cycles(), start, passes, scanned);
}

uint64_t idle_loop_charge_up_to(std::span<const IdleStep> pass, IdleLoopLimit limit,
                                uint64_t last_start, uint64_t read_lag, uint64_t* last_pass) {
  if (g_bridge.batches_apu || limit.hdma) return 0;
  const uint64_t start = g_cpu.master;
  Replay replay(pass, limit);
  const uint64_t passes = replay.RunUpTo(last_start, read_lag, last_pass);
  return Charged(pass, replay.cycles(), start, passes, false);
}
