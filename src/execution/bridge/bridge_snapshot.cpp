/*
 * Copies the bridge's global state out and back for snapshots, for speculative frames and for
 * testers that run one call on a chosen tier. Snapshots use a fixed record:
 * interp_bridge_rb_state_valid() checks its ranges, and must come before the load, which looks
 * only at the magic. A tester keeps the state, sets the controls, runs the call and restores. The
 * controls themselves are not part of what is kept.
 */
#include "execution/bridge/bridge_snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "execution/bridge/bridge_state.h"
#include "execution/compiled/dispatch.h"

struct BridgeOracleState {
  ParkedFrames parked;
  bool unwind_active;
  Unwind unwind;
  PreOpcodeRedirect redirect;
  Deadlines deadlines;
  bool apu_driving;
  uint32_t wlog_pc24;
  LastInstruction last_instruction;
};

namespace {

constexpr uint32_t kRollbackMagic = 0x49425253;  // "SRBI"

// A slot in use must hold exactly 1, because bridge_polled_value() tests only bit 40 of the packed
// entry.
bool SlotIsValid(const DynamicValueSlot& slot) {
  return slot.valid == 0 || (slot.valid == 1 && slot.address <= kAddressMask);
}

// No run lies below this call to take a yield, so ends_trial is set for just as long as the
// routine runs.
uint32_t RunCompiledCall(CpuState* cpu, uint32_t pc24, uint8_t hrv) {
  bridge_install_edge_hooks();
  g_bridge.caught_up_cycles = cpu->cycles;
  g_bridge.deadlines.ends_trial = true;
  const RecompResult result = cpu_dispatch_pc_paired(cpu, pc24, hrv);
  g_bridge.deadlines.ends_trial = false;
  // After a yield the guest goes on at the address that the yield named, otherwise at the one that
  // the return has just pulled.
  bridge_catch_up_compiled(g_lle_unwind_active ? g_bridge.unwind.pc24
                                               : bridge_pulled_return_address(hrv));
  bridge_settle();
  bridge_apu_flush(cpu);
  cpu_mirrors_to_p(cpu);
  return result == 0 && !g_lle_unwind_active;
}

}  // namespace

// The bus and reserved fields stay zero, so equal states give equal bytes.
void interp_bridge_rb_state_save(BridgeRollbackState* out) {
  if (!out) return;
  *out = {};
  out->magic = kRollbackMagic;
  out->apu_pending_master = g_bridge.apu_pending_master;
  out->write_epoch = g_bridge.epochs.write;
  out->continuous_read_epoch = g_bridge.epochs.continuous_read;
  out->dynamic_progress_epoch = g_bridge.epochs.dynamic;
  out->resume_pc24 = g_bridge.resume_pc24;
  out->wai_yield = g_bridge.took_wai;
  out->master_deadline = g_bridge.deadlines.master;
  // Relies on a little-endian host: value 0x80 read at 0x002140 is packed as 0x0000018000002140,
  // which gives address 0x2140, value 0x80 and valid 1.
  out->dynamic_values = std::bit_cast<DynamicValues>(g_bridge.polled_values);
  out->irq_poll_cycles = g_irq_poll.cycles;
  out->irq_poll_state = static_cast<uint32_t>(g_irq_poll.state);
}

bool interp_bridge_rb_state_valid(const void* blob, size_t size) {
  BridgeRollbackState state;
  if (!blob || size != sizeof state) return false;
  std::memcpy(&state, blob, sizeof state);
  // The limit on irq_poll_state keeps the load's cast within the enum's values.
  return state.magic == kRollbackMagic && state.apu_pending_master <= UINT32_MAX &&
         state.bus_cycles <= UINT16_MAX && state.bus_timing_active <= 1 && state.wai_yield <= 1 &&
         state.resume_pc24 <= kAddressMask &&
         state.irq_poll_state <= static_cast<uint32_t>(IrqPollSample::State::kWasSet) &&
         std::ranges::all_of(state.dynamic_values, SlotIsValid);
}

void interp_bridge_rb_state_load(const BridgeRollbackState* state) {
  if (!state || state->magic != kRollbackMagic) return;
  g_bridge.apu_pending_master = state->apu_pending_master;
  g_bridge.epochs.write = state->write_epoch;
  g_bridge.epochs.continuous_read = state->continuous_read_epoch;
  g_bridge.epochs.dynamic = state->dynamic_progress_epoch;
  if (state->resume_pc24 != g_bridge.resume_pc24)
    bridge_log_resume(g_bridge.resume_pc24, state->resume_pc24, ResumeSite::kRollback,
                      ResumeChange::kRestore);
  g_bridge.resume_pc24 = state->resume_pc24;
  g_bridge.took_wai = state->wai_yield != 0;
  // Going through the setter also clears the event deadline, which belonged to the old time.
  interp_bridge_set_master_deadline(state->master_deadline);
  g_bridge.polled_values = std::bit_cast<decltype(g_bridge.polled_values)>(state->dynamic_values);
  g_irq_poll.cycles = state->irq_poll_cycles;
  g_irq_poll.state = static_cast<IrqPollSample::State>(state->irq_poll_state);

  // These name moments of the time that is being left, which the clocks may now reach again.
  g_parked_frames.count = 0;
  g_bridge.last_instruction = {};
  // If kept, a stamp with the same count and address could match an instruction that is run again.
  g_bridge.pc_hook_told = {};
  g_bridge.irq_hold_cycles = kNever;
  // Needs no place in the snapshot: the resume address is that STP, so the next run stops there
  // again.
  g_bridge.took_stp = false;
  snes_timing_horizon_invalidate();
}

void interp_bridge_speculation_keep(BridgeSpeculationState* out) {
  *out = {g_parked_frames, g_interp816_work, g_execution_account};
}

// Must follow any interp_bridge_rb_state_load(), which empties the parked frames. A count out of
// range restores nothing, the counters included.
void interp_bridge_speculation_restore(const BridgeSpeculationState* state) {
  if (state->parked.count > kRecompStackLevels) return;
  g_parked_frames = state->parked;
  g_interp816_work = state->interpreted;
  g_execution_account = state->account;
}

// Key 0 cannot be excluded, as 0 means none. With allow_on set, an empty list lets nothing run
// compiled. Address 0x008000 with e=0, m=1, x=1 has the key 0x40003.
bool interp_bridge_oracle_allows(uint32_t key) {
  const OracleControls& oracle = g_bridge.oracle;
  if (oracle.interp_only || (oracle.exclude != 0 && oracle.exclude == key)) return false;
  return !oracle.allow_on || std::ranges::count(oracle.allow, key) > 0;
}

// Defined here because the header only declares the type, and delete needs it complete.
void BridgeOracleStateDeleter::operator()(BridgeOracleState* state) const { delete state; }

BridgeOracleStatePtr interp_bridge_oracle_keep() {
  return BridgeOracleStatePtr(new BridgeOracleState{
      g_parked_frames, g_lle_unwind_active, g_bridge.unwind, g_bridge.redirect, g_bridge.deadlines,
      g_interp_apu_driving, g_interp_wlog_pc24, interp_bridge_last_instruction()});
}

void interp_bridge_oracle_restore(const BridgeOracleState* state) {
  if (!state) return;
  g_parked_frames = state->parked;
  g_lle_unwind_active = state->unwind_active;
  g_bridge.unwind = state->unwind;
  g_bridge.redirect = state->redirect;
  g_bridge.deadlines = state->deadlines;
  g_interp_apu_driving = state->apu_driving;
  g_interp_wlog_pc24 = state->wlog_pc24;
  // Kept as one pair but stored in two places; g_bridge.last_instruction, the timeline for HDMA,
  // is something else and is not restored.
  g_last_instruction_pc24 = state->last_instruction.pc24;
  g_bridge.last_dma_charged = state->last_instruction.dma_charged;
  snes_timing_horizon_invalidate();
}

// Each setter must recheck, or the common entry, which reads only checks_entries, would pass the
// new control by.
void interp_bridge_oracle_interp_only(bool on) {
  g_bridge.oracle.interp_only = on;
  bridge_recheck_entries();
}

void interp_bridge_oracle_exclude(uint32_t key) {
  g_bridge.oracle.exclude = key;
  bridge_recheck_entries();
}

void interp_bridge_oracle_allow(std::span<const uint32_t> keys, bool on) {
  g_bridge.oracle.allow = keys;
  g_bridge.oracle.allow_on = on;
  bridge_recheck_entries();
}

void interp_bridge_oracle_on_candidate(void (*hook)(uint32_t key)) {
  g_bridge.oracle.candidate = hook;
  bridge_recheck_entries();
}

void interp_bridge_oracle_on_entry(void (*hook)(uint32_t key)) {
  g_bridge.oracle.collect = hook;
  bridge_recheck_entries();
}

void interp_bridge_oracle_on_call(void (*hook)(CpuState* cpu, uint32_t pc24, uint8_t hrv)) {
  g_bridge.oracle.call = hook;
  bridge_recheck_entries();
}

uint32_t interp_bridge_oracle_paused() { return static_cast<uint32_t>(g_parked_frames.count); }

// Overwrites the deadlines and the IRQ query and leaves them so; interp_bridge_oracle_restore()
// brings back the kept ones. Only kCompiled heeds the budget: at clock 1,000,000 with a budget of
// 50,000 the deadline is 1,050,000.
uint32_t interp_bridge_oracle_run_call(CpuState* cpu, uint32_t pc24, uint8_t hrv,
                                       OracleRunMode mode, uint64_t master_budget) {
  const bool compiled = mode == OracleRunMode::kCompiled;
  interp_bridge_set_master_deadline(compiled ? cpu->master + master_budget : 0);
  interp_bridge_set_irq_deadline(nullptr);
  if (compiled) return RunCompiledCall(cpu, pc24, hrv);

  interp_bridge_oracle_interp_only(mode == OracleRunMode::kInterpreted);
  // The return address is already pushed, so S is the level to return past: with two bytes pushed
  // from 0x01FF it is 0x01FD, and the return lifts it to 0x01FF.
  const uint32_t result = interp_bridge_run_ex2(cpu, {.pc24 = pc24, .exit_s = cpu->S});
  // Leaves the switch off even if the caller had it on.
  interp_bridge_oracle_interp_only(false);
  return result;
}
