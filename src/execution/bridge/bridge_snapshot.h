// The bridge's own state, for whoever runs the guest and then puts the machine back, and the
// controls with which the differential testers choose a tier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "execution/bridge/bridge.h"
#include "execution/compiled/parked_frames.h"
#include "execution/coverage/execution_share.h"
#include "execution/interpreter/interp816.h"

// The last value read from a polled address. A different one counts as progress.
struct DynamicValueSlot {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
  uint8_t reserved[2];
};
using DynamicValues = std::array<DynamicValueSlot, 64>;

// What snapshots hold of the bridge.
struct BridgeRollbackState {
  uint32_t magic;
  uint32_t reserved0;
  uint64_t apu_pending_master;
  uint64_t write_epoch, continuous_read_epoch, dynamic_progress_epoch;
  // Of an instruction in progress, which a snapshot never interrupts.
  uint64_t bus_master;
  uint32_t bus_cycles, bus_timing_active;
  uint32_t resume_pc24;
  uint32_t wai_yield;
  uint64_t master_deadline;
  DynamicValues dynamic_values;
  uint64_t irq_poll_cycles;
  uint32_t irq_poll_state;
  uint32_t reserved1;
};
static_assert(sizeof(BridgeRollbackState) == 600);

constexpr size_t interp_bridge_rb_state_size() { return sizeof(BridgeRollbackState); }
void interp_bridge_rb_state_save(BridgeRollbackState* out);
[[nodiscard]] bool interp_bridge_rb_state_valid(const void* blob, size_t size);
// Drops the parked frames, which belong to the time that is being left.
void interp_bridge_rb_state_load(const BridgeRollbackState* state);

// What run-ahead keeps around its speculative frames, so that they cost the real ones neither their
// parked frames nor their place in the reports.
struct BridgeSpeculationState {
  ParkedFrames parked;
  std::array<Interp816Work, 2> interpreted;
  ExecutionAccount account;
};
void interp_bridge_speculation_keep(BridgeSpeculationState* out);
void interp_bridge_speculation_restore(const BridgeSpeculationState* state);

// What a tester keeps around its runs.
struct BridgeOracleState;
struct BridgeOracleStateDeleter {
  void operator()(BridgeOracleState* state) const;
};
using BridgeOracleStatePtr = std::unique_ptr<BridgeOracleState, BridgeOracleStateDeleter>;
[[nodiscard]] BridgeOracleStatePtr interp_bridge_oracle_keep();
void interp_bridge_oracle_restore(const BridgeOracleState* state);

// Names a routine: pc24 << 3 | e << 2 | m << 1 | x.
inline uint32_t interp_bridge_oracle_key(const CpuState* cpu, uint32_t pc24) {
  return (pc24 & kAddressMask) << 3 | cpu_mode_bits(cpu);
}

// The interpreter enters no compiled code, all but one routine (0 for none), or only those listed.
// The list is not copied.
void interp_bridge_oracle_interp_only(bool on);
void interp_bridge_oracle_exclude(uint32_t key);
void interp_bridge_oracle_allow(std::span<const uint32_t> keys, bool on);
// Whether those controls let the routine of `key` run compiled.
[[nodiscard]] bool interp_bridge_oracle_allows(uint32_t key);
// How many compiled frames are parked.
uint32_t interp_bridge_oracle_paused();

// Hooks, each null for none. At an interpreted call that has a routine, before the controls above
// decide:
void interp_bridge_oracle_on_candidate(void (*hook)(uint32_t key));
// Whenever the interpreter enters or resumes compiled code:
void interp_bridge_oracle_on_entry(void (*hook)(uint32_t key));
// Just before it enters a routine by a call. May run the guest, and must put everything back:
void interp_bridge_oracle_on_call(void (*hook)(CpuState* cpu, uint32_t pc24, uint8_t hrv));

enum class OracleRunMode : uint8_t {
  kCompiled,
  kInterpreted,
  kMixed,  // Interpreted, with the calls that the controls above allow compiled.
};
// Runs the call to `pc24`, its return address of `hrv` bytes pushed. Not 0 when it returned.
uint32_t interp_bridge_oracle_run_call(CpuState* cpu, uint32_t pc24, uint8_t hrv,
                                       OracleRunMode mode, uint64_t master_budget);
