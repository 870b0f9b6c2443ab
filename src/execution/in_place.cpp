#include "execution/in_place.h"

#include "execution/refresh.h"
#include "machine/guest_scope.h"

bool interp_in_place_catch_up_before(uint32_t pc24) {
  bridge_catch_up_compiled(pc24);
  if (bridge_deadline_passed()) return false;
  RtlGuestScopeCheckpoint();
  snes_refresh_follow();
  // Its plan of the next attention is left to the boundary after the instruction: until then
  // nothing is deferred, so the machine is caught up after it as after any instruction that
  // reaches the next attention.
  return true;
}

void interp_in_place_catch_up_after(uint32_t pc24, uint16_t next) {
  const Executed& cost = g_interp_executed;
  bridge_catch_up({LastInstructionTimeline::Source::kInterpreted, g_cpu.master - cost.clocks, pc24,
                   bridge_program_address(next), cost.clocks, cost.cycles, cost.log});
}
