/*
 * Tests compiled functions against the interpreter. After a countdown of frames the machine is
 * kept, and each target is called from it with generated registers and RAM, once interpreted and
 * once compiled; the two ends are compared and reported. All runs go through run_side, which sets
 * up the call, logs the bus and puts the machine back, so that no run sees the traces of another.
 * A failing trial can be repeated with single callees compiled, to find the one that causes it.
 * When all targets are done the process exits, with the outcome as its status.
 */
#include "diagnostics/testers/funcdiff.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <new>
#include <utility>

#include "diagnostics/testers/funcdiff_compare.h"
#include "execution/compiled/dispatch.h"
#include "host/session_log.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

using enum TrialClass;

namespace {

// The exit code of the process: 1 also covers a target that could not be tested, 2 a failed
// preparation or lack of memory.
enum ExitStatus { kClean, kTargetFailed, kCannotRun };

struct Tester {
  FuncdiffConfig config;
  // How many failures of a target are localised; 0 turns it off.
  int localise = static_cast<int>(SwitchNumber("KORVANE_FUNCDIFF_LOCALISE", 1));
  int step_budget = static_cast<int>(SwitchNumber("KORVANE_FUNCDIFF_BUDGET", 5'000'000, 0));
  // The switch counts in frames, the budget in master clocks: the default of 60 gives 21,442,080.
  uint64_t clock_budget = SwitchNumber("KORVANE_FUNCDIFF_FRAMES", 60, 0) * 357368;
  platform::File csv;

  KeptMachine kept;
  CpuState entry;  // What every trial's registers start from.
  // `extra` serves the probes, the repeat check and the mixed runs. Each of them overwrites it,
  // while `interpreted` must stay as the reference for the whole trial.
  FuncdiffSide interpreted, compiled, extra;
  ExitStatus status = kClean;
};

// --- One run

struct RunSideContext {
  uint32_t target;
  CallKind kind;
  OracleRunMode mode;
  uint64_t clock_budget;
  FuncdiffSide& side;
  bool keep_machine;
  // Tells a run that was cut off from one that never began.
  bool started = false;
};

// The bus observer gets no context argument, so run_side names the side here before it installs
// the observer.
FuncdiffSide* s_log_into;

void observe(uint8_t bank, uint16_t address, uint8_t value, BusAccess kind) {
  // The flag rises only when an access arrives at a full log; a log that is exactly full has lost
  // nothing. From then on nothing is added, so the log never outgrows the room reserved in
  // Prepare.
  s_log_into->bus_overflow |= s_log_into->bus_log.size() == FuncdiffSide::kBusCapacity;
  if (!s_log_into->bus_overflow)
    s_log_into->bus_log.push_back({bus_address(bank, address), value, kind});
}

// The guest scope leaves this by a long jump when the step budget runs out.
bool run_cb(void* argument) {
  RunSideContext& run = *static_cast<RunSideContext*>(argument);
  // Must come before the call, since a long jump skips everything after it. The side then keeps
  // the status kHung, and its registers, memory and clocks are still those of an earlier run.
  run.started = true;
  const uint64_t start = g_cpu.master;
  const bool returned = interp_bridge_oracle_run_call(
      &g_cpu, run.target, static_cast<uint8_t>(run.kind), run.mode, run.clock_budget);
  run.side.status = returned ? RunStatus::kReturned : RunStatus::kNoReturn;
  run.side.clocks = g_cpu.master - start;
  run.side.Capture();
  if (run.keep_machine) run.side.machine.reset(RtlOracleSave());
  return true;
}

void SetUpCall(const Tester& tester, const Trial& trial, CallKind kind) {
  const FuncdiffInput& in = trial.input;
  g_cpu.A = in.A;
  g_cpu.X = in.X;
  g_cpu.Y = in.Y;
  g_cpu.D = in.D;
  g_cpu.DB = in.DB;
  g_cpu.P = in.P;
  g_cpu.PB = bank_of(trial.target);
  g_cpu.S = tester.entry.S;
  g_cpu.e = 0;
  // The flags are also held outside P, so they must be unpacked after P is set.
  cpu_p_to_mirrors(&g_cpu);
  // The fill comes before the pushes below, so that it cannot overwrite the return address.
  fd_fill_ram(tester.config, trial.target, trial.number, g_ram);

  // RTS and RTL add 1 to the address they pull, so one less is pushed. For target $02ABCD without
  // a configured return address this is $027FFF. The value of `kind` is the number of bytes: a JSL
  // pushes $02, $7F, $FF, a JSR only the last two.
  const uint32_t pushed = tester.config.ret.value_or((trial.target & 0xFF0000) | 0x8000) - 1;
  for (int byte = static_cast<int>(kind) - 1; byte >= 0; --byte)
    cpu_write8(&g_cpu, 0, g_cpu.S--, static_cast<uint8_t>(pushed >> 8 * byte));
}

void run_side(Tester& tester, const Trial& trial, CallKind kind, OracleRunMode mode,
              FuncdiffSide& side) {
  // Done before the observer is installed, so the pushes of the return address are not in the log.
  SetUpCall(tester, trial, kind);
  side.status = RunStatus::kHung;  // Until it is seen to end.
  side.bus_log.clear();
  side.bus_overflow = false;
  side.machine.reset();
  s_log_into = &side;
  g_cpu_bus_observer = observe;

  // Only the two sides of the real comparison keep a machine snapshot; `extra` goes without.
  RunSideContext run = {trial.target,        kind, mode,
                        tester.clock_budget, side, &side != &tester.extra};
  // False with `started` set means that the steps ran out, and the status stays kHung. False
  // without it means that the scope could not be entered, so the call is made directly, with no
  // step budget.
  if (!RtlGuestScopeRun(run_cb, &run, tester.step_budget) && !run.started) {
    static bool noted = false;
    if (!std::exchange(noted, true))
      std::fputs(
          "[funcdiff] note: the guest scope is unavailable here; runs are bounded only by the "
          "clock "
          "deadline and the interpreter step cap\n",
          stderr);
    RtlOracleSpeculative(true);
    run_cb(&run);
    RtlOracleSpeculative(false);
  }
  // Reached on every way out of the run, the long jump included, so the next run starts from the
  // kept machine even after one that was cut off.
  g_cpu_bus_observer = nullptr;
  interp_bridge_oracle_interp_only(false);
  tester.kept.PutBack();
}

// --- One trial

void CheckRepeatable(Tester& tester, const Trial& trial, CallKind kind) {
  // Interprets the same trial a second time. If the two runs differ, the machine is not fully
  // restored between runs or something outside it has a say, and a difference in the compiled run
  // proves nothing.
  run_side(tester, trial, kind, OracleRunMode::kInterpreted, tester.extra);
  const auto [verdict, detail] = fd_compare(tester.interpreted, tester.extra);
  // kPassDeadStack is not in this list, so even that much difference between two interpreted runs
  // is reported.
  if (verdict == kPass || verdict == kUnisolated || verdict == kHungBoth || verdict == kNoReturn)
    return;
  std::printf(
      "[funcdiff] $%06X trial %d: the interpreted run does not repeat from the kept machine (%s); "
      "results for this target are not trustworthy\n",
      trial.target, trial.number, detail.c_str());
  tester.status = kTargetFailed;
}

// Runs the target interpreted, with only these of its callees compiled.
TrialClass RunWithCallees(Tester& tester, const Trial& trial, CallKind kind,
                          std::span<const uint32_t> variants) {
  interp_bridge_oracle_allow(variants, true);
  run_side(tester, trial, kind, OracleRunMode::kMixed, tester.extra);
  // Lifts the restriction again, so that it does not reach the runs that follow.
  interp_bridge_oracle_allow({}, false);
  return fd_compare(tester.interpreted, tester.extra).verdict;
}

std::vector<uint32_t> s_candidates;

void note_candidate(uint32_t key) {
  if (!std::ranges::count(s_candidates, key)) s_candidates.push_back(key);
}

// Finds out which callee causes a failure by compiling one at a time while the rest stays
// interpreted. Each run is compared with the interpreted side of the current trial, so that side
// must still be in place.
void Localise(Tester& tester, const Trial& trial, CallKind kind) {
  constexpr size_t kMostCandidates = 64;
  s_candidates.clear();
  interp_bridge_oracle_on_candidate(note_candidate);
  // With no callee allowed, this run only collects the candidates through the callback; its
  // verdict is not used.
  RunWithCallees(tester, trial, kind, {});
  interp_bridge_oracle_on_candidate(nullptr);
  const bool truncated = s_candidates.size() > kMostCandidates;
  if (truncated) s_candidates.resize(kMostCandidates);
  // The target's own variants must go: a recursive target would run its own compiled body and be
  // listed as its own callee. As the cut to 64 comes first, fewer than 64 can be left of a
  // truncated list.
  std::erase_if(s_candidates, [&](uint32_t key) { return AddressOfVariant(key) == trial.target; });

  std::string names;
  int hits = 0;
  // Relies on the order of TrialClass: every verdict above kPassDeadStack counts as reproducing
  // the failure.
  for (const uint32_t key : s_candidates)
    if (RunWithCallees(tester, trial, kind, {&key, 1}) > kPassDeadStack)
      names += Format("%s$%06X M%uX%u", hits++ ? ", " : "", AddressOfVariant(key), key >> 1 & 1,
                      key & 1);

  const std::string callees =
      Format("%zu compiled callee%s", s_candidates.size(), s_candidates.size() == 1 ? "" : "s");
  if (hits)
    std::printf("[funcdiff]     localise: compiled alone, %s reproduce%s it (of %s%s)\n",
                names.c_str(), hits == 1 ? "s" : "", callees.c_str(),
                truncated ? ", list truncated" : "");
  else
    std::printf(
        "[funcdiff]     localise: none of its %s reproduces it alone; the difference is in $%06X's "
        "own compiled body (or needs several bodies together)\n",
        callees.c_str(), trial.target);
}

void RunTrial(Tester& tester, const Trial& trial, CallKind kind, FuncdiffTally& tally) {
  FuncdiffSide &interpreted = tester.interpreted, &compiled = tester.compiled;
  run_side(tester, trial, kind, OracleRunMode::kInterpreted, interpreted);
  run_side(tester, trial, kind, OracleRunMode::kCompiled, compiled);
  const bool interpreter_returned = interpreted.status == RunStatus::kReturned;
  // An endless compiled loop can meet its deadline before it has spent its steps.
  if (compiled.status == RunStatus::kNoReturn && compiled.clocks >= tester.clock_budget &&
      interpreter_returned && interpreted.clocks < tester.clock_budget)
    compiled.status = RunStatus::kHung;
  const Judgement judgement = fd_compare(interpreted, compiled);

  const bool alone = tester.config.trial.has_value();
  // One repeat check per target is enough, so it is tied to trial 0, or to the only trial that was
  // asked for.
  if (alone || trial.number == 0) CheckRepeatable(tester, trial, kind);
  // Clocks are compared only if both runs returned; a run that was cut off has no meaningful
  // total.
  if (interpreter_returned && compiled.status == RunStatus::kReturned) {
    ++tally.returned;
    tally.clock_differs += compiled.clocks != interpreted.clocks;
    // The unsigned difference wraps when the compiled run is faster, and the cast makes it
    // negative again: 900 against 1000 adds -100.
    tally.clock_delta_sum += static_cast<int64_t>(compiled.clocks - interpreted.clocks);
  }
  fd_report_trial(tester.csv.get(), tester.config, trial, judgement, tally);
  if (fd_class_fails(judgement.verdict)) tester.status = kTargetFailed;
  // With the default of 1, the first kFail of a target is localised and later ones are only
  // reported. A single requested trial is localised whatever the count.
  if (judgement.verdict == kFail && tester.localise &&
      (alone || static_cast<int>(tally[kFail]) <= tester.localise))
    Localise(tester, trial, kind);
}

// --- One target

uint8_t CompiledVariants(uint32_t target) {
  uint8_t mask = 0;
  for (uint8_t widths = 0; widths < 4; ++widths) {
    CpuState cpu = g_cpu;
    cpu.m = widths >> 1;
    cpu.x = widths & 1;
    cpu.e = 0;
    mask |= cpu_dispatch_has_entry(&cpu, target) << widths;
  }
  return mask;
}

std::string VariantNames(uint8_t mask) {
  return Format("%s%s%s%s", mask & 1 ? "M0X0 " : "", mask & 2 ? "M0X1 " : "",
                mask & 4 ? "M1X0 " : "", mask & 8 ? "M1X1" : "");
}

std::string NotAnEntry(uint32_t target) {
  // These bounds remain if no entry lies on that side of the target, and are then printed as the
  // nearest.
  uint32_t below = 0, above = kAddressMask;
  for (uint32_t i = 0; i < cpu_dispatch_entry_count(); ++i) {
    const uint32_t entry = cpu_dispatch_entry_pc(i);
    if (entry < target) below = std::max(below, entry);
    if (entry > target) above = std::min(above, entry);
  }
  return Format("not a compiled entry in this port (%u entries; nearest $%06X and $%06X)",
                cpu_dispatch_entry_count(), below, above);
}

// Calls it as by JSL, and sees how much of the return address it takes.
CallKind DetectCall(Tester& tester, auto make_trial) {
  // With S at $1FFF the three pushed bytes leave it at $1FFC. RTL takes it back to $1FFF, RTS only
  // to $1FFE. A probe that does not return, or ends on any other S, says nothing, and the next
  // input is tried.
  constexpr int kProbes = 8;
  for (int number = 0; number < kProbes; ++number) {
    run_side(tester, make_trial(number), CallKind::kJsl, OracleRunMode::kInterpreted, tester.extra);
    if (tester.extra.status != RunStatus::kReturned) continue;
    if (tester.extra.cpu.S == tester.entry.S) return CallKind::kJsl;
    if (tester.extra.cpu.S == tester.entry.S - 1) return CallKind::kJsr;
  }
  return CallKind::kDetect;
}

// Gives the reason why it cannot be tested, if there is one.
std::string TestTarget(Tester& tester, uint32_t target) {
  const FuncdiffConfig& config = tester.config;
  const uint8_t variants = CompiledVariants(target);
  if (variants == 0) return NotAnEntry(target);
  // Trial 0 is enough to see whether a requested variant is compiled. make_trial dereferences its
  // result without a test and relies on this check.
  if (!fd_make_input(config, target, 0, variants, tester.entry))
    return "none of the requested M/X variants is compiled (compiled: " + VariantNames(variants) +
           ")";
  const auto make_trial = [&](int number) {
    return Trial{target, number, *fd_make_input(config, target, number, variants, tester.entry)};
  };
  const CallKind kind =
      config.call == CallKind::kDetect ? DetectCall(tester, make_trial) : config.call;
  if (kind == CallKind::kDetect)
    return "cannot tell RTS from RTL (no probe returned a plain frame); set "
           "KORVANE_FUNCDIFF_CALL=jsr or jsl";

  std::printf("[funcdiff] $%06X: %s frame; compiled variants %s\n", target,
              kind == CallKind::kJsl ? "JSL" : "JSR", VariantNames(variants).c_str());
  FuncdiffTally tally;
  // A single requested trial runs under its own number, because registers and RAM are generated
  // from that number.
  for (int i = 0; i < (config.trial ? 1 : config.trials); ++i)
    RunTrial(tester, make_trial(config.trial.value_or(i)), kind, tally);
  fd_report_target(target, tally);
  return "";
}

// --- The whole run

std::string Prepare(Tester& tester) {
  if (std::string error = fd_config_parse(tester.config); !error.empty()) return error;
  if (const char* path = SwitchText("KORVANE_FUNCDIFF_WRAM")) {
    // A file that cannot be read becomes an empty one and fails the size test; of a longer file
    // only the first 128 KiB are used.
    const ByteArray wram = ReadFileBytes(path).value_or(ByteArray());
    if (wram.size() < kWramSize) return Format("cannot read 128 KiB of WRAM from %s", path);
    std::copy_n(wram.begin(), kWramSize, g_ram);
  }
  if (const char* path = SwitchText("KORVANE_FUNCDIFF_OUT")) {
    tester.csv = platform::OpenFile(path, "w");
    if (!tester.csv) return Format("cannot write %s", path);
  }
  if (tester.csv) std::fputs(kFuncdiffCsvHeader, tester.csv.get());
  // So that logging a run's bus never allocates.
  for (FuncdiffSide* side : {&tester.interpreted, &tester.compiled, &tester.extra})
    side->bus_log.reserve(FuncdiffSide::kBusCapacity);
  // Comes after the WRAM file is loaded, so that each return to the kept machine brings that
  // memory back too.
  return tester.kept.Keep() ? "" : "cannot keep the machine";
}

uint16_t ChooseStack() {
  constexpr uint16_t kLowest = 0x0100, kHighest = 0x1FFF;
  if (SwitchText("KORVANE_FUNCDIFF_S")) {
    // Read as hexadecimal. A chosen S is not held to the range below; 0 means the machine's own S,
    // wherever it points.
    const auto chosen = static_cast<uint16_t>(SwitchNumber("KORVANE_FUNCDIFF_S", 0, 16));
    return chosen ? chosen : g_cpu.S;
  }
  if (g_cpu.S >= kLowest && g_cpu.S <= kHighest) return g_cpu.S;
  std::printf(
      "[funcdiff] note: the machine's S=%04X is outside $0100-$1FFF; using S=$1FFF (set "
      "KORVANE_FUNCDIFF_S to choose)\n",
      g_cpu.S);
  return kHighest;
}

ExitStatus run_all() {
  // On the heap, since each of the three sides holds a whole copy of work RAM.
  const auto owner = std::make_unique<Tester>();
  Tester& tester = *owner;
  if (const std::string error = Prepare(tester); !error.empty()) {
    std::fprintf(stderr, "[funcdiff] %s\n", error.c_str());
    return kCannotRun;
  }
  // `entry` refers to the tester's own copy, so packing P and changing S here leave g_cpu alone.
  // SetUpCall takes S from it for each run.
  CpuState& entry = tester.entry = g_cpu;
  cpu_mirrors_to_p(&entry);
  entry.S = ChooseStack();
  std::printf("[funcdiff] frame %d: S=%04X D=%04X DB=%02X P=%02X; seed %" PRIu64
              ", %d trial(s) per target\n",
              snes_frame_counter, entry.S, entry.D, entry.DB, entry.P, tester.config.seed,
              tester.config.trial ? 1 : tester.config.trials);
  for (const uint32_t target : tester.config.targets) {
    // A target that cannot be tested counts as failed, but the others still run.
    const std::string obstacle = TestTarget(tester, target);
    if (obstacle.empty()) continue;
    std::printf("[funcdiff] $%06X: %s\n", target, obstacle.c_str());
    tester.status = kTargetFailed;
  }
  return tester.status;
}

// Gives the number of the frame to test at, from 1; 0 when the tester is off.
int64_t Arm() {
  if (!SwitchText("KORVANE_FUNCDIFF")) return 0;
  // The machine that the trials start from should owe nothing to the code under test.
  const std::string_view lead = TextOr(SwitchText("KORVANE_FUNCDIFF_LEAD"), "");
  interp_bridge_oracle_interp_only(lead != "native");
  return std::max<int64_t>(SwitchNumber("KORVANE_FUNCDIFF_FRAME", 1), 1);
}

}  // namespace

void aot_funcdiff_frame() {
  // Arm runs on the first call only. Set to frame 3, the first two calls count down and return,
  // and the third runs the tests. A count of 0 means off and is never decremented.
  static int64_t frames_left = Arm();
  if (frames_left == 0 || --frames_left > 0) return;
  // Ends the interpreted lead-in; the compiled runs need compiled code to be allowed again.
  interp_bridge_oracle_interp_only(false);
  // Stays so if memory runs out before run_all can return a status.
  ExitStatus status = kCannotRun;
  try {
    status = run_all();
  } catch (const std::bad_alloc&) {
    std::fputs("[funcdiff] out of memory\n", stderr);
  }
  // _Exit neither flushes streams nor runs destructors, so buffered output has to be written out
  // first.
  std::fflush(nullptr);
  SnesDesktopFinishLogging();
  std::_Exit(status);
}
