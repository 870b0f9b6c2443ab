// Which compiled routines may run on the image that is in the machine.
//
// The generated program registers itself before main(). Machine construction calls
// snes_program_sources_begin() first, and whoever loads or patches the ROM then calls
// snes_program_sources_apply(). That withdraws each routine whose bytes have changed, and those
// that call it directly; whatever cannot be trusted runs on the interpreter. It never fails.
#pragma once

#include <cstdint>
#include <cstdio>

#include "execution/program/program_tables.h"

// Both say why when they refuse. The records must outlive the process's use of them.
bool snes_program_module_register(const ProgramModule* module);
bool snes_program_sources_register(const ProgramSources* sources);

inline constexpr char kMainProgramId[] = "main";
const ProgramModule* snes_program_module_find(const char* id);
inline const ProgramModule* snes_program_module_active() { return nullptr; }

void snes_program_sources_begin();
// A null module means "main". Between two begins the image must stay in the same buffer, at the
// same size; otherwise everything is interpreted. `cause` only labels the call.
int snes_program_sources_apply(const ProgramModule* module, const uint8_t* image, uint64_t size,
                               const char* cause);

// How many routines the last apply withdrew.
uint32_t snes_program_sources_invalidated();
// For the exit report: what was withdrawn, and why.
void snes_program_sources_report(std::FILE* out);
