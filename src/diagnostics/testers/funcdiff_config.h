// The function tester's switches, and the entry states that it makes from them. Every trial of
// every target has a random stream of its own, so one trial can be run again alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "execution/interpreter/cpu_state.h"

// As the size of the return address.
enum class CallKind : uint8_t { kDetect = 0, kJsr = 2, kJsl = 3 };

struct FuncdiffConfig {
  struct RamRange {
    uint32_t lo, hi;  // Work-RAM offsets, both included.
  };
  struct Register {
    enum { kKeep, kFixed, kRandom, kTargetBank } mode = kKeep;
    uint16_t value = 0;
  };

  std::vector<uint32_t> targets;
  uint64_t seed = 1;
  int trials = 100;
  std::optional<int> trial;   // The only one to run.
  std::vector<RamRange> ram;  // Filled with random bytes before every run.
  uint8_t mx_mask = 0;        // Bit M * 2 + X allows that variant; 0 allows any.
  Register db, d;
  uint8_t flag_mask = kFlagN | kFlagV | kFlagZ | kFlagC;  // The flags that are drawn at random.
  CallKind call = CallKind::kDetect;
  std::optional<uint32_t> ret;
  int max_print = 10;
};

// Reads KORVANE_FUNCDIFF and its kin. Gives the first error, or an empty text.
[[nodiscard]] std::string fd_config_parse(FuncdiffConfig& config);

struct FuncdiffInput {
  uint16_t A, X, Y, D;
  uint8_t DB, P;

  unsigned m() const { return (P & kFlagM) != 0; }
  unsigned x() const { return (P & kFlagX) != 0; }
};

// What is not drawn comes from `machine`. Nothing when no allowed variant is compiled.
std::optional<FuncdiffInput> fd_make_input(const FuncdiffConfig& config, uint32_t target, int trial,
                                           uint8_t compiled_mask, const CpuState& machine);
void fd_fill_ram(const FuncdiffConfig& config, uint32_t target, int trial, std::span<uint8_t> wram);
