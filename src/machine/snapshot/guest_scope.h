// Experiments on the guest that leave no trace, for the differential testers.
//
// An oracle snapshot holds the whole machine, to be put back or compared. A guest scope takes one,
// runs a callback under a budget of instructions and puts everything back.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtlOracleSnapshot;

// Null without a machine. The caller frees it. The bridge's own state is not part of it.
[[nodiscard]] RtlOracleSnapshot* RtlOracleSave();
void RtlOracleLoad(const RtlOracleSnapshot* snapshot);
// 0 when the two machine streams agree, sound output aside; else 1 + the first differing offset.
size_t RtlOracleDiff(const RtlOracleSnapshot* a, const RtlOracleSnapshot* b);
void RtlOracleFree(RtlOracleSnapshot* snapshot);
// While on, frames are speculative and the PPU records nothing. Returns the speculative flag.
bool RtlOracleSpeculative(bool on);

// Returns the body's result; false when the budget ran out, or when called off the frame thread or
// while guest code is running. The budget ends the body by a long jump: it must hold no destructor.
[[nodiscard]] bool RtlGuestScopeRun(bool (*body)(void* context), void* context, int budget);

extern bool g_guest_scope_active;
inline bool RtlGuestScopeActive() { return g_guest_scope_active; }

// Spends one instruction of the budget, and leaves the scope when that was the last.
void rtl_guest_scope_spend();
inline void RtlGuestScopeCheckpoint() {
  if (g_guest_scope_active) [[unlikely]]
    rtl_guest_scope_spend();
}
