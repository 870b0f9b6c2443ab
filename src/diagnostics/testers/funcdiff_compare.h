// Judges a pair of the function tester's runs, and reports on trials and targets.
#pragma once

#include <cstdio>
#include <vector>

#include "diagnostics/testers/experiment.h"
#include "diagnostics/testers/funcdiff_config.h"
#include "machine/bus/bus.h"

struct BusLogEntry {
  uint32_t address;
  uint8_t value;
  BusAccess kind;
};

enum class RunStatus { kReturned, kHung, kNoReturn };

// One run.
struct FuncdiffSide : RunEnd {
  static constexpr size_t kBusCapacity = 65536;

  RunStatus status = RunStatus::kReturned;
  uint64_t clocks = 0;
  std::vector<BusLogEntry> bus_log;  // All but work RAM and ROM.
  bool bus_overflow = false;
  OracleSnapshot machine;  // When asked for.
};

enum class TrialClass {
  kPass,
  kPassDeadStack,  // They differ only below the stack pointer.
  kMachineOnly,    // Only in the state of some chip.
  kFail,
  kHwTiming,    // They differ, but one read hardware whose answer depends on when it is asked.
  kUnisolated,  // One wrote to the MSU-1, which is not put back between runs.
  kHungInterp,
  kHungCompiled,
  kHungBoth,
  kNoReturn,
  kOpenBus,  // The first read that differed was of open bus.
  kCount,
};

struct Judgement {
  TrialClass verdict;
  std::string detail;
};

Judgement fd_compare(const FuncdiffSide& interpreted, const FuncdiffSide& compiled);

constexpr bool fd_class_fails(TrialClass verdict) {
  return verdict == TrialClass::kFail || verdict == TrialClass::kHungInterp ||
         verdict == TrialClass::kHungCompiled;
}

struct FuncdiffTally {
  std::array<uint32_t, static_cast<size_t>(TrialClass::kCount)> counts{};
  int printed = 0;
  // Of the trials in which both sides returned.
  uint32_t returned = 0, clock_differs = 0;
  int64_t clock_delta_sum = 0;

  uint32_t& operator[](TrialClass verdict) { return counts[static_cast<size_t>(verdict)]; }
};

struct Trial {
  uint32_t target;
  int number;
  FuncdiffInput input;
};

inline constexpr char kFuncdiffCsvHeader[] =
    "target,seed,trial,variant,a,x,y,p,d,db,result,detail\n";
// To standard output, and to `csv` unless that is null.
void fd_report_trial(std::FILE* csv, const FuncdiffConfig& config, const Trial& trial,
                     const Judgement& judgement, FuncdiffTally& tally);
void fd_report_target(uint32_t target, FuncdiffTally tally);
