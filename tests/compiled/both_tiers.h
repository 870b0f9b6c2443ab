// Runs guest code twice from the same state, interpreted and compiled, and compares all that shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/interpreter/cpu_state.h"
#include "util/bytes.h"

// The image of cartridge/cartridge.s, whose routines this program is linked with.
ByteArray TestImage();

enum class Tier { kInterpreted, kCompiled };

struct Outcome {
  std::vector<std::string> stops;  // The address, registers and clocks at each deadline.
  ByteArray memory;                // Work RAM and battery RAM at the end.
  CpuState cpu;
  uint64_t compiled_cycles;
};

class BothTiers : public testing::Test {
 protected:
  void SetUp() override;

  static uint32_t Label(const std::string& name);

  // Calls `pc24` and runs to WAI, or for `budget` master clocks, with a deadline every `slice`.
  // The machine is put back afterwards.
  static Outcome Call(Tier tier, uint32_t pc24, uint64_t slice, uint64_t budget = 100'000);
  // The compiled outcome, after checking that it is the interpreted one.
  static Outcome CallBoth(uint32_t pc24, uint64_t slice, uint64_t budget = 100'000);

  // Turns on an HDMA channel that writes a byte on every line.
  static void StartHdmaOnEveryLine();
  // Moves the clock to `clocks` before the HDMA point of a line a few lines on.
  static void MeetHdmaAfter(uint32_t clocks);
};
