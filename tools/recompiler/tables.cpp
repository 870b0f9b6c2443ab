/*
 * Writes the text of four C++ sources that hold the recompiled program's tables. Each builder
 * collects rows as text, has ConstantArray wrap them into a definition, and takes the count
 * printed beside it from the container that the rows came from. WriteTables stores the results
 * under their file names. The dispatch and resume tables name routines by Routine::Name(), so
 * TableFileHeader declares those functions first.
 */
#include <array>
#include <vector>

#include "recompiler/generated_files.h"
#include "util/text.h"

namespace {

// Gathers the routines that share an address into one row. The entry's mode is the index of the
// slot, so it must be below 4; a slot that no routine fills becomes nullptr.
std::string DispatchFile(const Program& program) {
  std::map<uint32_t, std::array<std::string, 4>> entries;
  for (const auto& [entry, routine] : program.routines)
    entries[entry.pc24][entry.mode] = routine.Name();
  std::string rows;
  for (auto& [pc24, names] : entries) {
    for (std::string& name : names)
      if (name.empty()) name = "nullptr";
    rows += Format("    {0x%06X, {%s, %s, %s, %s}, 0},\n", pc24, names[0].c_str(), names[1].c_str(),
                   names[2].c_str(), names[3].c_str());
  }
  // Code in work RAM can change itself while it runs, so none is compiled and none is guarded.
  return TableFileHeader(program) + ConstantArray("DispatchEntry", "g_dispatch_table", rows) +
         Format("extern const uint32_t g_dispatch_table_count = %zu;\n", entries.size()) +
         ConstantArray("RamRoutineGuard", "g_ram_routine_guards", "    {0xFFFFFFFF, 0, 0},\n") +
         "extern const uint32_t g_ram_routine_guard_count = 1;\n";
}

std::string ResumesFile(const Program& program) {
  // Several routines may hold the same place, and each gets a row of its own, so a plain map would
  // lose some. Rows follow the order of Location, and those of one place the order of their
  // routines' entries.
  std::multimap<Location, const Routine*> labels;
  for (const auto& [entry, routine] : program.routines)
    for (const auto& [at, block] : routine.blocks) labels.emplace(at, &routine);
  std::string rows;
  for (const auto& [at, routine] : labels)
    rows += Format("    {0x%06X, %u, %s},\n", at.pc24, at.mode, routine->Name().c_str());
  return TableFileHeader(program) + ConstantArray("AotResumeEntry", "g_aot_resume_table", rows) +
         Format("extern const uint32_t g_aot_resume_count = %zu;\n", labels.size());
}

std::string IdleLoopsFile(const IdleLoops& loops) {
  std::string entries, steps;
  for (const IdleLoopEntry& entry : loops.entries)
    entries += Format("    {0x%06X, 0x%08X, %u, %u, %u, %u},\n", entry.rom_offset, entry.fnv,
                      entry.first_step, entry.mode, entry.length, entry.step_count);
  for (const IdleLoopStep& step : loops.steps)
    steps += Format("    {%u, 0x%02X, %u, %u, 0x%02X, %u, %u, 0x%X},\n", step.offset, step.opcode,
                    step.length, step.cycles, step.flags, step.data_bytes, step.kind, step.operand);
  // Only the number of entries goes into the table; each entry carries its own first_step and
  // step_count.
  return std::string(kGeneratedBanner) + "#include \"execution/program/program_tables.h\"\n" +
         ConstantArray("IdleLoopEntry", "k_idle_loop_entries", entries) +
         ConstantArray("IdleLoopStep", "k_idle_loop_steps", steps) +
         Format(
             "\nextern const IdleLoopTable g_idle_loops{k_idle_loop_entries, %zu, "
             "k_idle_loop_steps};\n",
             loops.entries.size());
}

template <typename Number>
std::string HexList(const std::vector<Number>& numbers) {
  std::string list;
  // Two-byte numbers are padded to four digits and others to six: a target prints as 0xBA02, a
  // site as 0x80BA99.
  for (const Number number : numbers)
    list += Format("%s0x%0*X", list.empty() ? "" : ", ", sizeof number == 2 ? 4 : 6, number);
  return list;
}

std::string HookTable(const std::vector<HookSite>& hooks) {
  std::string text, rows;
  for (size_t i = 0; i < hooks.size(); ++i) {
    // The hook's index keeps the array names distinct. A hook without targets gets no array, and
    // its row holds nullptr and a count of 0.
    const auto& [handler, sites, targets] = hooks[i];
    const std::string array = targets.empty() ? "nullptr" : Format("k_mod_hook_targets_%zu", i);
    // The handler's declaration and the targets' array go into `text`, which is put before the
    // table, because the rows refer to both.
    text += "uint32_t " + handler + "(CpuState*, uint32_t);\n";
    if (!targets.empty())
      text += "constexpr uint16_t " + array + "[] = {" + HexList(targets) + "};\n";
    rows += Format("    {%s, \"%s\", {%s}, %zu, %s, %zu, %zu},\n", handler.c_str(), handler.c_str(),
                   HexList(sites).c_str(), sites.size(), array.c_str(), targets.size(), i);
  }
  // C++ has no arrays of length zero, so one element stays even when there are no hooks.
  return text + ConstantArray("ModHookEntry", "g_snes_mod_hook_table", rows) +
         Format("uint8_t g_snes_mod_hook_armed[%zu];\n", std::max<size_t>(hooks.size(), 1));
}

std::string SitesFile(const Program& program) {
  // The set sorts the offsets and merges sites that map to the same one, such as a site given
  // twice. A site without an image offset is left out. The count registered below is that of the
  // set, not of the declared sites.
  std::set<uint32_t> offsets;
  for (const uint32_t site : program.sites.operands)
    if (const std::optional<uint32_t> offset = program.image.Offset(site)) offsets.insert(*offset);
  std::string rows;
  for (const uint32_t offset : offsets) rows += Format("    0x%06X,\n", offset);

  return std::string(kGeneratedBanner) +
         "#include <cstdlib>\n\n#include \"execution/program/hooks.h\"\n\n" +
         HookTable(program.sites.hooks) + ConstantArray("uint32_t", "k_sites", rows) +
         Format(R"(
uint32_t snes_mod_hook_dispatch(CpuState* cpu, uint32_t index, uint32_t site) {
  return snes_mod_hook_invoke(cpu, &g_snes_mod_hook_table[index], site);
}

void snes_mod_operand_register_generated() {
  if (!snes_mod_operand_register_sites(k_sites, %zu)) std::abort();
}

void snes_mod_hook_register_generated() {
  snes_mod_hook_register_program(g_snes_mod_hook_table, %zu, g_snes_mod_hook_armed);
}
)",
                offsets.size(), program.sites.hooks.size());
}

}  // namespace

std::string ConstantArray(const std::string& type, const std::string& name,
                          const std::string& rows) {
  // An array without a stated bound needs an initializer, so empty rows become one
  // value-initialized element, while the counts that callers print stay 0. `extern` is needed
  // because a const at namespace scope is otherwise private to its source.
  return "\nextern const " + type + " " + name + "[] = {\n" + (rows.empty() ? "    {},\n" : rows) +
         "};\n";
}

std::string TableFileHeader(const Program& program) {
  std::string text = kGeneratedBanner;
  text +=
      "#include \"execution/interpreter/cpu_state.h\"\n"
      "#include \"execution/program/program_sources.h\"\n\n";
  for (const auto& [entry, routine] : program.routines)
    text += "RecompResult " + routine.Name() + "(CpuState*);\n";
  return text;
}

void WriteTables(const Program& program, const IdleLoops& loops, GeneratedFiles& files) {
  files["dispatch.cpp"] = DispatchFile(program);
  files["resumes.cpp"] = ResumesFile(program);
  files["idle_loops.cpp"] = IdleLoopsFile(loops);
  files["sites.cpp"] = SitesFile(program);
}
