// The cartridge of polling.s, which is shaped like a game written elsewhere, from reset in both
// tiers.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "compiled/from_reset.h"
#include "machine/beam/timing_rules.h"
#include "machine/pads/joypad.h"
#include "platform/process.h"
#include "util/text.h"

namespace {

// Where polling.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kEchoes = 0x05, kPad = 0x06, kLatchedLine = 0x08, kExits = 0x0C,
                   kVblankWaits = 0x10, kPasses = 0x12, kNmiFrom = 0x16;

constexpr int kFrames = 90;

uint32_t Pads(int frame) {
  return frame / 8 % 3 == 0 ? 0 : frame / 8 % 3 == 1 ? kJoypadB | kJoypadRight : kJoypadA;
}

const OwnCartridge kCartridge{"polling", kFrames, Pads};

TEST(Polling, BothTiersEndInTheSameState) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // It got through every wait, once a frame after the few that starting took, and its sound
  // program answered every command.
  const int frames = kCartridge.FramesCounted(kFrame, 4);
  EXPECT_GE(WramWord(kPasses), frames - 2);
  EXPECT_EQ(WramWord(kExits), 3 * WramWord(kPasses));
  EXPECT_EQ(g_ram[kEchoes], static_cast<uint8_t>(frames + 1));
  EXPECT_GE(WramWord(kLatchedLine), 160);
  EXPECT_GE(WramWord(kVblankWaits), 2);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_EQ(WramWord(kNmiFrom), 1)
      << "NMI, turned on in vertical blank, comes an instruction later";
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  const Outcome compiled = kCartridge.FromReset(false);
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
  EXPECT_GT(compiled.share.native_cycles, 0u);
}

// Turned on in vertical blank, NMI comes an instruction later whether the driver runs the guest an
// instruction at a time to see the enabling write (unset) or stops the slice at it ("1"), in both
// tiers, and the run ends the same in all four.
TEST(Polling, LateNmiComesAtTheSameInstructionSteppedOrWatched) {
  const auto choose = [](const char* setting) {
    ASSERT_TRUE(platform::SetEnv("KORVANE_LATE_NMI_EVENT", setting));
    timing_rules_resolve();
  };
  std::optional<Outcome> first;
  for (const char* setting : {static_cast<const char*>(nullptr), "1"}) {
    choose(setting);
    for (const bool interpreted : {true, false}) {
      const Outcome run = kCartridge.FromReset(interpreted);
      const std::string which =
          Format("%s, %s", setting ? setting : "unset", interpreted ? "interpreted" : "compiled");
      EXPECT_EQ(timing_rules().late_nmi_event, setting != nullptr) << which;
      EXPECT_EQ(WramWord(kNmiFrom), 1) << which;
      if (!first) {
        first = run;
        continue;
      }
      EXPECT_EQ(run.history, first->history) << which;
      EXPECT_TRUE(run.machine == first->machine) << which << ": the snapshots differ";
    }
  }
  choose(nullptr);
}

// Compiled code skips a wait on the sound program's answer a pass or two after it begins, up to
// the last pass that reads too early to see the answer; the interpreter runs those passes. The
// upload's hundreds of waits meet the loader's answers at every phase against the passes, and
// where the beam stood at its end says whether any wait was charged a pass too many.
TEST(Polling, WaitsOnTheSoundCpuAreSkippedUpToTheAnswer) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const Outcome compiled = kCartridge.FromReset(false, true);
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
  EXPECT_GE(compiled.skips, interpreted.skips + kFrames - 4) << "each frame's answer, at least";
}

// The NMI handler waits for the auto-read of the pads by a byte on odd frames and by a word, which
// reads RDIO beside HVBJOY, on even ones. Each tier skips either up to the end of the read, and in
// verify mode each skip is checked against what both registers read then.
TEST(Polling, WaitsOnTheAutoReadAreSkippedByteOrWord) {
  std::array<std::string, 2> histories;
  for (const bool interpreted : {false, true}) {
    std::array<uint64_t, 2> skips{};  // By the parity of the frame that the handler counted last.
    uint64_t seen = 0;
    const auto pads = [&](int frame) {
      const uint64_t now = IdleStats().skips;
      const uint16_t counted = WramWord(kFrame);
      // Starting up waits on registers of its own.
      if (counted >= 2) skips[counted & 1] += now - seen;
      seen = now;
      return Pads(frame);
    };
    histories[interpreted] =
        OwnCartridge{"polling", kFrames, pads}.FromReset(interpreted, true).history;
    // As many come on the frames that wait by a word as on those that wait by a byte.
    EXPECT_GE(skips[0] + 2, skips[1]) << (interpreted ? "interpreted" : "compiled");
  }
  EXPECT_EQ(histories[false], histories[true]);
}

// Its main loop is entered only from reset, and its NMI handler only by the interrupt.
TEST(Polling, RunsMostlyCompiled) {
  // Its waits are skipped where they stand, the one on TIMEUP under HDMA too; handed to the
  // interpreter, they would leave it many times the interpreted cycles.
  EXPECT_GE(CompiledShare(kCartridge.FromReset(false).share), 0.995);
}

}  // namespace
