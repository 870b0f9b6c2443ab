#include "machine/frame/frame_driver.h"

#include <algorithm>
#include <cstdio>

#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam_timing.h"
#include "machine/beam/timing_rules.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/frame/frame_driver_internal.h"
#include "machine/frame/native_pace.h"
#include "ppu/line_job.h"
#include "ppu/raster.h"

bool (*g_frame_oracle)(const OracleFrameOps* ops);

namespace {

// Bounds on a field that makes no progress: passes that leave the CPU's clock where it was.
constexpr int kMaxPasses = 1024;
constexpr int kMaxSingleSteps = 200'000;
constexpr int kMaxDrainSteps = 1200;

// The CPU's first fetch comes this long after power-on.
constexpr uint64_t kPowerOnClocks = 186;
// NMI rises this long into vertical blank, and an IRQ this long after the timer's match. An
// instruction whose last cycle began before then is followed by one more.
constexpr uint32_t kNmiDelay = 6;
constexpr uint32_t kIrqDelay = 14;
// So the field runs over by the longest cycle, to see which instruction that is.
constexpr uint32_t kFieldOverrun = 12;
// A CPU asleep in WAI sees a coprocessor's IRQ within this many clocks of the chip raising it.
constexpr uint64_t kChipIrqStep = 32;
// More than the stretch at the end of a field in which native pacing looks for a wait.
constexpr uint32_t kWatchedLines = 5;

uint64_t Now() { return g_cpu.master; }
bool FieldOver() { return Now() >= g_driver.field_end; }
bool CanRun() { return !g_driver.wai_halted && !driver_irq_deliverable(); }
bool WakesForIrq() { return g_driver.wai_halted && snes_irq_line(g_snes); }

// --- The start and the end of a field

void StartProgram() {
  const uint8_t low = cart_read(g_snes->cart, 0, kResetVector);
  g_driver.resume_pc = low | cart_read(g_snes->cart, 0, kResetVector + 1) << 8;
  if (timing_rules().reset_clock && Now() < kPowerOnClocks) driver_park_until(kPowerOnClocks);
}

void BeginField(bool first) {
  // The watchdog may have cut the last field short in the middle of either.
  native_pace_release();
  g_snes_late_nmi_hook = nullptr;

  uint32_t clocks = snes_master_clocks_until_line(g_snes, kVblankLine);
  if (clocks == 0) clocks = snes_master_clocks_until_line(g_snes, kLastVisibleLine) + kLineClocks;
  g_driver.field_end = g_snes->beam_clock + clocks;
  native_pace_begin_field(first);
  if (first) StartProgram();

  snes_set_hdma_beam_enabled(g_snes, true);
  snes_set_ppu_beam_enabled(g_snes, true);
  snes_set_raster_irq_beam_enabled(true);
  ppu_rasterBeginPicture(g_snes->ppu);
  if (first) ppu_runLineState(g_snes->ppu, 0);
}

// The beam stops at every IRQ match, so it may need many steps to get there.
void EndField(bool exact) {
  const uint64_t end = g_driver.field_end;
  if (!FieldOver()) driver_park_until(end);
  for (int step = 0; step < kMaxDrainSteps && g_snes->beam_clock < end; ++step) {
    const uint64_t before = g_snes->beam_clock;
    (exact ? snes_sync_master_clock_parked : snes_sync_master_clock)(g_snes, end);
    if (g_snes->beam_clock == before) break;
  }
  driver_sync_coprocessor();
  field_end_stats();
}

// --- Interrupts

void DeliverNmi(void (*enter)(Interrupt)) {
  g_snes->nmi_delivering = 1;
  g_driver.wai_halted = false;
  enter(Interrupt::kNmi);
  g_snes->nmi_delivering = 0;
}

void DeliverVblankNmi(void (*enter)(Interrupt)) {
  if (!g_snes->nmi_enabled || driver_stopped()) return;
  const bool at_vblank = g_snes->vpos == kVblankLine && g_snes->hpos == 0;
  if (g_driver.wai_halted) wai_wake(at_vblank ? g_snes->beam_clock + kNmiDelay : Now());
  DeliverNmi(enter);
}

// Set when a write turns NMI on while vertical blank's flag is set, in whatever run of the guest.
bool s_nmi_turned_on;

// NMI was turned on while vertical blank's flag was already set.
void DeliverLateNmiIfEnabled() {
  s_nmi_turned_on = false;
  if (!g_snes->nmi_enabled || !g_snes->nmi_flag) return;
  driver_run_one_instruction();
  if (!driver_stopped()) DeliverNmi(take_interrupt);
}

void WakeForIrq() {
  if (!WakesForIrq()) return;
  wai_wake(g_driver.wai_rise ? g_driver.wai_rise : Now() > g_driver.wai_done ? Now() : 0);
}

bool TimerIrqNotYetSeen() {
  return !g_driver.wai_halted && g_snes->irq_flag && g_snes->irq_time && g_driver.last_pc &&
         driver_irq_deliverable() && !cart_irq_pending(g_snes->cart) &&
         driver_final_cycle_start() < g_snes->irq_time + kIrqDelay;
}

void RunUntilIrqIsSeen() {
  for (int round = 0, instructions = 0; round < 8 && instructions < 4 && TimerIrqNotYetSeen();
       ++round) {
    const FrameDriver before = g_driver;
    driver_run_one_instruction();
    if (g_driver.last_pc) {
      ++instructions;
    } else {
      g_driver.last_pc = before.last_pc;
      g_driver.last_dma = before.last_dma;
    }
  }
}

// A coprocessor may end its job, and raise its IRQ, at any point of the time skipped. For a CPU
// asleep in WAI it is brought up to time a little at a time, and the skip ends where the line
// rises, for the CPU to wake there; a line or more later, a game that hands the chip many small
// jobs in a frame would get through a fraction of them.
uint64_t UntilChipIrq(uint64_t target) {
  Cart* cart = g_snes->cart;
  if (!g_driver.wai_halted || !cart_has_irq_line(cart)) return target;
  for (uint64_t clock = Now() + kChipIrqStep; clock < target; clock += kChipIrqStep) {
    cart_sync_coprocessors(cart, clock);
    if (cart_irq_pending(cart)) return clock;
  }
  return target;
}

// Lets up to a line go by, stopping `irq_delay` clocks after the next IRQ match. A skip may end
// right on a match that the beam has yet to pass, as one from the start of a line ends on a V-IRQ's
// point: that IRQ is due now, not a field later.
void SkipIdleTime(uint32_t irq_delay) {
  const bool due_now = snes_irq_match_at_beam(g_snes);
  const uint64_t until_irq = due_now ? 0 : snes_master_clocks_until_irq(g_snes);
  const bool coming = due_now || until_irq;
  const uint64_t step =
      coming ? std::min<uint64_t>(until_irq + irq_delay, kLineClocks) : kLineClocks;
  const uint64_t target = UntilChipIrq(std::min(Now() + step, g_driver.field_end));
  if (g_driver.wai_halted && coming && Now() + until_irq < target)
    g_driver.wai_rise = Now() + until_irq + kIrqDelay;
  driver_skip_to(target);
}

// For a CPU that has stopped running: delivers the IRQ, or else moves time on. False ends the
// field.
bool DeliverIrqOrWait(bool exact) {
  if (WakesForIrq()) return true;
  if (exact && !FieldOver()) RunUntilIrqIsSeen();
  if (FieldOver() || driver_stopped()) return false;

  if (driver_irq_deliverable()) {
    g_driver.wai_halted = false;
    (exact ? take_interrupt : run_interrupt)(Interrupt::kIrq);
    return true;
  }
  if (Now() <= g_snes->beam_clock) SkipIdleTime(exact ? kIrqDelay : 1);
  // HDMA holds up a CPU that runs, not one asleep in WAI: its wake still comes from the IRQ.
  (g_driver.wai_halted ? snes_sync_master_clock_parked : snes_sync_master_clock)(g_snes, Now());
  driver_sync_coprocessor();
  return true;
}

// --- The beam-exact mode

class ExactField {
 public:
  explicit ExactField(bool first) : first_(first) {}

  void Run() {
    s_going_on = this;
    s_nmi_turned_on = false;
    if (!first_) g_snes_late_nmi_hook = NoteNmiTurnedOn;
    if (!first_) DeliverVblankNmi(TakeNmi);
    for (int passes = 0; Now() < end_ && passes < kMaxPasses && !driver_stopped();) {
      if (TakeLateNmi()) continue;
      const uint64_t start = Now();
      native_pace_disarm_if_passed();
      WakeForIrq();
      if (CanRun() && RunSlice()) continue;
      if (!DeliverIrqOrWait(true)) break;
      // Only a pass that got nowhere counts: a field whose IRQs each end a WAI, twice a line, takes
      // more passes than the bound, and would lose its last lines' IRQs.
      if (Now() == start) ++passes;
    }
    g_snes_late_nmi_hook = nullptr;
  }

 private:
  // Each returns true when the guest has moved on and another slice should follow.
  //
  // With NMI off and the flag of vertical blank set, the write that turns NMI on brings the NMI
  // one instruction later. By default the guest then runs an instruction at a time, to see that
  // write. With late_nmi_event the register file calls back at the write instead, and the slice
  // stops after its instruction, so the slices run as long as any other.
  bool RunSlice() {
    const bool nmi_may_come_late = NmiMayComeLate();
    const bool watch_for_late_nmi = nmi_may_come_late && timing_rules().late_nmi_event;
    if (nmi_may_come_late && !watch_for_late_nmi && single_steps_ < kMaxSingleSteps)
      return SingleStep();
    return RunToRefresh(watch_for_late_nmi);
  }

  bool SingleStep() {
    const uint64_t start = Now();
    slice_ = {start, start + 1};
    interp_bridge_set_slice_goes_on(StepsOn);
    run_slice_at(g_driver.resume_pc, start + 1, start + 1, std::max(start + 1, g_driver.field_end));
    interp_bridge_set_slice_goes_on(nullptr);
    RunStraddlingInstruction();
    if (Now() <= start || FieldOver()) return false;
    ++single_steps_;
    DeliverLateNmiIfEnabled();
    return true;
  }

  bool RunToRefresh(bool watch_for_late_nmi) {
    const uint64_t start = Now();
    const uint64_t boundary = Boundary(start);
    const uint64_t pace_point = native_pace_point();
    const bool pacing = start < pace_point && pace_point < boundary;
    const uint64_t deadline = pacing ? pace_point : boundary;
    const uint64_t limit = pacing ? pace_point : std::max(boundary, g_driver.field_end);
    slice_ = {start, deadline};

    if (!watch_for_late_nmi && !pacing) interp_bridge_set_slice_goes_on(GoesOn);
    run_slice_at(g_driver.resume_pc, deadline, limit, limit);
    interp_bridge_set_slice_goes_on(nullptr);
    if (pacing && Now() >= pace_point) np_decide();
    RunStraddlingInstruction();

    if (watch_for_late_nmi && Now() > start && !FieldOver() && g_snes->nmi_enabled &&
        g_snes->nmi_flag) {
      DeliverLateNmiIfEnabled();
      return true;
    }
    return slice_.deadline < end_ && Now() > slice_.start && Now() < end_;
  }

  // The same for a single step after which NMI is still off, its flag set, and nothing is due:
  // the next step goes on in the same run.
  static bool StepsOn() {
    ExactField& field = *s_going_on;
    const uint64_t now = Now();
    if (!field.OnlyTheNextIsDue(now) || FieldOver() || field.first_ || g_snes->nmi_enabled ||
        !g_snes->nmi_flag || field.single_steps_ + 1 >= kMaxSingleSteps)
      return false;
    ++field.single_steps_;
    field.slice_ = {now, now + 1};
    driver_move_deadlines(now + 1, now + 1, std::max(now + 1, g_driver.field_end));
    return true;
  }

  // Whether the slice has got somewhere, and the driver, before it would start the next, has
  // nothing to do: no STP to stop at, no IRQ to deliver or WAI to wake from, no pacing to decide,
  // no NMI that has just been turned on.
  bool OnlyTheNextIsDue(uint64_t now) const {
    return now > slice_.start && !driver_stopped() && CanRun() && native_pace_point() == 0 &&
           !s_nmi_turned_on;
  }

  // The flag of vertical blank stays set until it is read or the field wraps, so every write
  // that turns NMI on meanwhile brings an NMI an instruction later: also one in a slice that
  // began with NMI on, as in a handler that turns it off and on again, or in an IRQ's handler.
  // The run stops right after the write, and the next pass delivers it.
  static void NoteNmiTurnedOn() {
    if (!g_driver.deadline) return;
    s_nmi_turned_on = true;
    stop_after_nmi_enable();
  }

  bool TakeLateNmi() const {
    if (!s_nmi_turned_on) return false;
    if (FieldOver()) {
      s_nmi_turned_on = false;
      return false;
    }
    DeliverLateNmiIfEnabled();
    return true;
  }

  uint64_t Boundary(uint64_t start) const {
    return std::min(driver_refresh_after(QuietUntil(start)), end_ - 1) + 1;
  }

  // With NMI off and the flag of vertical blank set, the write that turns NMI on brings the NMI
  // one instruction later.
  bool NmiMayComeLate() const { return !first_ && !g_snes->nmi_enabled && g_snes->nmi_flag; }

  // The NMI's handler begins a slice, which may go on as the next as any other may. Once it has,
  // an instruction that runs past the field's end, as one that starts a long DMA does, may be
  // followed by the one that straddles it, as after any slice that RunToRefresh() runs; the
  // handler's own slice is not.
  static void TakeNmi(Interrupt interrupt) {
    ExactField& field = *s_going_on;
    const uint64_t start = Now();
    field.slice_ = {start, start};
    interp_bridge_set_slice_goes_on(GoesOn);
    take_interrupt(interrupt);
    interp_bridge_set_slice_goes_on(nullptr);
    if (field.slice_.start != start) field.RunStraddlingInstruction();
  }

  // Where a slice reaches its deadline and the driver would do no more than start the next where
  // the guest stands, as Run() and RunToRefresh() would with nothing to deliver, wake or watch, the
  // slice goes on as that one instead: what the guest sees is the same, only the run between is
  // not ended. So in vertical blank, where a slice lasts a line while its flag is set and NMI is
  // on, and from there on into the lines after it.
  static bool GoesOn() {
    ExactField& field = *s_going_on;
    const uint64_t now = Now();
    if (field.slice_.deadline >= field.end_ || !field.OnlyTheNextIsDue(now) || now >= field.end_ ||
        field.NmiMayComeLate() || WatchedLines(now))
      return false;
    const uint64_t boundary = field.Boundary(now);
    if (boundary >= field.end_) return false;
    field.slice_ = {now, boundary};
    const uint64_t limit = std::max(boundary, g_driver.field_end);
    driver_move_deadlines(boundary, limit, limit);
    return true;
  }

  // Near the end of the field, where something looks for a wait between slices.
  static bool WatchedLines(uint64_t now) {
    return native_pace_watches_field_end() &&
           now + kWatchedLines * kLineClocks >= g_driver.field_end;
  }

  // Between two slices the driver has two things to look at. One is whether NMI has been turned
  // off while the flag of vertical blank is set, after which a late NMI may come; the other, near
  // the end of the field, is whether the game is waiting, where pacing or the lag statistics ask.
  // The bridge charges refresh itself, so the lines in between run as one slice. The last line's
  // slice stays one of its own, which ends the field: a slice that stops short of its deadline
  // there, as at a loop that only waits, leaves the rest of the field idle, and one that stops
  // before that line does not.
  uint64_t QuietUntil(uint64_t now) const {
    if (g_snes->nmi_flag && g_snes->nmi_enabled) return now;
    const uint32_t lines = native_pace_watches_field_end() ? kWatchedLines : 1;
    return std::max(now, g_driver.field_end - lines * kLineClocks);
  }

  void RunStraddlingInstruction() const {
    if (Now() >= end_ && !g_driver.wai_halted && g_driver.last_pc &&
        driver_final_cycle_start() < g_driver.field_end + kNmiDelay)
      driver_run_one_instruction();
  }

  // The slice that RunToRefresh() runs, or the one that it has gone on as.
  struct Slice {
    uint64_t start, deadline;
  };

  // The field that Run() runs, which the callbacks of its slices look at.
  static inline ExactField* s_going_on;
  const bool first_;
  const uint64_t end_ = g_driver.field_end + kFieldOverrun;
  int single_steps_ = 0;
  Slice slice_{};
};

// --- The simple mode: slices as long as the field, and interrupts that cost nothing

void RunSimpleField(bool first) {
  if (!first) DeliverVblankNmi(run_interrupt);
  for (int passes = 0; passes < kMaxPasses && !FieldOver() && !driver_stopped();) {
    const uint64_t start = Now();
    WakeForIrq();
    if (CanRun()) {
      const uint64_t pace_point = native_pace_point();
      const bool pacing = Now() < pace_point;
      run_simple_slice(pacing ? pace_point : g_driver.field_end);
      if (pacing && Now() >= pace_point) {
        np_decide();
        continue;
      }
    }
    if (!DeliverIrqOrWait(false)) break;
    if (Now() == start) ++passes;
  }
}

}  // namespace

int run_frame_body() {
  const bool first = g_driver.resume_pc == 0;
  const bool exact = timing_rules().beam_exact;
  BeginField(first);
  if (exact)
    ExactField(first).Run();
  else
    RunSimpleField(first);
  EndField(exact);
  return 0;
}

int snes_beam_frame_driver_run_frame() {
  static constexpr OracleFrameOps kOps{run_frame_body, driver_keep_save, driver_keep_restore,
                                       sizeof(DriverKeep), offsetof(DriverKeep, last_pc)};
  return g_frame_oracle && g_frame_oracle(&kOps) ? 0 : run_frame_body();
}

void snes_beam_frame_driver_reset() {
  native_pace_release();
  g_driver = {};
}

void snes_beam_frame_driver_draw_ppu_frame_observed(PpuLineCallback callback, void* user) {
  if (!PpuPixelsRequested()) return;
  Ppu* ppu = g_snes->ppu;
  if (!ppu_rasterReplayReady() || !ppu_rasterRenderBegin(ppu)) {
    std::fputs("[snes] incomplete beam picture history; refusing a stale field\n", stderr);
    g_fail = true;
    return;
  }
  for (int line = 1; line <= kPpuPictureLines; ++line) {
    ppu_rasterApplyLine(ppu, line - 1);
    if (callback || !g_snes->render_off) ppu_renderRasterLine(ppu, line);
    if (callback) callback(ppu, line, user);
  }
  ppu_rasterRenderEnd(ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() {
  snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr);
}

RtlGameInfo snes_beam_frame_driver_game_info(const char* id) {
  return {
      .id = id,
      .run_frame = snes_beam_frame_driver_run_frame,
      .draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame,
      .state_save = snes_beam_frame_driver_state_save,
      .state_load = snes_beam_frame_driver_state_load,
      .state_loaded = snes_beam_frame_driver_state_loaded,
      .session_reset = snes_beam_frame_driver_reset,
      .state_identity = snes_beam_frame_driver_state_identity,
      .state_preflight = snes_beam_frame_driver_state_preflight,
  };
}
