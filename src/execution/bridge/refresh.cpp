/*
 * Adds refresh pauses to g_cpu.master and publishes the clock value up to which another charge
 * would add nothing. Charge picks the beam or the phase model; both end in Publish, or in an
 * exemption when the clock has jumped. snes_refresh_follow() takes the short way below the
 * published bound and only moves the watermark. Verify mode makes the full charge as well and
 * compares the outcome with what the short way would have left, so MoveQuietly has to match Charge
 * field by field.
 */
#include "execution/bridge/refresh.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "machine/beam/beam_timing.h"

uint64_t g_refresh_settled_at = kNever;

namespace {

// More uncharged time than this is a jump of the clock, not time that the CPU has run.
constexpr uint64_t kLongestGapLines = 4096;

struct Refresh {
  uint64_t watermark;  // 0 before the first charge.
  uint64_t phase;      // Free-running model: clocks into the line.
  uint64_t next;       // Beam model: the first point after `next_from`.
  uint64_t next_from;
  bool operator==(const Refresh&) const = default;
} g_refresh;

uint64_t g_verified_charges;
uint64_t g_verified_skips;

bool Verifying() { return g_timing_horizon_mode == TimingHorizonMode::kVerify; }

void Publish(uint64_t bound, bool at_beam) {
  const bool cached = g_timing_horizon_mode != TimingHorizonMode::kOff;
  g_refresh.watermark = g_cpu.master;
  // With caching off, kNever matches no clock and a bound of 0 is never ahead, so settle and
  // follow both charge in full each time.
  g_refresh_settled_at = cached ? g_cpu.master : kNever;
  g_snes_hz.refresh_bound = cached ? bound : 0;
  g_snes_hz.refresh_at_beam = at_beam;
}

void ChargeAtBeam() {
  // The unsigned difference is sound because Charge has already turned away a clock behind the
  // watermark.
  if (g_cpu.master - g_refresh.watermark > kLongestGapLines * kLineClocks)
    return snes_refresh_exempt();
  // The cached point holds only if it was worked out from this very watermark. Setting next_from
  // to kNever therefore forces a new lookup.
  if (g_refresh.next_from != g_refresh.watermark)
    g_refresh.next = snes_next_refresh(g_snes, g_refresh.watermark);
  // Each pause moves the clock itself and may bring the next point within reach, so the clock is
  // compared again every time. A point exactly at the clock is due.
  while (g_refresh.next <= g_cpu.master) {
    g_cpu.master += kRefreshClocks;
    g_refresh.next = snes_next_refresh(g_snes, g_refresh.next);
  }
  g_refresh.next_from = g_cpu.master;
  Publish(g_refresh.next, true);
}

void ChargeByPhase() {
  // From a phase of 1,300, running 200 clocks gives 1,500: one line is passed, the clock gains 40
  // and the phase becomes 136. The next point is then 1,228 clocks ahead. Publish sets the
  // watermark behind the pause, so the pause itself does not enter the phase.
  g_refresh.phase += g_cpu.master - g_refresh.watermark;
  const uint64_t lines = g_refresh.phase / kLineClocks;
  if (lines > kLongestGapLines) {
    g_refresh.phase = 0;
    return snes_refresh_exempt();
  }
  g_refresh.phase %= kLineClocks;
  g_cpu.master += lines * kRefreshClocks;
  Publish(g_cpu.master - g_refresh.phase + kLineClocks, false);
}

void Charge() {
  // Nothing can be measured from a watermark of 0 or from one ahead of the clock, where the
  // subtraction would wrap round.
  if (g_refresh.watermark == 0 || g_cpu.master < g_refresh.watermark) return snes_refresh_exempt();
  if (g_snes && snes_refresh_at_beam()) return ChargeAtBeam();
  ChargeByPhase();
}

// What a charge does when no point lies between the watermark and the clock.
void MoveQuietly(Refresh& state) {
  if (g_snes_hz.refresh_at_beam) {
    // The next point is still ahead, so it is only marked as valid from the new watermark;
    // otherwise the next charge would look it up again.
    state.next_from = g_cpu.master;
  } else {
    // Needs the old watermark, so it comes before the line that moves it.
    state.phase += g_cpu.master - state.watermark;
  }
  state.watermark = g_cpu.master;
}

Refresh MovedQuietly(Refresh state) {
  MoveQuietly(state);
  return state;
}

[[gnu::noinline]] void VerifyQuietMove() {
  // Worked out on a copy before Charge changes g_refresh.
  const Refresh expected = MovedQuietly(g_refresh);
  const uint64_t master = g_cpu.master, bound = g_snes_hz.refresh_bound;
  ++g_snes_hz.compiled_refresh_moves;
  Charge();
  if (g_cpu.master == master && g_refresh_settled_at == master && g_refresh == expected &&
      g_snes_hz.refresh_bound == bound)
    return;
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH compiled refresh move at frame %d: master %" PRIu64
               "->%" PRIu64 " watermark ->%" PRIu64 " phase %" PRIu64 "/%" PRIu64 " next %" PRIu64
               "/%" PRIu64 " from %" PRIu64 "/%" PRIu64 " bound %" PRIu64 "/%" PRIu64 "\n",
               snes_frame_counter, master, g_cpu.master, g_refresh.watermark, expected.phase,
               g_refresh.phase, expected.next, g_refresh.next, expected.next_from,
               g_refresh.next_from, bound, g_snes_hz.refresh_bound);
  std::abort();
}

}  // namespace

void snes_refresh_charge() {
  g_verified_charges += Verifying();
  Charge();
}

void snes_refresh_follow() {
  // At the bound itself the point is due, hence >=. A clock behind the watermark goes to the full
  // charge too, which exempts it.
  if (g_cpu.master >= g_snes_hz.refresh_bound || g_cpu.master < g_refresh.watermark)
    return snes_refresh_charge();
  if (Verifying()) [[unlikely]]
    return VerifyQuietMove();
  MoveQuietly(g_refresh);
  g_refresh_settled_at = g_cpu.master;
}

const char* snes_refresh_quiet_difference() {
  const Refresh expected = MovedQuietly(g_refresh);
  const uint64_t master = g_cpu.master;
  snes_refresh_charge();
  if (g_cpu.master != master) return "master clock";
  if (g_refresh.watermark != expected.watermark) return "refresh watermark";
  if (g_refresh.phase != expected.phase) return "refresh phase";
  if (g_refresh.next != expected.next || g_refresh.next_from != expected.next_from)
    return "refresh point cache";
  if (g_refresh_settled_at != master) return "refresh settled clock";
  return nullptr;
}

void snes_refresh_settled_verify() {
  // A charge at a settled clock must leave the whole state as it was, so the copy is compared
  // directly, without a quiet move.
  const Refresh before = g_refresh;
  const uint64_t master = g_cpu.master;
  ++g_verified_skips;
  Charge();
  if (g_cpu.master == master && g_refresh_settled_at == master && g_refresh == before) return;
  std::fprintf(stderr,
               "[timing_horizon] VERIFY MISMATCH refresh settled skip at frame %d: master %" PRIu64
               "->%" PRIu64 " watermark %" PRIu64 "->%" PRIu64 " phase %" PRIu64 "->%" PRIu64
               " next %" PRIu64 "->%" PRIu64 " from %" PRIu64 "->%" PRIu64 " settled %" PRIu64 "\n",
               snes_frame_counter, master, g_cpu.master, before.watermark, g_refresh.watermark,
               before.phase, g_refresh.phase, before.next, g_refresh.next, before.next_from,
               g_refresh.next_from, g_refresh_settled_at);
  std::abort();
}

void snes_refresh_exempt() {
  // The next charge counts from here. The rule change then zeroes the bound, so that the next
  // follow makes a full charge.
  g_refresh.watermark = g_cpu.master;
  snes_refresh_rule_changed();
}

void snes_refresh_rule_changed() {
  g_refresh.next_from = kNever;  // Also when a load has put another beam under the same clock.
  g_refresh_settled_at = kNever;
  g_snes_hz.refresh_bound = 0;
  snes_timing_horizon_invalidate();
}

void snes_refresh_state_get(uint64_t* phase, uint64_t* watermark) {
  if (phase) *phase = g_refresh.phase;
  if (watermark) *watermark = g_refresh.watermark;
}

void snes_refresh_state_set(uint64_t phase, uint64_t watermark) {
  g_refresh.phase = phase;
  g_refresh.watermark = watermark;
  // The cached point and bound belong to the state before the load and must not outlive it.
  snes_refresh_rule_changed();
}

void timing_horizon_report() {
  std::fprintf(stderr,
               "[timing_horizon] verify passed: refresh %" PRIu64
               " settled charges skipped, %" PRIu64 " charged; interpreter %" PRIu64
               " fast, %" PRIu64 " full; compiled refresh moves %" PRIu64 ", beam points %" PRIu64
               ", IRQ latches %" PRIu64 "\n",
               g_verified_skips, g_verified_charges, g_snes_hz.interpreter_fast_checks,
               g_snes_hz.interpreter_full_checks, g_snes_hz.compiled_refresh_moves,
               g_snes_hz.beam_point_checks, g_snes_hz.irq_latch_checks);
}
