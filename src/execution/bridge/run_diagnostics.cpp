/*
 * Prints what the run switches ask for about an interpreter run: its steps, calls, returns, yields
 * and bails. The run loop's events arrive as method calls, most of which return at once when their
 * switch is off or the run is not watched. A RunDiagnostics holds what belongs to one run, such as
 * the copied entry path and the registers saved before an instruction, while the line allowances
 * are shared by the whole process. Past steps are read back from g_itrace_recent by age, where 1
 * is the latest.
 */
#include "execution/bridge/run_diagnostics.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "execution/interpreter/opcodes.h"
#include "machine/bus/bus.h"

namespace {

constexpr int64_t kDefaultStepCap = 2'000'000, kLowestStepCap = 1000;
constexpr int kStepsInDetail = 4;
constexpr SwitchRange kC2Range{0xC2FC40, 0xC2FF00};
constexpr int kFirstYieldStackFrame = 5390;
constexpr int kBadBankExitCode = 43;
constexpr uint16_t kRomStart = 0x8000;

// Lines that the process may still print.
struct Allowance {
  int left;
  // The first test keeps the count from going below 0. Callers with other conditions ask for these
  // first and call Take last, so that a line which is not printed costs nothing.
  bool Take() { return left > 0 && left-- > 0; }
};
Allowance g_low_memory_reports{8}, g_cop_reports{8}, g_yield_lines{64}, g_c2_lines{3000};
Allowance g_step_cap_reports{32}, g_contained_bails{8};

uint8_t Peek(uint32_t pc24, int offset = 0) {
  // The bank comes from pc24 itself, so operand bytes beyond the end of a bank are read from the
  // same bank.
  return cpu_peek8(bank_of(pc24), offset_of(advance_in_bank(pc24, offset)));
}

void PrintRegisters() {
  std::fprintf(stderr, "m=%u x=%u db=$%02X sp=$%04X a=$%04X", g_cpu.m, g_cpu.x, g_cpu.DB, g_cpu.S,
               g_cpu.A);
}

// Reading an S-DD1's bank registers changes nothing.
uint8_t Sdd1BankRegister(uint16_t address) {
  // Without the chip each register shows as FF in the line.
  return g_snes && g_snes->cart->sdd1 ? cart_read(g_snes->cart, 0, address) : 0xFF;
}

void PrintC2Watch(uint32_t pc24, uint8_t opcode) {
  std::fprintf(stderr,
               "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
               "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
               snes_frame_counter, pc24, g_cpu.m, g_cpu.x, g_cpu.e, g_cpu.DB, g_cpu.S, g_cpu.A,
               opcode, Peek(pc24, 1), Peek(pc24, 2), Peek(pc24, 3), Sdd1BankRegister(0x4804),
               Sdd1BankRegister(0x4805), Sdd1BankRegister(0x4806), Sdd1BankRegister(0x4807));
}

void PrintCost(uint32_t pc24, uint8_t opcode, const Executed& executed) {
  // Idle clocks come in whole idle cycles, so the division is exact. Five cycles of which two are
  // idle print as internal=2 and bus_xfers=3.
  const uint32_t internal = executed.idle_clocks / kIdleCycleClocks;
  std::fprintf(stderr,
               "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%u internal=%u "
               "master_delta=%u now=%" PRIu64 "\n",
               snes_frame_counter, pc24, opcode, executed.cycles, executed.cycles - internal,
               executed.clocks - executed.idle_clocks, internal, executed.clocks, g_cpu.master);
}

void PrintLastEdges() {
  std::fputs("[interp_cap] edges:", stderr);
  // Counts the age down, so the oldest edge is printed first and the latest last. Held() keeps it
  // from asking for more than there are.
  for (uint64_t age = std::min<uint64_t>(8, g_interp_edges.Held()); age > 0; --age) {
    const InterpEdgeEntry& edge = g_interp_edges.Latest(age);
    std::fprintf(stderr, " $%06X>$%06X(%s x%u)", edge.from(), edge.to(),
                 edge_kind_name(edge.kind()), edge.repeats);
  }
  std::fputc('\n', stderr);
}

}  // namespace

RunSwitches ReadRunSwitches() {
  // Read as 64 bits and clamped before it is narrowed: 0 or a negative number becomes 1,000, and
  // anything too large for an int becomes INT_MAX.
  const int64_t step_cap = SwitchNumber("KORVANE_INTERP_STEP_CAP", kDefaultStepCap);
  RunSwitches s{
      .step_cap = static_cast<int>(std::clamp<int64_t>(step_cap, kLowestStepCap, INT_MAX)),
      .watched_runs = ReadSwitchRange("KORVANE_IBRWATCH", 16),
      .watched_frame = SwitchNumber("KORVANE_IBRWATCH_FRAME", -1, 0),
      .trace = SwitchSet("KORVANE_INTERP_TRACE"),
      .direct_page = SwitchSet("KORVANE_INTERP_DTRACE"),
      .step_interval = SwitchNumber("KORVANE_INTERP_PCTRACE", 0),
      .step_frames = ReadSwitchRange("KORVANE_AOTBLK", 10),
      .xce = SwitchSet("KORVANE_XCE_TRACE"),
      .c2_watch = SwitchSet("KORVANE_C2WATCH"),
      .trap_bad_bank = SwitchSet("KORVANE_TRAP_BADPB"),
      .cycle_watch = ReadSwitchRange("KORVANE_CYC_WATCH", 16),
      .yield_flag = SwitchSet("KORVANE_YIELD_DIAG"),
      .yield_stack = SwitchSet("KORVANE_YIELD_STACK_DIAG"),
      .observes_steps = false,
  };
  // Sums up the switches that work step by step. BeforeInstruction returns early when this is
  // false, so a new switch of that kind has to be added here to have any effect.
  s.observes_steps = s.trace || s.direct_page || s.step_interval > 0 || s.step_frames.IsSet() ||
                     s.xce || s.c2_watch || s.trap_bad_bank || s.cycle_watch.IsSet();
  return s;
}

void RunDiagnostics::BeginWatching() {
  const int64_t frame = run_switches().watched_frame;
  // A negative frame number, which is the default, watches runs in every frame.
  watched_ = frame < 0 || frame == snes_frame_counter;
  if (watched_)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n",
                 snes_frame_counter, run_.pc24, run_.exit_s, g_cpu.S);
}

void RunDiagnostics::CopyEntryPath() {
  // The first call that finds any steps fixes the path and later ones leave it alone. It has to
  // come while the ring still holds the first steps of the run.
  if (entry_path_count_ > 0) return;
  entry_path_count_ = std::min<uint64_t>(StepsTaken(), entry_path_.size());
  // After 100 steps, i = 0 asks for age 100, the first step, and i = 1 for age 99.
  for (size_t i = 0; i < entry_path_count_; ++i)
    entry_path_[i] = g_itrace_recent.Latest(StepsTaken() - i);
}

void RunDiagnostics::PrintPriorSteps(uint64_t most) const {
  PrintRegisters();
  std::fputs(" prior:", stderr);
  for (uint64_t age = std::min(most, StepsTaken()); age > 0; --age) {
    const InterpStepEntry& step = g_itrace_recent.Latest(age);
    std::fprintf(stderr, " $%06X/%02X", step.pc24, step.opcode);
  }
  std::fputc('\n', stderr);
}

void RunDiagnostics::DumpTrace() {
  constexpr uint64_t kSpinSteps = 48;
  // Without the trace switch the total counts as 0, and the list of last steps below stays empty.
  const uint64_t total = run_switches().trace ? StepsTaken() : 0;
  CopyEntryPath();
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%" PRIu64 "\n", run_.pc24,
               total);
  std::fputs("[interp_trace] entry path:\n", stderr);
  for (size_t i = 0; i < entry_path_count_; ++i)
    std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", static_cast<int>(i), entry_path_[i].pc24,
                 entry_path_[i].opcode);
  std::fprintf(stderr, "[interp_trace] last %" PRIu64 " steps (the spin):\n",
               std::min(total, kSpinSteps));
  for (uint64_t age = std::min(total, kSpinSteps); age > 0; --age) {
    const InterpStepEntry& step = g_itrace_recent.Latest(age);
    std::fprintf(stderr, "    $%06X op=$%02X\n", step.pc24, step.opcode);
  }
}

void RunDiagnostics::TrapBadBank(uint32_t pc24, uint8_t opcode) {
  std::fprintf(stderr,
               "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — "
               "corrupted control transfer\n",
               g_cpu.PB, pc24, opcode, snes_frame_counter, g_cpu.S);
  // The instruction has not run yet; recording it here makes the dump end with the one that set
  // off the trap.
  trace_step(pc24, opcode);
  DumpTrace();
  interp_bridge_dump_recent(512, stderr);
  // std::exit follows, so BeforeInstruction does not go on after a trap.
  std::fflush(stderr);
  std::exit(kBadBankExitCode);
}

void RunDiagnostics::BeforeStep(int step, uint32_t pc24) const {
  const RunSwitches& switches = run_switches();
  // An interval of 1000 prints steps 0, 1000, 2000 and so on. The first test also keeps a zero
  // interval out of the remainder.
  if (switches.step_interval > 0 && step % switches.step_interval == 0)
    std::fprintf(stderr, "[pctrace] step=%d pc=%06X op=%02X\n", step, pc24, Peek(pc24));
  if (switches.step_frames.Contains(snes_frame_counter))
    std::fprintf(stderr, "[aotblk] f=%d pc=$%06X master=%" PRIu64 " I\n", snes_frame_counter, pc24,
                 g_cpu.master);

  // Reports only the crossing from $8000 or above to below it. Steps that stay in low memory fail
  // the test on the last step, so one excursion takes one report. At least one step is needed for
  // Latest(1).
  if (!switches.trace || StepsTaken() == 0 || offset_of(pc24) >= kRomStart) return;
  const InterpStepEntry& last = g_itrace_recent.Latest(1);
  if (offset_of(last.pc24) < kRomStart || !g_low_memory_reports.Take()) return;
  std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X ", last.pc24, last.opcode, pc24);
  PrintPriorSteps(64);
}

void RunDiagnostics::BeforeInstruction(int step, uint32_t pc24, uint8_t opcode) {
  const RunSwitches& switches = run_switches();
  if (!switches.observes_steps) return;
  const Mnemonic op = kOpcodes[opcode].mnemonic;
  if (switches.trace && op == Mnemonic::kCop && g_cop_reports.Take()) {
    std::fprintf(stderr, "[interp_cop] pc=$%06X ", pc24);
    PrintPriorSteps(16);
  }
  // XCE exchanges e with the carry, so before it runs the carry already shows what e will become.
  if (switches.xce && op == Mnemonic::kXce)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc24,
                 g_cpu.e, g_cpu.c, g_cpu.S);
  if (switches.c2_watch && kC2Range.Contains(pc24) && g_c2_lines.Take()) PrintC2Watch(pc24, opcode);
  // A program bank passes if it is a system bank or has work RAM at its start. Any other ends the
  // process.
  if (switches.trap_bad_bank && !bus_is_system_bank(g_cpu.PB) && bus_wram_offset(g_cpu.PB, 0) < 0)
    TrapBadBank(pc24, opcode);
  if (switches.step_interval > 0 && step < kStepsInDetail)
    std::fprintf(stderr, "[pctrace] step=%d pre-runOpcode pc=%06X\n", step, pc24);
  // Kept for AfterInstruction, which compares D with it to find a change. The two calls therefore
  // have to come in pairs for the same instruction.
  d_before_ = g_cpu.D;
  s_before_ = g_cpu.S;
}

void RunDiagnostics::AfterInstruction(int step, uint32_t pc24, uint8_t opcode, uint16_t next_pc,
                                      const Executed& executed) const {
  const RunSwitches& switches = run_switches();
  // The number of the step is within the run, so each run shows its first four steps in detail.
  if (switches.step_interval > 0 && step < kStepsInDetail)
    std::fprintf(stderr, "[pctrace] step=%d post-runOpcode cyc=%d pc=%02X:%04X\n", step,
                 executed.cycles, g_cpu.PB, next_pc);
  if (switches.direct_page && g_cpu.D != d_before_)
    std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                 snes_frame_counter, pc24, opcode, d_before_, g_cpu.D, s_before_, g_cpu.S);
  if (switches.cycle_watch.Contains(pc24)) PrintCost(pc24, opcode, executed);
}

void RunDiagnostics::Returned(uint32_t site, uint8_t opcode) const {
  if (!watched_) return;
  // The stack grows downwards, so exit=1 means that the return has popped S above the level the
  // run was given to exit at.
  std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", opcode,
               site, g_cpu.S, run_.exit_s, g_cpu.S > run_.exit_s);
}

void RunDiagnostics::InterpretsCall(uint32_t site, uint8_t opcode, uint32_t target) const {
  if (!watched_) return;
  std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n",
               opcode, site, target, g_cpu.S);
}

void RunDiagnostics::ReportBounce(uint32_t site, uint8_t opcode, uint32_t target, uint16_t s_before,
                                  RecompResult result) const {
  std::fprintf(stderr,
               "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
               opcode, site, target, s_before, static_cast<int>(result), g_cpu.S);
}

void RunDiagnostics::HandsOff(uint32_t pc24, uint8_t flag) const {
  if (!watched_) return;
  // The nested run is itself counted in the depth, so the level outside it is one less.
  std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n",
               pc24, g_cpu.S, flag, g_bridge.nesting.depth - 1);
}

void RunDiagnostics::ContinuesAfterUnwind(uint32_t pc24) const {
  if (!watched_) return;
  constexpr uint32_t kNoYieldPointInSlice = 0xFFFFFFFE;
  // A run of this kind has no yield point to show, and prints the marker in its place.
  const bool slice = run_.kind == RunKind::kUntilQuiescent;
  std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
               pc24, g_cpu.S, slice ? kNoYieldPointInSlice : run_.yield_point.pc24,
               g_bridge.nesting.scheduler_depth, g_bridge.nesting.depth);
}

void RunDiagnostics::TakesUnwind(uint32_t target, uint16_t s_before, uint32_t resume_pc24) const {
  if (!run_switches().yield_stack || snes_frame_counter < kFirstYieldStackFrame) return;
  std::fprintf(stderr,
               "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
               snes_frame_counter, target, s_before, g_cpu.S, resume_pc24);
}

void RunDiagnostics::FlagNotYetSet(uint32_t pc24, uint8_t flag, uint8_t wanted) const {
  if (!run_switches().yield_flag || !g_yield_lines.Take()) return;
  std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X ", pc24, flag, wanted);
  PrintRegisters();
  std::fprintf(stderr, " z=%u\n", g_cpu.z);
}

void RunDiagnostics::ReportContainedBail(uint32_t site, uint32_t target, uint16_t s_before,
                                         RecompResult result) const {
  // No switch guards this report, so the first eight in the process are printed in any
  // configuration.
  if (!g_contained_bails.Take()) return;
  std::fprintf(stderr,
               "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
               "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
               static_cast<int>(result), target, snes_frame_counter, site, s_before, g_cpu.S,
               run_.exit_s);
}

void RunDiagnostics::ReportStepCap(uint32_t pc24) {
  // Comes first because the head list below prints the path. DumpTrace calls it again, which
  // changes nothing once a path is there.
  CopyEntryPath();
  if (g_step_cap_reports.Take()) {
    std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X ", run_.pc24, pc24,
                 Peek(pc24));
    PrintRegisters();
    // The flag is read only when the current nesting is a scheduler; for other runs it prints as
    // 00.
    std::fprintf(stderr, " flag=$%02X\n[interp_cap] head:",
                 g_bridge.nesting.is_scheduler ? Peek(run_.yield_point.flag_address) : 0);
    for (const InterpStepEntry& step : std::span(entry_path_).first(entry_path_count_))
      std::fprintf(stderr, " $%06X/%02X", step.pc24, step.opcode);
    std::fputc('\n', stderr);
    PrintLastEdges();
  }
  // Outside the allowance: with the trace switch on, each run that hits the cap gives the full
  // dump.
  if (!run_switches().trace) return;
  DumpTrace();
  interp_bridge_dump_recent_edges(64, stderr);
  interp_bridge_dump_resume_ring(32, stderr);
}

void RunDiagnostics::ReportStuckInstruction(uint32_t pc24) const {
  static uint32_t last_reported = 0;
  // Stores the address and compares it with the one before in a single step. An instruction stuck
  // in a row is reported once, while two that take turns are reported each time.
  if (std::exchange(last_reported, pc24) == pc24) return;
  std::fprintf(stderr,
               "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
               pc24, Peek(pc24), g_cpu.m, g_cpu.x, g_cpu.DB, g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S);
  // For a compare with an absolute address, also shows the byte it is looking at. Operand bytes 40
  // 21 make $2140, read in the data bank and not the program bank.
  if (Peek(pc24) != opcode_of(Mnemonic::kCmp, AddrMode::kAbsolute)) return;
  const auto operand = static_cast<uint16_t>(Peek(pc24, 1) | Peek(pc24, 2) << 8);
  std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_peek8(g_cpu.DB, operand));
}
