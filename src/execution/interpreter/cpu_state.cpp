/*
 * Defines the one global CPU state and sets it to power-on values.
 */
#include "execution/interpreter/cpu_state.h"

CpuState g_cpu;
uint64_t g_next_attention;

void cpu_state_init(CpuState* cpu, uint8_t* wram) {
  *cpu = {};
  cpu->S = 0x01FF;
  cpu->m = cpu->x = cpu->e = cpu->i = 1;
  cpu->wram = wram;
  cpu_mirrors_to_p(cpu);
}
