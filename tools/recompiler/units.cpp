/*
 * Groups the lowered routines by the page of their entry address and builds one source text per
 * page, then spreads those units over a fixed number of shards that pull them in by #include.
 * Results go into the caller's map, keyed by file name. Units are visited in page order, so shard
 * assignment is repeatable for the same input.
 */
#include <algorithm>
#include <vector>

#include "execution/interpreter/cpu_state.h"
#include "recompiler/generated_files.h"
#include "util/text.h"

namespace {

constexpr uint32_t kPageSize = 0x800;

struct Unit {
  // A set, so a callee shared by several routines is declared once.
  std::set<Location> callees;
  bool has_hook = false;
  std::string routines;
};

std::string UnitText(const Program& program, const Unit& unit) {
  std::string text = kGeneratedBanner;
  text += "#include \"execution/compiled/compiled.h\"\n\nusing namespace compiled;\n\n";
  if (unit.has_hook) text += "extern uint8_t g_snes_mod_hook_armed[];\n";
  for (const Location callee : unit.callees)
    text += "RecompResult " + program.Find(callee)->Name() + "(CpuState*);\n";
  return text + unit.routines;
}

}  // namespace

void WriteUnits(const Program& program, const LoweredProgram& lowered, int shard_count,
                GeneratedFiles& files) {
  std::map<uint32_t, Unit> units;
  for (const auto& [entry, routine] : lowered) {
    // Clearing the low 11 bits gives the page start: 0x018A34 falls in 0x018800.
    Unit& unit = units[entry.pc24 & ~(kPageSize - 1)];
    unit.callees.insert(routine.callees.begin(), routine.callees.end());
    unit.has_hook |= routine.has_hook;
    unit.routines += '\n' + routine.text;
  }

  std::vector<std::string> shards(shard_count, kGeneratedBanner);
  std::vector<size_t> sizes(shard_count);
  for (const auto& [page, unit] : units) {
    const std::string name = Format("unit_%02X_%04X.cpp", bank_of(page), offset_of(page));
    const std::string& text = files[name] = UnitText(program, unit);
    // Greedy balancing by text size: with sizes 50, 30, 40 the next unit goes to shard 1, and ties
    // take the lowest index. Needs at least one shard.
    const auto lightest = std::ranges::min_element(sizes);
    *lightest += text.size();
    // The checksum changes the shard whenever the unit changes, which is what rebuilds it.
    shards[lightest - sizes.begin()] +=
        Format("#include \"%s\"  // %08X\n", name.c_str(), crc32_compute(AsBytes(text)));
  }
  // Shards that received no unit are still emitted, holding just the banner, so the file names
  // depend on shard_count alone.
  for (int i = 0; i < shard_count; ++i) files[Format("shard_%d.cpp", i)] = shards[i];
}
