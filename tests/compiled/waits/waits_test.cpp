// The cartridge of waits.s, whose main loop waits in the ways that games do, from reset in both
// tiers and with the waits run out in full.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"

namespace {

// Where waits.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kCount = 0x04, kTimeOut = 0x08, kIrqs = 0x0C, kBeam = 0x10;

constexpr int kFrames = 90;

const OwnCartridge kCartridge{"waits", kFrames};

// The line and the dot that the beam was on after each wait.
uint16_t LineAfter(int wait) { return WramWord(kBeam + 4 * wait); }
uint16_t DotAfter(int wait) { return WramWord(kBeam + 4 * wait + 2); }

// Every wait interpreted in full, none skipped.
Outcome WithoutSkips() {
  BootMachine(ReadFileBytes(BuildPath("tests/compiled/waits.sfc")).value());
  interp_bridge_set_idle_ff(false);
  interp_bridge_oracle_interp_only(true);
  const uint64_t skips = IdleStats().skips;
  Outcome run{RunAndDescribe(kFrames), SaveState(), Share(), 0};
  run.skips = IdleStats().skips - skips;
  run.machine.resize(RtlSnapshotGuestSize(nullptr));
  interp_bridge_oracle_interp_only(false);
  return run;
}

TEST(Waits, SkippedWaitsEndWhereTheyEndRunInFull) {
  const Outcome full = WithoutSkips();
  EXPECT_EQ(full.skips, 0u);
  // Each wait ended on the line that it waited for.
  const std::array<uint16_t, 16> lines = {225, 0,  50, 50,  51,  52,  53,  54,
                                          55,  56, 57, 100, 120, 180, 200, 225};
  for (size_t wait = 0; wait < lines.size(); ++wait)
    EXPECT_EQ(LineAfter(static_cast<int>(wait)), lines[wait]) << "wait " << wait;
  EXPECT_GE(LineAfter(16), 227) << "the auto-read takes three lines";
  // Horizontal blank begins at dot 274; a pass and the note after it take a few dozen more.
  for (int wait = 3; wait < 11; ++wait) {
    EXPECT_GE(DotAfter(wait), 274) << "wait " << wait;
    EXPECT_LT(DotAfter(wait), 320) << "wait " << wait;
  }
  EXPECT_GT(WramWord(kCount), 100u);
  EXPECT_EQ(WramWord(kTimeOut), 0u);
  EXPECT_EQ(LineAfter(18), 225) << "by HVBJOY";
  EXPECT_GE(WramWord(kIrqs), kFrames / 3 - 2);
  EXPECT_GE(WramWord(kFrame), 2 * kFrames / 3 - 2);

  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(interpreted.skips, static_cast<uint64_t>(kFrames)) << "a few waits a frame";
  EXPECT_EQ(interpreted.history, full.history);
  EXPECT_TRUE(interpreted.machine == full.machine) << "the snapshots differ";
  kCartridge.ExpectCompiledAsInterpreted(
      interpreted, 0.5, [](const Outcome& compiled) { EXPECT_GT(compiled.skips, 0u); });
}

}  // namespace
