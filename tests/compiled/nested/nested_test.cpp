// The cartridge of nested.s, whose long NMI handler lets the timer IRQs that split the screen come
// into it, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where nested.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kIrqsInNmi = 0x202, kIrqsInWork = 0x204, kIrqsAsleep = 0x206,
                   kLastSplit = 0x208, kChecksum = 0x20A;

constexpr int kFrames = 90;

// Five splits a frame, the last at line 176, or with A at line 200; B doubles the work, and right
// and left push the first object.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadB | kJoypadRight;
  return kJoypadA | kJoypadLeft;
}

const OwnCartridge kCartridge{"nested", kFrames, Pads};

// Both tiers agree, also when each skipped wait is checked, and the IRQs that come into compiled
// NMI code, and return into it at the widths it had, leave it compiled.
TEST(Nested, BothTiersAgreeWhenIrqsComeInsideTheNmiHandler) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kIrqsInNmi), frames / 5) << "few IRQs came inside the NMI handler";
  EXPECT_GE(WramWord(kIrqsInWork), frames) << "few IRQs cut into the main loop's work";
  EXPECT_GE(WramWord(kIrqsAsleep), 2 * frames);
  EXPECT_GE(WramWord(kIrqsInNmi) + WramWord(kIrqsInWork) + WramWord(kIrqsAsleep), 5 * (frames - 1));
  EXPECT_EQ(WramWord(kLastSplit), 200);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9, [&](const Outcome& compiled) {
    // What is left to the interpreter is the switch to native mode.
    EXPECT_LT(compiled.share.interp_cycles, 16u);
  });
}

// The handlers and the calls that the interrupts come into are compiled.
TEST(Nested, HandlersAndTheWorkHaveRoutines) {
  kCartridge.FromReset(false);
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"Nmi", "Irq", "CountIrq", "UpdateObjects", "MoveObject"});
}

}  // namespace
