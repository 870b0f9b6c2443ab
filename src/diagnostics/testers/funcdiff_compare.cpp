/*
 * Turns the two finished runs of a trial into one verdict and reports it. fd_compare first settles
 * the pairs that cannot be compared, then looks for the first difference in registers, work RAM,
 * PPU memory and bus writes. A difference goes to Explain, which may put it down to something that
 * was read; a match goes to KindOfPass, which looks closer at dead stack and the serialized
 * machine. In the helpers `a` is the interpreted run and `b` the compiled one. fd_report_trial
 * counts each verdict in the tally, so a target's trials must all pass through it before
 * fd_report_target sums them up.
 */
#include "diagnostics/testers/funcdiff_compare.h"

#include <algorithm>
#include <cinttypes>
#include <numeric>

#include "util/bytes.h"
#include "util/text.h"

using enum TrialClass;

namespace {

// Indexed by TrialClass, so the order must follow the enum. The assertion below notices a missing
// name, but not two that are swapped.
constexpr const char* kClassNames[] = {
    "pass",        "pass_dead_stack", "machine_only", "FAIL",      "hw_timing", "unisolated",
    "hung_interp", "hung_compiled",   "hung_both",    "no_return", "open_bus"};
static_assert(std::size(kClassNames) == static_cast<size_t>(kCount));

// Offsets within a bank, both ends included.
struct Window {
  uint16_t first, last;
};
constexpr Window kMsu1[] = {{0x2000, 0x2007}};
constexpr Window kUnmapped[] = {{0x2000, 0x20FF}, {0x2184, 0x2FFF}, {0x4000, 0x4015},
                                {0x4018, 0x41FF}, {0x4220, 0x42FF}, {0x4380, 0x5FFF}};
constexpr Window kTimingDependent[] = {
    {0x2137, 0x2137}, {0x213C, 0x217F}, {0x3000, 0x3FFF}, {0x4210, 0x4212}};

// The windows hold in system banks alone: with {0x2000, 0x2007}, $002005 matches, while $7E2005 is
// work RAM and does not.
bool Within(std::span<const Window> windows, uint32_t address) {
  return bus_is_system_bank(bank_of(address)) && std::ranges::any_of(windows, [&](Window window) {
           return offset_of(address) >= window.first && offset_of(address) <= window.last;
         });
}

bool WritesOutsideMachine(const BusLogEntry& access) {
  return access.kind == BusAccess::kWrite && Within(kMsu1, access.address);
}

bool ReadsTimingDependent(const BusLogEntry& access) {
  // Banks $00-$3F, offsets $6000-$7FFF: $306123 & $E000 gives $6000 and matches, $308000 gives
  // $8000 and does not.
  const bool expansion = access.address < 0x400000 && (access.address & 0xE000) == 0x6000;
  return access.kind == BusAccess::kRead && (expansion || Within(kTimingDependent, access.address));
}

// The address of the first such access in either run.
std::optional<uint32_t> FindAccess(const FuncdiffSide& a, const FuncdiffSide& b,
                                   bool (*matches)(const BusLogEntry&)) {
  // The whole interpreted log is searched before the compiled one, so when both have a match the
  // interpreter's address is given.
  for (const FuncdiffSide* side : {&a, &b})
    if (const auto found = std::ranges::find_if(side->bus_log, matches);
        found != side->bus_log.end())
      return found->address;
  return std::nullopt;
}

// The n-th writes, or reads, of the two runs, where they first differ. A run may have none left.
struct Divergence {
  // Counts from zero among the writes alone or the reads alone, not in the whole log.
  size_t index;
  std::optional<BusLogEntry> interpreted, compiled;
};

// Reads and writes are compared apart, so that an extra read on one side does not shift the
// writes. Whatever is not a write counts as a read, unmapped reads included. For writes {$2100=0F,
// $2105=09} against {$2100=0F}, the index is 1, `interpreted` holds $2105=09 and `compiled` is
// empty.
std::optional<Divergence> Diverge(const FuncdiffSide& a, const FuncdiffSide& b, bool writes) {
  // The log is taken by value, because the filter erases from it and the side's own log is needed
  // again.
  const auto select = [writes](std::vector<BusLogEntry> log) {
    std::erase_if(log,
                  [&](const BusLogEntry& e) { return (e.kind == BusAccess::kWrite) != writes; });
    return log;
  };
  const std::vector<BusLogEntry> x = select(a.bus_log), y = select(b.bus_log);
  const auto [in_x, in_y] = std::ranges::mismatch(x, y, [](const auto& p, const auto& q) {
    return p.address == q.address && p.value == q.value;
  });
  // Both iterators reach their ends only when the logs are equal in content and in length.
  if (in_x == x.end() && in_y == y.end()) return std::nullopt;
  Divergence divergence = {static_cast<size_t>(in_x - x.begin())};
  if (in_x != x.end()) divergence.interpreted = *in_x;
  if (in_y != y.end()) divergence.compiled = *in_y;
  return divergence;
}

// Gives nothing when both sides returned, which lets the caller go on to compare results. A hang
// counts against one side only if the other returned: a hung interpreter beside compiled code that
// bailed is kHungBoth, which fd_class_fails does not count as a failure.
std::optional<Judgement> JudgeReturns(RunStatus a, RunStatus b) {
  using enum RunStatus;
  const auto other = [](RunStatus status) {
    return status == kReturned ? "returned" : "did not return normally";
  };
  if (a == kHung && b == kHung) return {{kHungBoth, "neither side returned within the budget"}};
  if (a == kHung)
    return {{b == kReturned ? kHungInterp : kHungBoth,
             Format("the interpreter did not return within the budget; compiled %s", other(b))}};
  if (b == kHung)
    return {
        {a == kReturned ? kHungCompiled : kHungBoth,
         Format("compiled code did not return within the budget; the interpreter %s", other(a))}};
  if (a == kReturned && b == kReturned) return std::nullopt;
  const char* which = a == b           ? "neither side returned"
                      : a == kReturned ? "compiled code did not return"
                                       : "the interpreter did not return";
  // Needs its full name, since the `using enum` above makes a bare kNoReturn mean the RunStatus.
  return {{TrialClass::kNoReturn, Format("%s normally (a yield, a deadline or a bail)", which)}};
}

std::string PpuDifference(const PpuMemory& a, const PpuMemory& b) {
  std::string text;
  const auto compare = [&](const char* name, const auto& ours, const auto& theirs) {
    const ByteSpan x = AsBytes(&ours, sizeof ours), y = AsBytes(&theirs, sizeof theirs);
    // Once a memory has differed the later ones are skipped. The equality test also guards the
    // indexing below, because for equal memories the mismatch would lie one past the end.
    if (!text.empty() || ours == theirs) return;
    // A byte offset even where the elements are words: a difference in VRAM word $10 shows as byte
    // $20 or $21.
    const size_t at = std::ranges::mismatch(x, y).in1 - x.begin();
    text = Format("%s byte $%04zX: compiled %02X interpreted %02X", name, at, y[at], x[at]);
  };
  compare("VRAM", a.vram, b.vram);
  compare("CGRAM", a.cgram, b.cgram);
  compare("OAM", a.oam, b.oam);
  compare("high OAM", a.high_oam, b.high_oam);
  return text;
}

std::string BusWriteDifference(const FuncdiffSide& a, const FuncdiffSide& b) {
  const auto write = Diverge(a, b, true);
  if (!write) return "";
  const auto show = [](const std::optional<BusLogEntry>& entry) {
    return entry ? Format("$%06X=%02X", entry->address, entry->value) : "(none)";
  };
  return Format("bus write #%zu outside WRAM: compiled %s, interpreted %s", write->index,
                show(write->compiled).c_str(), show(write->interpreted).c_str());
}

// Stops at the first kind of state that differs. The work-RAM comparison is given the call stack's
// window, so differences that lie only in dead stack pass through here and are left for
// KindOfPass.
std::string FirstDifference(const FuncdiffSide& a, const FuncdiffSide& b) {
  std::string text = RegisterDifference(a.cpu, b.cpu, ProgramBank::kCompared);
  if (text.empty()) text = CompareWram(a, b, CallStackWindow(b.cpu)).Text();
  if (text.empty()) text = PpuDifference(a.ppu, b.ppu);
  return text.empty() ? BusWriteDifference(a, b) : text;
}

// A difference is the translation's fault unless something that was read explains it.
Judgement Explain(const FuncdiffSide& a, const FuncdiffSide& b, const std::string& difference) {
  // Only the first differing read is considered, and both runs must have made it at the same
  // address. If the addresses differ, the runs had already parted before it.
  if (const auto read = Diverge(a, b, false); read && read->interpreted && read->compiled) {
    const BusLogEntry &x = *read->interpreted, &y = *read->compiled;
    if (x.address == y.address &&
        (x.kind == BusAccess::kUnmappedRead || Within(kUnmapped, x.address)))
      return {kOpenBus,
              difference + Format(" [read open bus $%06X: compiled %02X, interpreted %02X]",
                                  x.address, y.value, x.value)};
  }
  // One such read in either run is enough, whatever value it gave.
  if (const auto address = FindAccess(a, b, ReadsTimingDependent))
    return {kHwTiming, difference + Format(" [read timing-dependent hardware $%06X]", *address)};
  return {kFail, difference};
}

Judgement KindOfPass(const FuncdiffSide& a, const FuncdiffSide& b) {
  std::string note;
  if (a.bus_overflow || b.bus_overflow)
    note = Format("note: the bus log overflowed (%zu entries); later writes not compared",
                  FuncdiffSide::kBusCapacity);
  // Without the window this covers all of work RAM. FirstDifference has already found nothing
  // outside dead stack, so what turns up here must lie within it.
  if (const WramDifferences dead = CompareWram(a, b); dead.count) {
    if (note.empty())
      note = Format(
          "dead stack only: %u bytes under S=%04X, first $7E:%04X compiled %02X "
          "interpreted %02X",
          dead.count, b.cpu.S, dead.first, dead.compiled, dead.interpreted);
    return {kPassDeadStack, note};
  }
  // Gives zero for equal machines and otherwise the offset plus one, so that a difference at
  // offset 0 can be told from none.
  const size_t difference = RtlOracleDiff(a.machine.get(), b.machine.get());
  if (difference == 0) return {kPass, note};
  return {kMachineOnly,
          note + Format("serialized machine differs at offset %zu (APU, DMA, PPU or CPU registers)",
                        difference - 1)};
}

}  // namespace

Judgement fd_compare(const FuncdiffSide& interpreted, const FuncdiffSide& compiled) {
  // Comes before the statuses, because such a write outlasts the restoring of the machine and may
  // have changed what the other run met, however either of them ended.
  if (const auto address = FindAccess(interpreted, compiled, WritesOutsideMachine))
    return {kUnisolated, Format("wrote $%06X, which reaches outside the kept machine", *address)};
  if (const auto unfinished = JudgeReturns(interpreted.status, compiled.status)) return *unfinished;
  const std::string difference = FirstDifference(interpreted, compiled);
  return difference.empty() ? KindOfPass(interpreted, compiled)
                            : Explain(interpreted, compiled, difference);
}

void fd_report_trial(std::FILE* csv, const FuncdiffConfig& config, const Trial& trial,
                     const Judgement& judgement, FuncdiffTally& tally) {
  const auto& [target, number, in] = trial;
  const char* name = kClassNames[static_cast<size_t>(judgement.verdict)];
  const char* detail = judgement.detail.c_str();
  ++tally[judgement.verdict];
  if (csv)
    std::fprintf(csv, "%06X,%" PRIu64 ",%d,M%uX%u,%04X,%04X,%04X,%02X,%04X,%02X,%s,\"%s\"\n",
                 target, config.seed, number, in.m(), in.x(), in.A, in.X, in.Y, in.P, in.D, in.DB,
                 name, detail);

  // Relies on the order of TrialClass: the classes after kMachineOnly are worth a line, until this
  // tally has printed max_print of them.
  const bool worth_a_line = judgement.verdict > kMachineOnly && tally.printed < config.max_print;
  // When a single trial was asked for, everything but a clean pass is printed and the limit does
  // not apply.
  if (config.trial ? judgement.verdict == kPass : !worth_a_line) return;
  ++tally.printed;
  std::printf(
      "[funcdiff] $%06X trial %d %s: M%uX%u A=%04X X=%04X Y=%04X P=%02X D=%04X DB=%02X: %s\n",
      target, number, name, in.m(), in.x(), in.A, in.X, in.Y, in.P, in.D, in.DB, detail);
  // Target, seed and number pick the random stream. Other switches that shaped the entry state,
  // such as the data bank's, must be set again by hand.
  if (!config.trial)
    std::printf("[funcdiff]     rerun: KORVANE_FUNCDIFF=%06X KORVANE_FUNCDIFF_SEED=%" PRIu64
                " KORVANE_FUNCDIFF_TRIAL=%d\n",
                target, config.seed, number);
}

// The pass count includes the two kinds in brackets: 90 clean, 6 dead-stack and 4 machine-only
// trials print as pass=100 (6, 4).
void fd_report_target(uint32_t target, FuncdiffTally tally) {
  std::printf(
      "[funcdiff] $%06X trials=%u pass=%u (dead-stack-only %u, machine-only %u) FAIL=%u "
      "hw_timing=%u "
      "unisolated=%u open_bus=%u hung interp/compiled/both=%u/%u/%u no_return=%u",
      target, std::reduce(tally.counts.begin(), tally.counts.end()),
      tally[kPass] + tally[kPassDeadStack] + tally[kMachineOnly], tally[kPassDeadStack],
      tally[kMachineOnly], tally[kFail], tally[kHwTiming], tally[kUnisolated], tally[kOpenBus],
      tally[kHungInterp], tally[kHungCompiled], tally[kHungBoth], tally[kNoReturn]);
  // Also keeps the mean from dividing by zero. Clocks are only reported and do not affect a
  // verdict; a positive mean says that compiled code took more of them.
  if (tally.returned)
    std::printf(
        "; master clocks differ in %u of %u returned trials (mean compiled-interpreted %+.0f)",
        tally.clock_differs, tally.returned,
        static_cast<double>(tally.clock_delta_sum) / tally.returned);
  std::puts("");
  std::fflush(stdout);
}
