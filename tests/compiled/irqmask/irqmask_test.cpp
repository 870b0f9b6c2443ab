// The cartridge of irqmask.s, which lets a latched IRQ in by CLI, REP, PLP and RTI, from reset in
// both tiers.
#include <gtest/gtest.h>

#include <array>

#include "compiled/from_reset.h"

namespace {

// Where irqmask.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kIrqs = 0x02, kNmiFrom = 0x0A, kFrom = 0x10;

constexpr int kFrames = 30;

const OwnCartridge kCartridge{"irqmask", kFrames};

// The NMI ends a WAI with interrupts masked and is taken. CLI, REP and PLP unmask the IRQ after
// the instruction that follows them, RTI at once.
TEST(IrqMask, AnUnmaskedIrqComesAnInstructionLateButAtOnceAfterRti) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kIrqs), 5 * (frames - 2));
  EXPECT_EQ(WramWord(kNmiFrom), kCartridge.Label("AfterWai") & 0xFFFF);
  const std::array<const char*, 5> after = {"AfterCli", "AfterRep", "AfterPlp", "AfterTwice",
                                            "AfterTwice"};
  for (size_t irq = 0; irq < after.size(); ++irq)
    EXPECT_EQ(WramWord(kFrom + 2 * irq), kCartridge.Label(after[irq]) & 0xFFFF) << "IRQ " << irq;
  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.5);
}

}  // namespace
