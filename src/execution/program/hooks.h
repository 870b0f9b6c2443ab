// The declared places at which native code may change the game without patching its ROM.
//
// A hook site is an instruction before which a handler runs while the hook is armed: once for each
// time that the guest gets there, in whichever tier. An operand site is an instruction whose
// immediate operand can be replaced; compiled code leaves those to the interpreter. The game layer
// declares both in game/sites.txt, and the generated program registers them before main().
#pragma once

#include <cstdint>

#include "execution/interpreter/cpu_state.h"

// Returns 0 to let the hooked instruction run, or one of the hook's targets in the site's bank to
// go on there instead. It may change memory and any register but M, X, E, S and PB.
using ModHookHandler = uint32_t (*)(CpuState* cpu, uint32_t site);

struct ModHookEntry {
  static constexpr uint32_t kMaxSites = 4;

  ModHookHandler handler;
  const char* name;
  uint32_t sites[kMaxSites];  // Usually an address and its FastROM mirror.
  uint32_t site_count;
  const uint16_t* targets;
  uint32_t target_count;
  uint32_t armed_index;
};

// `armed` holds one byte for each hook.
bool snes_mod_hook_register_program(const ModHookEntry* hooks, uint32_t count, uint8_t* armed);
// Arms or disarms every hook that has this site. False when none has.
bool snes_mod_hook_arm(uint32_t pc24, bool armed);
// Runs the handler, undoing and reporting what it must not do. Returns 0 or where to go on.
uint32_t snes_mod_hook_invoke(CpuState* cpu, const ModHookEntry* hook, uint32_t site);
// The same for the first armed hook that has this site, if any.
uint32_t snes_mod_hook_run(CpuState* cpu, uint32_t pc24);
// The interpreter's pre-opcode hook at every armed site.
void mod_hook_interp(CpuState* cpu, uint32_t pc24);
// Compiled code is handing back an instruction whose hook has run: it is not to run again.
void snes_mod_hook_note_ran(const CpuState* cpu, uint32_t site);

// `offsets` are those of the instructions' opcodes in the image.
bool snes_mod_operand_register_sites(const uint32_t* offsets, uint32_t count);
// Replaces the operand of the instruction at pc24 for good. False, with a line, when no site is
// declared there.
bool snes_mod_operand_set(uint32_t pc24, int16_t value);
// How many sites are overridden.
extern int g_snes_mod_operand_active;
