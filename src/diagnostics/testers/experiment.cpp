/*
 * Holds the steps that comparing two runs is made of. A kept machine is put back before or after a
 * run, the end of each run is captured from the globals, and the comparisons then work on those
 * captures alone. Register differences come out as text, work RAM differences as a count with the
 * first one found, after leaving out a stack range computed here.
 */
#include "diagnostics/testers/experiment.h"

#include <algorithm>

#include "util/text.h"

bool KeptMachine::Keep() {
  machine.reset(RtlOracleSave());
  bridge = interp_bridge_oracle_keep();
  return machine != nullptr;
}

void KeptMachine::PutBack() const {
  RtlOracleLoad(machine.get());
  interp_bridge_oracle_restore(bridge.get());
}

void RunEnd::Capture() {
  cpu = g_cpu;
  // Packs the flags in the copy only; g_cpu stays as the run left it.
  cpu_mirrors_to_p(&cpu);
  std::ranges::copy(g_ram, wram.begin());
  ppu = g_snes->ppu->memory;
}

std::string RegisterDifference(const CpuState& interpreted, const CpuState& compiled,
                               ProgramBank bank) {
  const auto widths = [](const CpuState& cpu) { return WidthsOfVariant(cpu_mode_bits(&cpu)); };
  const auto status = [](const CpuState& cpu) { return Format("%02X", cpu.P); };
  const auto data = [](const CpuState& cpu) {
    return Format("%04X/%04X/%04X", cpu.A, cpu.X, cpu.Y);
  };
  const auto pointers = [bank](const CpuState& cpu) {
    return Format("%04X/%04X/%02X", cpu.S, cpu.D, cpu.DB) +
           (bank == ProgramBank::kCompared ? Format("/%02X", cpu.PB) : "");
  };
  std::string text;
  const auto compare = [&](const std::string& what, auto show) {
    // Only the first difference is kept, so the order of the calls below decides which one is
    // told.
    if (text.empty() && show(compiled) != show(interpreted))
      text = what + ": compiled " + show(compiled) + ", interpreted " + show(interpreted);
  };
  compare("exit width", widths);
  compare("P", status);
  compare("A/X/Y", data);
  compare(bank == ProgramBank::kCompared ? "S/D/DB/PB" : "S/D/DB", pointers);
  return text;
}

std::string WramDifferences::Text() const {
  if (count == 0) return "";
  // Offset $12345 is shown as $7F:2345.
  return Format("WRAM: %u bytes differ, first $%02X:%04X compiled %02X interpreted %02X", count,
                0x7E + (first >> 16), first & 0xFFFF, compiled, interpreted);
}

WramDifferences CompareWram(const RunEnd& interpreted, const RunEnd& compiled, WramRange ignored) {
  WramDifferences found;
  if (interpreted.wram == compiled.wram) return found;
  for (uint32_t i = 0; i < kWramSize; ++i) {
    if (interpreted.wram[i] == compiled.wram[i] || (i >= ignored.begin && i < ignored.end))
      continue;
    // The assignment replaces the whole record, so it sets the count to 1 again; later differences
    // only add to it.
    if (found.count++ == 0) found = {1, i, interpreted.wram[i], compiled.wram[i]};
  }
  return found;
}

namespace {

constexpr uint32_t kStackWindow = 512, kLowRamEnd = 0x2000;

// From `first` to `last`, both included, where they lie below $2000.
WramRange LowRamBetween(uint32_t first, uint32_t last) {
  // The end is exclusive, hence the + 1. A stack wholly above $2000 gives an empty range.
  return {std::min(first, kLowRamEnd), std::min(last + 1, kLowRamEnd)};
}

}  // namespace

WramRange FrameStackWindow(const CpuState& interpreted, const CpuState& compiled) {
  // The subtraction stops at 0: a lower S of $0100 starts the window at $0000.
  const uint32_t lower = std::min(interpreted.S, compiled.S);
  return LowRamBetween(lower - std::min(lower, kStackWindow), std::max(interpreted.S, compiled.S));
}

WramRange CallStackWindow(const CpuState& compiled) {
  const uint32_t s = compiled.S;
  // S itself is one of the 512 bytes: $1FF0 gives $1DF1 to $1FF0.
  return LowRamBetween(s - std::min(s, kStackWindow - 1), s);
}

std::string WidthsOfVariant(uint32_t key) {
  return Format("E%uM%uX%u", key >> 2 & 1, key >> 1 & 1, key & 1);
}
