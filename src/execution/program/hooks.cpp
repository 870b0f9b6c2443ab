/*
 * Runs native handlers at declared guest instructions, in interpreted and in compiled code. A
 * program registers its hook table with an array of armed bytes; arming a hook sets its byte and
 * enters its sites in the interpreter's table. An arrival goes through snes_mod_hook_run, which
 * picks the first armed hook, and snes_mod_hook_invoke, which calls the handler, restores what it
 * may not change and checks where it wants to go on. snes_mod_hook_note_ran leaves a note in
 * s_already_hooked that keeps mod_hook_interp from running the same arrival twice.
 */
#include "execution/program/hooks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include "execution/bridge/bridge.h"

namespace {

struct HookProgram {
  std::span<const ModHookEntry> hooks;
  uint8_t* armed;
};

// Filled before main(), so constant-initialised.
constexpr uint32_t kMaxPrograms = 16;
constinit std::array<HookProgram, kMaxPrograms> s_programs{};
constinit uint32_t s_program_count = 0;

// One arrival of the guest at a site: the cycle count tells it from the next.
struct Arrival {
  uint32_t site;
  uint64_t cycles;
  bool operator==(const Arrival&) const = default;
};
// The site has bits above the 24 of a guest address, so no real arrival equals it.
constexpr Arrival kNoArrival{~uint32_t{0}, 0};
Arrival s_already_hooked = kNoArrival;

enum Breach : uint32_t { kWidths = 1, kStack = 2, kBank = 4, kTarget = 8 };

std::span<const HookProgram> Programs() { return std::span(s_programs).first(s_program_count); }

// The count is clamped to the array, so a larger one cannot read past `sites`.
std::span<const uint32_t> SitesOf(const ModHookEntry& hook) {
  return {hook.sites, std::min(hook.site_count, ModHookEntry::kMaxSites)};
}

// Whether the hook has a site that equals pc24 in the bits of `mask`.
bool HasSite(const ModHookEntry& hook, uint32_t pc24, uint32_t mask = kAddressMask) {
  // XOR leaves the bits that differ and the mask drops those that do not matter: $C01234 and
  // $C05678 differ by $00444C, which 0xFF0000 masks to 0, so they share a bank.
  return std::ranges::any_of(SitesOf(hook),
                             [&](uint32_t site) { return ((site ^ pc24) & mask) == 0; });
}

const ModHookEntry* ArmedHookAt(uint32_t pc24, uint32_t mask = kAddressMask) {
  for (const HookProgram& program : Programs())
    for (const ModHookEntry& hook : program.hooks)
      if (program.armed[hook.armed_index] && HasSite(hook, pc24, mask)) return &hook;
  return nullptr;
}

void SetArmed(const HookProgram& program, const ModHookEntry& hook, bool armed) {
  // Writes the byte and stops if the state is unchanged, so that arming twice adds no second row.
  if ((std::exchange(program.armed[hook.armed_index], armed) != 0) == armed) return;
  // The byte is already written, so on disarming the search below finds only other hooks; the row
  // stays while one of them needs the address or its mirror.
  for (const uint32_t site : SitesOf(hook)) {
    if (armed && !interp_bridge_add_pre_opcode_hook(site, mod_hook_interp))
      std::fprintf(stderr,
                   "[mod_hook] %s: interpreter hook table full; $%06X will not fire in "
                   "interpreted code\n",
                   hook.name, site);
    // The interpreter's table has one row for an address and its mirror.
    if (!armed && !ArmedHookAt(site, kAddressMask & ~kMirrorBit))
      interp_bridge_remove_pre_opcode_hook(site, mod_hook_interp);
  }
}

// Once for each hook and kind of breach, for the first 64 hooks that commit one.
void ReportBreach(const ModHookEntry* hook, uint32_t site, Breach breach, const char* what) {
  static struct {
    const ModHookEntry* hook;
    uint32_t breaches;
  } log[64];
  // Rows fill from the front, so a hook meets its own row before a free one. With all 64 taken by
  // others, nothing is printed.
  for (auto& row : log) {
    if (!row.hook) row.hook = hook;
    if (row.hook != hook) continue;
    // Tests the bits from before this breach: kWidths and then kStack take them from 0 to 1 to 3,
    // and a second kStack is silent.
    if (!(std::exchange(row.breaches, row.breaches | breach) & breach))
      std::fprintf(stderr,
                   "[mod_hook] %s at $%06X broke its contract: %s (corrected; reported once)\n",
                   hook->name, site, what);
    return;
  }
}

void EnforceContract(CpuState* cpu, const CpuState& before, const ModHookEntry* hook,
                     uint32_t site) {
  // Compares before restoring, since the report needs the handler's values.
  if (cpu->m != before.m || cpu->x != before.x || cpu->e != before.e)
    ReportBreach(hook, site, kWidths, "changed M, X or E");
  if (cpu->S != before.S) ReportBreach(hook, site, kStack, "changed S");
  if (cpu->PB != before.PB) ReportBreach(hook, site, kBank, "changed PB");
  cpu->m = before.m;
  cpu->x = before.x;
  cpu->e = before.e;
  cpu->S = before.S;
  cpu->PB = before.PB;

  // A handler may leave any non-zero byte in a flag; each becomes 0 or 1 before P is built from
  // them.
  for (uint8_t* flag : {&cpu->n, &cpu->v, &cpu->z, &cpu->c, &cpu->i, &cpu->d}) *flag = *flag != 0;
  cpu_mirrors_to_p(cpu);
  cpu_p_to_mirrors(cpu);  // Narrows X and Y again.
}

bool IsDeclaredTarget(const ModHookEntry& hook, uint32_t pc24) {
  return HasSite(hook, pc24, 0xFF0000) &&
         std::ranges::count(std::span(hook.targets, hook.target_count), offset_of(pc24));
}

}  // namespace

bool snes_mod_hook_register_program(const ModHookEntry* hooks, uint32_t count, uint8_t* armed) {
  if (!hooks || !armed) return false;
  // Registering a table again succeeds and keeps the first `armed` array.
  for (const HookProgram& program : Programs())
    if (program.hooks.data() == hooks) return true;
  if (s_program_count == kMaxPrograms) {
    std::fprintf(stderr,
                 "[mod_hook] program registry full (%u); a program's %u hooks can never be armed\n",
                 kMaxPrograms, count);
    return false;
  }
  s_programs[s_program_count++] = {{hooks, count}, armed};
  return true;
}

bool snes_mod_hook_arm(uint32_t pc24, bool armed) {
  bool matched = false;
  for (const HookProgram& program : Programs()) {
    for (const ModHookEntry& hook : program.hooks) {
      if (!HasSite(hook, pc24)) continue;
      SetArmed(program, hook, armed);
      matched = true;
    }
  }
  return matched;
}

uint32_t snes_mod_hook_invoke(CpuState* cpu, const ModHookEntry* hook, uint32_t site) {
  cpu_mirrors_to_p(cpu);
  const CpuState before = *cpu;
  const uint32_t result = hook->handler(cpu, site) & kAddressMask;
  EnforceContract(cpu, before, hook, site);
  if (result == 0) return 0;
  // Stays in the bank of the arrival: at $808000, a returned $009000 continues at $809000 if the
  // hook also has a site in bank $00 and declares $9000.
  if (IsDeclaredTarget(*hook, result)) return (site & 0xFF0000) | offset_of(result);
  ReportBreach(hook, site, kTarget, "returned a PC that is not a declared mod_hook_target");
  return 0;
}

uint32_t snes_mod_hook_run(CpuState* cpu, uint32_t pc24) {
  const ModHookEntry* hook = ArmedHookAt(pc24);
  return hook ? snes_mod_hook_invoke(cpu, hook, pc24) : 0;
}

void mod_hook_interp(CpuState* cpu, uint32_t pc24) {
  // The exchange spends the note even when it does not match, so it can suppress one arrival at
  // most.
  if (std::exchange(s_already_hooked, kNoArrival) == Arrival{pc24, cpu->cycles}) return;
  if (const uint32_t target = snes_mod_hook_run(cpu, pc24))
    interp_bridge_pre_opcode_redirect(target);
}

// Call it before the cycle count moves on, or the interpreter's arrival will not match and the
// handler runs twice.
void snes_mod_hook_note_ran(const CpuState* cpu, uint32_t site) {
  s_already_hooked = {site, cpu->cycles};
}
