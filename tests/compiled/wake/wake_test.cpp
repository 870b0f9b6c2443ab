// The cartridge of wake.s, which follows the beam by WAI with interrupts masked and takes the NMI
// inside its long IRQ handler, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where wake.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kNmisInIrq = 0x202, kIrqs = 0x204, kChecksum = 0x206,
                   kWakes = 0x208, kWakeLines = 0x20A, kLineSum = 0x214, kWakeDots = 0x21E;

constexpr int kFrames = 90;

// A moves the wakes 12 lines down, and B makes the IRQ handler's work longer.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadB;
  return kJoypadA;
}

const OwnCartridge kCartridge{"wake", kFrames, Pads};

// Both tiers agree, also when each skipped wait is checked: each WAI with interrupts masked wakes
// on the timer's line without taking the IRQ, and the NMI comes inside the IRQ handler.
TEST(Wake, BothTiersAgreeOnWakesAndTheNmiInsideTheIrq) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  const int wakes = WramWord(kWakes);
  EXPECT_GE(wakes, 5 * (frames - 2));
  EXPECT_GE(WramWord(kIrqs), frames - 2);
  EXPECT_GE(WramWord(kNmisInIrq), frames - 4) << "few NMIs came inside the IRQ handler";
  // The last frames ran with A: each wake on its timer's line, 12 lines down.
  const int lines[] = {36, 68, 100, 132};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WramWord(kWakeLines + 2 * i), lines[i]) << "wake " << i;
  // The first by the H/V timer a few dots after its dot, as the CPU wakes; on the last frame the
  // spin before the second WAI ran past its dot, into the next line, and the WAI found it pending.
  EXPECT_GE(WramWord(kWakeDots), 40);
  EXPECT_LT(WramWord(kWakeDots), 40 + 64);
  EXPECT_EQ(WramWord(kWakeLines + 8), 134);
  EXPECT_NE(WramWord(kLineSum), 0);
  EXPECT_NE(WramWord(kChecksum), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// The handlers and the routines that sleep are compiled.
TEST(Wake, HandlersAndTheSleepersHaveRoutines) {
  kCartridge.FromReset(false);
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"Nmi", "Irq", "ScrollSplits", "SleepToLine", "ColourSplits"});
}

}  // namespace
