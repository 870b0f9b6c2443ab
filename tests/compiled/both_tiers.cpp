/*
 * Runs a guest routine from one starting state in either tier and checks that both leave the same
 * trace. A small caller stub in work RAM enters the routine, the run is cut into slices, and the
 * CPU state at each slice's end becomes one line of text. Machine, CPU and bridge are globals, so
 * they are saved before a run and put back after it, which lets the second tier start where the
 * first did.
 */
#include "compiled/both_tiers.h"

#include <algorithm>
#include <cinttypes>

#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/refresh.h"
#include "execution/interpreter/opcodes.h"
#include "machine/beam/beam.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"
#include "machine/cart/cart.h"
#include "machine/snapshot/guest_scope.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "util/text.h"

namespace {

constexpr uint32_t kCaller = 0x7FFF00;

// The flags live in separate fields, so they are folded into P first, on a copy that leaves the
// running CPU untouched.
std::string Describe(uint32_t pc24) {
  CpuState cpu = g_cpu;
  cpu_mirrors_to_p(&cpu);
  return Format(
      "pc=%06X A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X P=%02X e=%d bus=%02X "
      "cycles=%" PRIu64 " master=%" PRIu64,
      pc24, cpu.A, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.P, cpu.e, cpu.open_bus, cpu.cycles,
      cpu.master);
}

// Compiled code is entered only by a call.
void WriteCaller(uint32_t pc24) {
  // The low 17 bits of the address index work RAM: 0x7FFF00 gives offset 0x1FF00. The JSL returns
  // onto the WAI, which ends the run.
  uint8_t* code = g_ram + (kCaller & 0x1FFFF);
  code[0] = opcode_of(Mnemonic::kJsl, AddrMode::kLong);
  StoreLe<uint32_t>(code + 1, pc24 | uint32_t{opcode_of(Mnemonic::kWai)} << 24);
}

std::vector<std::string> RunInSlices(uint64_t slice, uint64_t budget) {
  std::vector<std::string> stops;
  const uint64_t end = g_cpu.master + budget;
  uint32_t pc24 = kCaller;
  for (bool halted = false; !halted && g_cpu.master < end;) {
    // The last slice is cut short at the end of the budget.
    const uint64_t deadline = std::min(g_cpu.master + slice, end);
    while (!halted && g_cpu.master < deadline) {  // A run may also end at a spin.
      interp_bridge_set_master_deadline(deadline);
      interp_bridge_run_until_quiescent(&g_cpu, pc24);
      pc24 = interp_bridge_lle_resume_pc();
      halted = interp_bridge_lle_took_wai() || interp_bridge_lle_took_stp();
    }
    stops.push_back(Describe(pc24));
  }
  interp_bridge_set_master_deadline(0);
  return stops;
}

}  // namespace

ByteArray TestImage() { return ReadFileBytes(BuildPath("tests/compiled/cartridge.sfc")).value(); }

void BothTiers::SetUp() {
  BootMachine(TestImage());
  g_cpu.e = g_cpu.m = g_cpu.x = 0;
  g_cpu.S = 0x1FFF;
}

// The linker writes lines of "al ADDRESS .NAME".
uint32_t BothTiers::Label(const std::string& name) {
  // Read once and kept for all tests. The space, dot and newline around the name make it match
  // whole, and the six hex digits before it are the address; an unknown name throws.
  static const std::string labels =
      ReadWholeFile(BuildPath("tests/compiled/cartridge.labels")).value();
  return static_cast<uint32_t>(
      ParseInteger(labels.substr(labels.find(" ." + name + "\n") - 6, 6), 16).value());
}

Outcome BothTiers::Call(Tier tier, uint32_t pc24, uint64_t slice, uint64_t budget) {
  RtlOracleSnapshot* machine = RtlOracleSave();
  const BridgeOracleStatePtr bridge = interp_bridge_oracle_keep();
  const uint64_t not_interpreted = g_cpu.cycles - interp816_domain_cycles(kDomainScpu);

  WriteCaller(pc24);
  interp_bridge_oracle_interp_only(tier == Tier::kInterpreted);
  // Braces evaluate from left to right, so the run is over before memory and CPU are copied.
  Outcome outcome{RunInSlices(slice, budget), WramCopy(), g_cpu};
  Append(outcome.memory, {g_snes->cart->ram, g_snes->cart->ram_size});
  // If the run adds 1000 cycles and the interpreter's count grows by 50, 950 are compiled. This
  // has to be read before the state is put back.
  outcome.compiled_cycles = g_cpu.cycles - interp816_domain_cycles(kDomainScpu) - not_interpreted;

  RtlOracleLoad(machine);
  RtlOracleFree(machine);
  interp_bridge_oracle_restore(bridge.get());
  return outcome;
}

Outcome BothTiers::CallBoth(uint32_t pc24, uint64_t slice, uint64_t budget) {
  const Outcome expected = Call(Tier::kInterpreted, pc24, slice, budget);
  const Outcome compiled = Call(Tier::kCompiled, pc24, slice, budget);
  // Stops at the first difference or at the end of the shorter list, so the message can show the
  // last stop that agreed.
  const auto [want, got] = std::ranges::mismatch(expected.stops, compiled.stops);
  if (want != expected.stops.end() || got != compiled.stops.end())
    ADD_FAILURE() << Format("$%06X with a deadline every %d clocks", pc24, static_cast<int>(slice))
                  << "\nafter:       " << (want == expected.stops.begin() ? "the call" : want[-1])
                  << "\ninterpreted: " << (want == expected.stops.end() ? "halted" : *want)
                  << "\ncompiled:    " << (got == compiled.stops.end() ? "halted" : *got);
  else
    EXPECT_TRUE(expected.memory == compiled.memory) << Format("memory differs after $%06X", pc24);
  return compiled;
}

void BothTiers::StartHdmaOnEveryLine() {
  for (int i = 0; i < 0x200; ++i) g_ram[0x10000 + i] = 1;  // A transfer on every line.
  constexpr uint8_t kChannel[] = {0x00, 0x32, 0x00, 0x00, 0x7F};
  for (uint16_t i = 0; i < sizeof kChannel; ++i) WriteReg(0x4300 + i, kChannel[i]);
  WriteReg(0x420C, 1);
  snes_set_hdma_beam_enabled(g_snes, true);
  g_cpu.master += kFieldClocks;
}

void BothTiers::MeetHdmaAfter(uint32_t clocks) {
  // Taking off the beam's position goes back to the start of its line. With the beam at 500 and
  // `clocks` 20, this adds three lines plus the HDMA point less 520.
  snes_sync_master_clock(g_snes, g_cpu.master += 3 * kLineClocks + kHdmaPoint - clocks -
                                                 snes_beam_at_clock(g_snes, g_cpu.master).h);
  snes_refresh_exempt();
}
