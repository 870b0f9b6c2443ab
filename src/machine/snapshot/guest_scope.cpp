/*
 * Copies the running machine into a heap snapshot, puts it back or compares two of them, and
 * builds on that to run a callback whose effects are undone. RtlGuestScopeRun saves, raises the
 * scope flag, runs the body and restores. Checkpoints inside the body count the budget down, and
 * the last one jumps back to RunWithinBudget. The flag, the budget and the jump buffer are single
 * globals, so GuestIsIdle refuses a scope inside a scope.
 */
#include "machine/snapshot/guest_scope.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <memory>

#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "execution/compiled/call_stack.h"
#include "machine/beam/beam.h"
#include "machine/beam/timing_horizon.h"
#include "machine/cart/cart_chip.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime_internal.h"
#include "machine/frame/frame_driver_internal.h"
#include "machine/snapshot/execution_residue.h"
#include "machine/snapshot/machine_stream.h"

bool g_guest_scope_active;

// The Snes copy includes its pointers to the other parts, so a snapshot can go back only into the
// machine it was taken from, while those parts are still alive.
struct RtlOracleSnapshot {
  ByteArray stream;
  ExecutionResidue residue;
  // Whole records, since an experiment can begin mid-field, when more is live than streams hold.
  Snes snes;
  Dma dma;
  Ppu ppu;
  uint64_t dma_charged;
  FrameDriver driver;
  TailcallContext tailcall;
  const char* last_routine;
  bool speculative;
  // The MSU-1's registers and data file, which the machine stream leaves out, as a state kept in
  // memory lets the music play on.
  Msu1SnapshotRecord msu;
  // The clock of a coprocessor that keeps it outside the machine stream. Left as the run being
  // undone moved it, the chip would stand still until the S-CPU caught up with that run's end.
  std::array<uint8_t, sizeof(uint64_t)> chip_clock;
};

namespace {

// Checkpoints left. With a budget of 3, the third checkpoint ends the body. RtlGuestScopeRun
// refuses 0, because the count is tested after the decrement and would pass zero by.
int s_guest_scope_budget;
std::jmp_buf s_guest_scope_jump;

void SaveLoadChipClock(MemorySaveLoadStream stream) {
  cart_saveload_chip_clock(g_snes->cart, &stream);
}

// Restoring replaces state that running guest code would still be using, so no routine, interrupt
// or bridge run may be in progress.
bool GuestIsIdle() {
  return std::this_thread::get_id() == g_runtime.frame_thread && !g_guest_scope_active &&
         g_recomp_stack_top == 0 && !cpu_interrupt_context_active() &&
         interp_bridge_guest_scope_idle();
}

// The timing horizon is dropped on entry and on exit, so that one worked out on one side is not
// used on the other.
void SetScope(bool on) {
  g_guest_scope_active = on;
  ppu_setGuestScope(on);
  snes_timing_horizon_invalidate();
}

// The setjmp needs a frame that is still live when the jump comes, and a separate function keeps
// it away from the caller's lock and snapshot. The jump makes setjmp return 1, which reads as
// false.
[[gnu::noinline]] bool RunWithinBudget(bool (*body)(void*), void* context) {
  if (setjmp(s_guest_scope_jump) != 0) return false;
  return body(context);
}

// The offset of the first difference in [begin, end), or `end`.
size_t Mismatch(const ByteArray& a, const ByteArray& b, size_t begin, size_t end) {
  // The second array is not bounds-checked, so `end` must lie within both.
  return std::mismatch(a.begin() + begin, a.begin() + end, b.begin() + begin).first - a.begin();
}

}  // namespace

RtlOracleSnapshot* RtlOracleSave() {
  if (!g_snes) return nullptr;
  const ApuLockGuard lock;
  // Owned here until the release at the end, so a failed stream frees the half-filled snapshot.
  auto snapshot = std::make_unique_for_overwrite<RtlOracleSnapshot>();
  snapshot->stream.resize(snes_stream_size(g_snes));
  auto stream = MemorySaveLoadStream::Saving(snapshot->stream);
  snes_saveload_current(g_snes, &stream);
  if (stream.failed) return nullptr;

  rtl_rb_residue_capture(&snapshot->residue);
  snapshot->snes = *g_snes;
  snapshot->dma = *g_snes->dma;
  snapshot->ppu = *g_snes->ppu;
  snapshot->dma_charged = g_snes_dma_charged;
  snapshot->driver = g_driver;
  cpu_tailcall_context_save(&snapshot->tailcall);
  snapshot->last_routine = g_last_recomp_func;
  snapshot->speculative = RtlSpeculativeFrame();
  msu1_save_state(&snapshot->msu);
  SaveLoadChipClock(MemorySaveLoadStream::Saving(snapshot->chip_clock));
  return snapshot.release();
}

void RtlOracleLoad(const RtlOracleSnapshot* snapshot) {
  if (!snapshot) return;
  const ApuLockGuard lock;
  g_last_recomp_func = snapshot->last_routine;
  cpu_tailcall_context_restore(&snapshot->tailcall);
  auto stream = MemorySaveLoadStream::Loading(snapshot->stream);
  // The stream comes first, for the state that the whole records do not hold. The records then
  // overwrite what they share with it, as they are also exact in mid-field.
  snes_saveload_current(g_snes, &stream);
  *g_snes = snapshot->snes;
  *g_snes->dma = snapshot->dma;
  *g_snes->ppu = snapshot->ppu;
  g_snes_dma_charged = snapshot->dma_charged;
  g_driver = snapshot->driver;
  // This writes into the DMA and PPU objects, so it has to follow the copies that replace them.
  rtl_rb_residue_apply(snapshot->residue);
  SaveLoadChipClock(MemorySaveLoadStream::Loading(snapshot->chip_clock));
  cart_state_restored(g_snes->cart);
  msu1_put_back_state(snapshot->msu);
}

size_t RtlOracleDiff(const RtlOracleSnapshot* a, const RtlOracleSnapshot* b) {
  if (!a || !b) return 0;
  const size_t common = std::min(a->stream.size(), b->stream.size());
  size_t offset = Mismatch(a->stream, b->stream, 0, kStreamOutputRingBegin);
  if (offset == kStreamOutputRingBegin)
    offset = Mismatch(a->stream, b->stream, kStreamOutputRingEnd, common);
  // The offset is raised by one so that a difference in the first byte gives 1 and not 0. Streams
  // of 300,000 and 300,008 bytes that agree over the shared part give 300,001.
  return offset == common && a->stream.size() == b->stream.size() ? 0 : offset + 1;
}

void RtlOracleFree(RtlOracleSnapshot* snapshot) { delete snapshot; }

// Turning it on remembers the flag as it was, and turning it off puts that back. Calls therefore
// come in pairs: a second "on" in a row would remember the first one's true.
bool RtlOracleSpeculative(bool on) {
  static bool was_speculative;
  if (on) was_speculative = RtlSpeculativeFrame();
  RtlSetSpeculativeFrame(on || was_speculative);
  ppu_setGuestScope(on);
  return RtlSpeculativeFrame();
}

bool RtlGuestScopeRun(bool (*body)(void* context), void* context, int budget) {
  if (!body || budget == 0 || !GuestIsIdle()) return false;
  const ApuLockGuard lock;
  const std::unique_ptr<RtlOracleSnapshot> before(RtlOracleSave());
  if (!before) return false;

  SetScope(true);
  s_guest_scope_budget = budget;
  RtlSetSpeculativeFrame(true);
  const bool result = RunWithinBudget(body, context);
  SetScope(false);

  // Both unwinds run before the restore, whether the body returned or was cut off by the jump,
  // which may have left guest calls half done.
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  RtlOracleLoad(before.get());
  // RtlOracleLoad leaves this flag alone, so it is put back by hand.
  RtlSetSpeculativeFrame(before->speculative);
  return result;
}

void rtl_guest_scope_spend() {
  if (--s_guest_scope_budget == 0) std::longjmp(s_guest_scope_jump, 1);
}
