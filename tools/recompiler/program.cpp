/*
 * Builds the function name under which the generated tables know a routine, and looks up and
 * counts over the program's map of routines.
 */
#include "recompiler/program.h"

#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"
#include "util/text.h"

std::string Routine::Name() const {
  const char* mode = kModeNames[entry.mode];
  if (entry.pc24 < kMirrorBit) return Format("stat_%06X_%s", entry.pc24, mode);
  return Format("bank_%02X_%04X_%s", bank_of(entry.pc24), offset_of(entry.pc24), mode);
}

const Routine* Program::Find(Location entry) const {
  const auto found = routines.find(entry);
  return found == routines.end() ? nullptr : &found->second;
}

// A place that two routines hold counts twice, once for each.
size_t Program::LabelCount() const {
  size_t count = 0;
  for (const auto& [entry, routine] : routines) count += routine.blocks.size();
  return count;
}
