// How compiled code hands a transfer to the interpreter.
//
// Under a bounce, which is where compiled code runs during a frame, each of these is a yield: the
// run below goes on at the target and resumes the parked frames when the guest comes back to them.
// Outside one, as when a tester calls a routine directly, they interpret in a nested run until the
// guest returns. Either way the routine passes the result on. `site` is the transferring
// instruction, at the address it was compiled for.
#pragma once

#include <cstdint>

#include "execution/coverage/coverage.h"
#include "execution/interpreter/cpu_state.h"

// The rest of the routine's frame, from `target`. When that is the site itself or its mirror, one
// instruction is interpreted and the routine resumed after it.
[[nodiscard]] RecompResult interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target,
                                                        uint32_t site, uint16_t entry_s,
                                                        uint8_t hrv, SiteKind kind);
[[nodiscard]] inline RecompResult interp_tier_dispatch_tail(CpuState* cpu, uint32_t target,
                                                            uint32_t site, uint16_t entry_s,
                                                            uint8_t hrv) {
  return interp_tier_dispatch_tail_ex(cpu, target, site, entry_s, hrv, SiteKind::kIndirectDispatch);
}

// A return, its level popped, to an entry that has no routine for the live widths.
[[nodiscard]] RecompResult interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target,
                                                              uint32_t site, uint16_t s_after);
// A return, its level popped, to anywhere but the compiled caller.
[[nodiscard]] RecompResult interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target,
                                                                 uint32_t site);
// A call, its return address of `frame_size` bytes pushed, to code without a routine.
[[nodiscard]] RecompResult interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site,
                                                      uint8_t frame_size, uint32_t* return_pc);

// Whether the running compiled code was entered by the interpreter.
[[nodiscard]] bool interp_bridge_in_bounce();
// Whether it was, and every level since shares the frame that the interpreter called.
[[nodiscard]] bool interp_bridge_has_direct_paired_bounce();
// Whether a return, by S before and after its pull, leaves for a frame that the interpreter owns.
[[nodiscard]] bool interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after);

// The address after the instruction at `pc24`.
uint32_t interp_fallthrough_pc(uint32_t pc24, uint8_t opcode, bool m, bool x);

// Calls and returns handed to the interpreter, and hand-backs outside a bounce.
uint32_t interp_tier_hit_count();
void interp_tier_hit_count_reset();
