/*
 * Lets a late game finish its frame on borrowed CPU time, and counts how often fields end busy. A
 * field is armed at its start; at the pacing point np_decide() either declines or takes the hold,
 * runs the CPU in slices, releases the hold and sets the clock back, in that order. Whether the
 * game has finished is judged by a WAI, a declared address range or the wait detector, which
 * native_pace_game_waiting() also uses. Both sets of statistics keep a 60-field window and a
 * running total that is printed at exit.
 */
#include "machine/frame/native_pace.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "execution/bridge/refresh.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam.h"
#include "machine/frame/frame_driver.h"
#include "machine/frame/frame_driver_internal.h"
#include "platform/files.h"
#include "util/switches.h"

namespace {

constexpr uint32_t kDecisionLead = 256;  // From the pacing point to the field's end.
constexpr uint32_t kWaitWindow = 3 * kLineClocks;
constexpr uint64_t kReportEvery = 60;  // Fields.

struct Pace {
  bool armed = false;
  bool holding = false;
  bool replay = false;
  // An empty range: no address is both at least 1 and at most 0, so AtDeclaredWait() is false
  // until a range is declared.
  uint32_t wait_pc_lo = 1, wait_pc_hi = 0;
} s_pace;

bool AtDeclaredWait() {
  return g_driver.resume_pc >= s_pace.wait_pc_lo && g_driver.resume_pc <= s_pace.wait_pc_hi;
}

// --- The wait detector: a guest that comes round to exactly the same state is spinning.

struct Fingerprint {
  uint64_t wram_hash;
  uint32_t pc;
  uint16_t a, x, y, s, d;
  uint8_t db, p, e;
  bool operator==(const Fingerprint&) const = default;
};

struct WaitDetector {
  // A ring of the latest eight fingerprints. seen_count keeps rising past eight and goes back to
  // zero with each field.
  std::array<Fingerprint, 8> seen;  // In this field.
  size_t seen_count;
  std::array<uint32_t, 16> wait_pcs;  // In the whole run.
  size_t wait_pc_count;
} s_wait;

// Hashes WRAM eight bytes at a time and adds the registers. Each step of the hash is reversible,
// so two states that differ in a single word always differ in hash. A loop that increments a
// counter in WRAM therefore does not look like a wait.
Fingerprint TakeFingerprint() {
  uint64_t hash = 0x9E3779B97F4A7C15;
  for (size_t offset = 0; offset < kWramSize; offset += sizeof hash) {
    hash = (hash ^ LoadLe<uint64_t>(g_ram + offset)) * 0xD6E8FEB86659FD93;
    hash ^= hash >> 32;
  }
  // Works on a copy, so that bringing P up to date leaves the running CPU untouched.
  CpuState cpu = g_cpu;
  cpu_mirrors_to_p(&cpu);
  return {hash, g_driver.resume_pc, cpu.A, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.P, cpu.e};
}

// The count may exceed the array's size, as seen_count does after eight entries, so it is clamped.
template <typename Array>
bool AmongFirst(const Array& values, size_t count, const typename Array::value_type& value) {
  const auto end = values.begin() + std::min(count, values.size());
  return std::find(values.begin(), end, value) != end;
}

// True if this exact state has occurred in the field, or if its address was caught spinning
// earlier in the run. A known address thus counts at first sight. Each call records the state, so
// two calls without progress in between would pass for a spin.
bool wait_seen() {
  const Fingerprint now = TakeFingerprint();
  const bool spinning = AmongFirst(s_wait.seen, s_wait.seen_count, now);
  const bool known = AmongFirst(s_wait.wait_pcs, s_wait.wait_pc_count, now.pc);
  // Stored only after the search, or the state would match itself. The ninth entry goes to slot 8
  // % 8 = 0 and replaces the oldest.
  s_wait.seen[s_wait.seen_count++ % s_wait.seen.size()] = now;
  // Once all 16 places are taken, a new address replaces the one in slot 0.
  if (spinning && !known)
    s_wait.wait_pcs[s_wait.wait_pc_count < s_wait.wait_pcs.size() ? s_wait.wait_pc_count++ : 0] =
        now.pc;
  return spinning || known;
}

// --- Lag statistics

struct LagCounts {
  uint64_t fields, busy, busy_with_nmi;
};

struct BusyAddress {
  uint32_t pc, count;
};

struct LagStats {
  LagCounts window, total;
  // The first four distinct busy addresses of the window, not necessarily the most frequent.
  std::array<BusyAddress, 4> busy_at;
} s_lag;

std::FILE* lagstat_out() {
  // Runs once. Unset or "0" gives null, "1" gives stderr, and other text names a file to append
  // to. The file is released from its owner because the exit handler still writes to it.
  static std::FILE* const out = []() -> std::FILE* {
    const char* text = SwitchText("KORVANE_LAGSTAT");
    if (!text || text == std::string_view("0")) return nullptr;
    return text == std::string_view("1") ? stderr : platform::OpenFile(text, "a").release();
  }();
  return out;
}

void lagstat_total() {
  std::fprintf(lagstat_out(),
               "[lagstat] total: %" PRIu64 " of %" PRIu64 " fields ended busy, %" PRIu64
               " of them with NMI on\n",
               s_lag.total.busy, s_lag.total.fields, s_lag.total.busy_with_nmi);
  std::fflush(lagstat_out());
}

void ReportLagWindow(std::FILE* out) {
  // The total already includes the current field, so the first report, at 60, reads "0-59".
  std::fprintf(
      out, "[lagstat] fields %" PRIu64 "-%" PRIu64 ": %" PRIu64 " busy, %" PRIu64 " with NMI on",
      s_lag.total.fields - kReportEvery, s_lag.total.fields - 1, s_lag.window.busy,
      s_lag.window.busy_with_nmi);
  // The first address takes the opening text and later ones a comma. The closing bracket depends
  // on the first slot, which is the first to be filled.
  const char* prefix = " (at ";
  for (const auto& [pc, count] : s_lag.busy_at)
    if (count) std::fprintf(out, "%s$%06X x%u", std::exchange(prefix, ", "), pc, count);
  std::fputs(s_lag.busy_at[0].count ? ")\n" : "\n", out);
  std::fflush(out);
  s_lag.window = {};
  s_lag.busy_at = {};
}

void CountLag(std::FILE* out) {
  // Tested before the count rises, so the exit handler is registered just once, and only when
  // lagstat_out() has somewhere to write.
  if (s_lag.total.fields == 0) std::atexit(lagstat_total);
  const bool busy = g_driver.field_busy && !g_driver.wai_halted;
  for (LagCounts* counts : {&s_lag.window, &s_lag.total}) {
    ++counts->fields;
    counts->busy += busy;
    counts->busy_with_nmi += busy && g_snes->nmi_enabled;
  }
  // Finds the slot of this address or the first empty one. Slots fill from the front, so reaching
  // an empty one proves that the address is new. A fifth address finds no slot and goes unlisted,
  // though the field still counts as busy.
  const auto entry = std::ranges::find_if(s_lag.busy_at, [](const BusyAddress& at) {
    return at.count == 0 || at.pc == g_driver.resume_pc;
  });
  if (busy && entry != s_lag.busy_at.end()) *entry = {g_driver.resume_pc, entry->count + 1};
  if (s_lag.window.fields == kReportEvery) ReportLagWindow(out);
}

// --- Pacing statistics

enum HoldEnd { kIdle, kWai, kSignal, kCap, kHoldEnds };

struct PaceCounts {
  uint64_t fields, held, extra_clocks, done_early, too_late;
  std::array<uint64_t, kHoldEnds> ended_by;

  double extra_lines() const { return static_cast<double>(extra_clocks) / kLineClocks; }
};
PaceCounts s_pace_window, s_pace_total;

void np_stat_total() {
  const PaceCounts& n = s_pace_total;
  std::fprintf(stderr,
               "[native_pace] total: %" PRIu64 " fields, %" PRIu64
               " held, %.1f lines not counted, %" PRIu64 " cap hits\n",
               n.fields, n.held, n.extra_lines(), n.ended_by[kCap]);
}

void CountPacedField() {
  if (s_pace_total.fields++ == 0) std::atexit(np_stat_total);
  if (++s_pace_window.fields < kReportEvery) return;
  // Takes the window and clears it in one step, so the next field starts a new one.
  const PaceCounts n = std::exchange(s_pace_window, {});
  std::fprintf(stderr,
               "[native_pace] fields %" PRIu64 "-%" PRIu64 ": held %" PRIu64 " (idle %" PRIu64
               ", wai %" PRIu64 ", signal %" PRIu64 ", cap %" PRIu64 "), %.1f extra lines, %" PRIu64
               " done before V=225, %" PRIu64 " too late to hold\n",
               s_pace_total.fields - kReportEvery, s_pace_total.fields - 1, n.held,
               n.ended_by[kIdle], n.ended_by[kWai], n.ended_by[kSignal], n.ended_by[kCap],
               n.extra_lines(), n.done_early, n.too_late);
}

// Zero extra clocks means that the game began to wait before the field's end, which counts as done
// early.
void CountHold(HoldEnd end, uint64_t extra_clocks) {
  for (PaceCounts* counts : {&s_pace_window, &s_pace_total}) {
    ++counts->held;
    ++counts->ended_by[end];
    counts->extra_clocks += extra_clocks;
    counts->done_early += extra_clocks == 0;
  }
}

// --- The hold

void SetHold(bool held) {
  s_pace.holding = held;
  snes_beam_hold(held);
  rtl_apu_hold_clock(held, g_cpu.master);
}

// Short slices first, since most late frames are only just late.
HoldEnd RunHeld() {
  // Unset or negative allows one field's worth of lines. Zero makes the limit equal to the start,
  // so nothing runs and the result is kCap.
  static const int64_t cap = SwitchNumber("KORVANE_NATIVE_PACE_CAP", -1);
  const uint64_t start = g_cpu.master;
  const uint64_t limit = start + (cap < 0 ? kFieldLines : static_cast<uint64_t>(cap)) * kLineClocks;
  while (g_cpu.master < limit) {
    // Slices are 256 clocks until a whole line has been spent, then a line each, and the last is
    // cut at the limit. Longer slices mean fewer hashes of WRAM.
    const uint64_t next = std::min(
        limit, g_cpu.master + (g_cpu.master - start >= kLineClocks ? kLineClocks : kDecisionLead));
    driver_run_until(next);
    if (g_driver.wai_halted) return kWai;
    if (AtDeclaredWait()) return kSignal;
    // Stopping short of the slice's end also counts as idle. That test comes first and spares a
    // fingerprint.
    if (g_cpu.master < next || wait_seen()) return kIdle;
  }
  return kCap;
}

// Returns the clocks taken back.
uint64_t PullClockBack(uint64_t end) {
  // A CPU that has not passed the end keeps its clock; it is never moved forward. With end 1000
  // and master 1300, master becomes 1000 and 300 is returned.
  if (g_cpu.master <= end) return 0;
  const uint64_t extra = std::exchange(g_cpu.master, end) - end;
  // Times noted during the hold may lie beyond the new clock, so they are brought back to it.
  g_cpu.insn_master = std::min(g_cpu.insn_master, end);
  snes_refresh_exempt();
  g_driver.wai_done = std::min(g_driver.wai_done, end);
  g_driver.wai_rise = 0;
  return extra;
}

const char* WhyBlocked() {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && (cart->sa1 || cart->superfx || cart->cx4))
    return "the cartridge has a coprocessor with its own clock (SA-1, Super FX or Cx4)";
  return rtl_native_pace_blocked();
}

}  // namespace

// The switch is read once, but the obstacles are examined on every call, so pacing can stop or
// resume during a run. The reason is printed only the first time.
bool snes_beam_frame_driver_native_pace_active() {
  static const bool wanted = SwitchOn("KORVANE_NATIVE_PACE");
  static bool reported = false;
  if (!wanted) return false;
  const char* reason = WhyBlocked();
  if (reason && !std::exchange(reported, true))
    std::fprintf(stderr, "[native_pace] off: %s\n", reason);
  return !reason;
}

void snes_beam_frame_driver_set_native_pace_wait_pc(uint32_t lo, uint32_t hi) {
  // Passing 0, 0 withdraws the range by restoring the empty 1..0. Stored as given, it would match
  // address 0.
  s_pace.wait_pc_lo = lo || hi ? lo : 1;
  s_pace.wait_pc_hi = hi;
}

void snes_beam_frame_driver_set_native_pace_replay(bool replaying) { s_pace.replay = replaying; }

void native_pace_begin_field(bool first) {
  s_pace.armed = !first && snes_beam_frame_driver_native_pace_active();
  // Forgets the last field's fingerprints, but not the addresses already known as waits.
  s_wait.seen_count = 0;
}

uint64_t native_pace_point() { return s_pace.armed ? g_driver.field_end - kDecisionLead : 0; }

void native_pace_disarm_if_passed() {
  // When pacing is not armed the point is 0, so the test holds and the assignment changes nothing.
  if (g_cpu.master >= native_pace_point()) s_pace.armed = false;
}

bool native_pace_holding() { return s_pace.holding; }

void native_pace_release() {
  if (s_pace.holding) SetHold(false);
  s_pace.armed = false;
}

bool native_pace_watches_field_end() { return s_pace.armed || lagstat_out(); }

// Fingerprints are taken only in the last three lines of a field and only if something uses the
// answer, since each hashes the whole of WRAM. During a hold RunHeld() takes its own, and a second
// one of the same state would look like a spin. The declared range is tested regardless.
bool native_pace_game_waiting() {
  const bool detect = g_cpu.master + kWaitWindow >= g_driver.field_end && !s_pace.holding &&
                      native_pace_watches_field_end();
  return (detect && wait_seen()) || AtDeclaredWait();
}

void np_decide() {
  const uint64_t end = g_driver.field_end;
  // Disarmed before anything else, so whichever way this goes there is one decision per arming.
  s_pace.armed = false;
  if (!g_driver.field_busy || g_driver.wai_halted || !g_snes->nmi_enabled || AtDeclaredWait())
    return;
  // Brings the beam and the coprocessor up to the CPU, so that the interrupt test below sees the
  // present state.
  if (g_cpu.master < end) {
    snes_sync_master_clock(g_snes, g_cpu.master);
    driver_sync_coprocessor();
  }
  // No hold if the field has already ended, the beam is still behind the CPU, or an IRQ is ready
  // to be delivered.
  if (g_cpu.master >= end || g_cpu.master > g_snes->beam_clock || driver_irq_deliverable()) {
    ++s_pace_window.too_late;
    return;
  }
  SetHold(true);
  const HoldEnd ended_by = RunHeld();
  // Released while the CPU's clock still shows the time run on; only then is it set back.
  SetHold(false);
  CountHold(ended_by, PullClockBack(end));
  // Only a hold that ran into its cap leaves the field busy, so the lag count does not see the
  // ones that succeeded.
  g_driver.field_busy = ended_by == kCap;
}

void field_end_stats() {
  static const bool pace_stats = SwitchOn("KORVANE_NATIVE_PACE_STAT");
  if (std::FILE* out = lagstat_out()) CountLag(out);
  if (pace_stats) CountPacedField();
}
