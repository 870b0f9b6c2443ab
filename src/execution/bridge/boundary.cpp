// Between two instructions: catching the machine up with the CPU, and planning the next time.
//
// Below the horizon, moving the beam would change nothing but `hpos` and refresh nothing but its
// watermark, so both are left behind until the horizon is reached or a register access needs them.
// Verify mode moves them after every instruction and checks that indeed nothing else happened.
//
// Compiled code touches no register, so it may run on past the horizon, over whole lines, until
// something is due that it could notice. Refresh and the beam then make up the way in one go.
#include "execution/bridge/boundary.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "execution/bridge/bridge_state.h"
#include "execution/bridge/refresh.h"
#include "execution/bridge/run_diagnostics.h"
#include "execution/bridge/watchdog.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"
#include "machine/dma/dma.h"
#include "machine/snapshot/guest_scope.h"
#include "util/compiler.h"

uint32_t g_last_instruction_pc24;
IrqPollSample g_irq_poll;

namespace {

bool Verifying() { return g_timing_horizon_mode == TimingHorizonMode::kVerify; }

void MoveBeamQuietly(Snes& snes) {
  if (snes_beam_held()) return;
  snes.hpos = static_cast<uint16_t>(snes.hpos + (g_cpu.master - snes.beam_clock));
  snes.beam_clock = g_cpu.master;
}

void CatchUpFully() {
  snes_refresh_follow();
  g_cpu.insn_master = g_cpu.master;
  if (g_snes) snes_sync_master_clock(g_snes, g_cpu.master);
}

[[gnu::noinline]] void VerifyQuietCatchUp(uint32_t pc24) {
  // Compared as bytes, so copied as bytes.
  Snes snes;
  Dma dma;
  std::memcpy(&snes, g_snes, sizeof snes);
  std::memcpy(&dma, g_snes->dma, sizeof dma);
  MoveBeamQuietly(snes);
  const uint64_t master = g_cpu.master, horizon = g_snes_hz.horizon;

  const char* refresh = snes_refresh_quiet_difference();
  snes_sync_master_clock(g_snes, g_cpu.master);
  g_cpu.insn_master = g_cpu.master;

  const char* difference = refresh                                      ? refresh
                           : std::memcmp(&snes, g_snes, sizeof snes)    ? "beam/IRQ state (Snes)"
                           : std::memcmp(&dma, g_snes->dma, sizeof dma) ? "DMA/HDMA state"
                                                                        : nullptr;
  if (!difference) return;
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH interpreter fast path at frame %d pc %06x: %s "
               "(master %" PRIu64 ", horizon %" PRIu64
               ", expected h=%u v=%u, got h=%u v=%u master %" PRIu64 ")\n",
               snes_frame_counter, pc24, difference, master, horizon, snes.hpos, snes.vpos,
               g_snes->hpos, g_snes->vpos, g_cpu.master);
  std::abort();
}

// An event that another query knows of must not lie below the horizon.
void VerifyBeyondHorizon(const char* event, uint64_t clock, uint64_t& checks) {
  ++checks;
  if (clock == 0 || clock >= g_snes_hz.horizon) return;
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH %s at frame %d: cached %" PRIu64 ", fresh %" PRIu64
               " (beam %" PRIu64 " h=%u v=%u)\n",
               event, snes_frame_counter, g_snes_hz.horizon, clock, g_snes->beam_clock,
               g_snes->hpos, g_snes->vpos);
  std::abort();
}

[[gnu::noinline]] void VerifyHorizon() {
  if (!g_snes || snes_beam_held()) return;
  VerifyBeyondHorizon("beam point", snes_next_beam_point(g_snes), g_snes_hz.beam_point_checks);
  if (const IrqLatchQuery next_latch = g_bridge.deadlines.irq_next_latch)
    VerifyBeyondHorizon("IRQ latch", next_latch(), g_snes_hz.irq_latch_checks);
}

// With the cache off there is no refresh bound, and so no horizon.
uint64_t FreshHorizon() {
  if (!g_snes) return 0;
  if (snes_beam_held()) return g_snes_hz.refresh_bound;
  if (g_snes->beam_clock > g_cpu.master) return 0;
  return std::min(g_snes_hz.refresh_bound, snes_beam_quiet_until(g_snes));
}

// Work RAM has no page while its accesses are logged; inline compiled code would go round the log.
VG_INLINE bool EveryInstructionNeedsAttention() {
  return !g_bus_pages.write[0] || (g_snes && cart_has_coprocessor(g_snes->cart)) ||
         g_bridge.batches_apu || Verifying() || RtlGuestScopeActive() || g_interp_bridge_pc_hook ||
         run_switches().cycle_watch.IsSet();
}

// The uncharged clock at which compiled code must stop outrunning the beam; 0 when it may not.
uint64_t OutrunLimit() {
  const uint64_t refresh = g_snes_hz.refresh_bound;
  if (!g_snes || !g_snes_hz.refresh_at_beam || refresh == 0 || g_snes->beam_clock > g_cpu.master)
    return 0;
  uint64_t limit = snes_beam_unnoticed_until(g_snes);
  if (const uint64_t deadline = g_bridge.deadlines.master) limit = std::min(limit, deadline);
  if (limit < refresh) return limit;
  const uint32_t most_refreshes = static_cast<uint32_t>(limit - refresh) / kShortLineClocks + 1;
  return std::max(refresh, limit - most_refreshes * kRefreshClocks);
}

// Charges the refreshes that came before the last instruction, which moves that instruction too.
void ChargeRefreshesRunPast() {
  const uint64_t clocks = g_cpu.master - g_cpu.insn_master;
  g_cpu.master = g_cpu.insn_master;
  snes_refresh_charge();
  g_cpu.insn_master = g_cpu.master;
  g_cpu.master += clocks;
}

// False when the very next instruction must come through the slow boundary too.
VG_INLINE bool MayDeferAttention() {
  g_irq_poll.line_masked = bridge_irq_asserted();
  // A DMA is started by a register write, so the next instruction always comes through here.
  g_bridge.last_dma_charged = g_snes_dma_charged;
  return !(g_irq_poll.line_masked && !g_cpu.i) && !EveryInstructionNeedsAttention();
}

void PlanCompiledAttention() {
  // Code that has just reached a register will likely do so again before it could outrun the beam,
  // so working out how far it might is not worth it.
  if (std::exchange(g_bridge.ran_in_place, false)) return bridge_plan_attention();
  const uint64_t limit = MayDeferAttention() ? OutrunLimit() : 0;
  if (limit > g_cpu.master)
    g_next_attention = limit;
  else
    bridge_plan_attention();
}

void AnnounceCompiledInstruction(const CpuState* cpu, uint32_t pc24) {
  // A hook site passes its boundary twice.
  const InstructionStamp stamp{cpu->cycles, pc24};
  if (std::exchange(g_bridge.pc_hook_told, stamp) == stamp) return;
  if (g_interp_bridge_pc_hook) {
    g_interp_bridge_pc_hook_aot = true;
    g_interp_bridge_pc_hook(pc24, cpu->m, cpu->x);
    g_interp_bridge_pc_hook_aot = false;
  }
  if (run_switches().cycle_watch.Contains(pc24))
    std::fprintf(stderr, "[acyc] f=%d pc=$%06X start=%" PRIu64 "\n", snes_frame_counter, pc24,
                 cpu->master);
}

}  // namespace

void bridge_catch_up(const LastInstructionTimeline& instruction) {
  g_next_attention = 0;
  if (g_cpu.master >= g_snes_hz.horizon) {
    g_snes_hz.interpreter_full_checks += Verifying();
    g_bridge.last_instruction = instruction;
    CatchUpFully();
  } else if (Verifying()) {
    ++g_snes_hz.interpreter_fast_checks;
    VerifyQuietCatchUp(instruction.pc24);
  } else {
    g_cpu.insn_master = g_cpu.master;
  }
  if (g_snes && cart_has_coprocessor(g_snes->cart))
    cart_sync_coprocessors(g_snes->cart, g_cpu.master);
  if (g_bridge.batches_apu && bridge_apu_credit(instruction.clocks)) bridge_apu_flush(&g_cpu);
}

void bridge_catch_up_compiled(uint32_t next_pc24) {
  g_next_attention = 0;  // The interpreter, which may be next, must keep to the horizon.
  // Once for each instruction, as in the interpreter: a beam that has stopped at an IRQ stays
  // there.
  if (g_cpu.cycles == g_bridge.caught_up_cycles) return;
  g_bridge.caught_up_cycles = g_cpu.cycles;

  if (g_snes_hz.refresh_bound != 0 && g_cpu.insn_master >= g_snes_hz.refresh_bound)
    ChargeRefreshesRunPast();
  bridge_catch_up({.source = LastInstructionTimeline::Source::kCompiled,
                   .start = g_cpu.insn_master,
                   .pc24 = g_last_instruction_pc24,
                   .next_pc24 = next_pc24,
                   .clocks = static_cast<uint32_t>(g_cpu.master - g_cpu.insn_master)});
}

void bridge_settle() {
  if (g_cpu.master >= g_snes_hz.horizon) return;
  snes_refresh_follow();
  MoveBeamQuietly(*g_snes);
  g_cpu.insn_master = g_cpu.master;
}

void bridge_plan_attention() {
  if (g_cpu.master >= g_snes_hz.horizon) g_snes_hz.horizon = FreshHorizon();
  if (Verifying()) VerifyHorizon();

  const uint64_t deadline = g_bridge.deadlines.master;
  g_next_attention = deadline != 0 ? std::min(g_snes_hz.horizon, deadline) : g_snes_hz.horizon;
  if (!MayDeferAttention()) g_next_attention = 0;
}

void cpu_aot_boundary_ahead(CpuState* cpu) {
  // A guest scope spends its budget at each boundary, which must not be made twice.
  if (cpu->master < g_next_attention || RtlGuestScopeActive()) return;
  WatchdogCheck();
  snes_refresh_settle();
  // The slow boundary, which comes next, makes the check that may yield.
  if (bridge_deadline_passed() || bridge_irq_asserted()) return;
  PlanCompiledAttention();
}

[[gnu::hot]] VG_FLATTEN bool cpu_aot_boundary_slow(CpuState* cpu, uint16_t pc) {
  const uint32_t pc24 = uint32_t{cpu->PB} << 16 | pc;
  bridge_catch_up_compiled(pc24);
  WatchdogCheck();
  snes_refresh_settle();  // The watchdog leaves this out in a guest scope.
  if ((bridge_deadline_passed() || bridge_irq_asserted()) &&
      interp_bridge_lle_master_deadline_reached(cpu))
    return true;
  PlanCompiledAttention();
  if (g_next_attention == 0) AnnounceCompiledInstruction(cpu, pc24);
  return false;
}
