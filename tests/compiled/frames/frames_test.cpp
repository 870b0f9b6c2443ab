// The cartridge of frames.s, whose functions open frames on the stack as a C compiler writes them,
// in call chains that the NMI and the timer's IRQ come into deep down, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "execution/coverage/execution_share.h"
#include "machine/pads/joypad.h"

namespace {

// Where frames.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x200, kIrqs = 0x202, kDeepNmis = 0x20E, kDeepIrqs = 0x210,
                   kLowest = 0x212, kCalls = 0x218;

constexpr int kFrames = 120;
// Each call of the recursive sum takes 9 bytes of stack: one 64 calls deep lies below this.
constexpr int kBelowTheRecompStack = 0x1FFF - 64 * 9;

// The sum goes 2 to 9 calls deep with no button, 20 to 51 with B and 40 to 71 with A.
uint32_t Pads(int frame) { return frame < 40 ? 0 : frame < 80 ? kJoypadA : kJoypadB; }

const OwnCartridge kCartridge{"frames", kFrames, Pads};

// Both tiers agree, also when each skipped wait is checked, and compiled code keeps nearly all of
// it: a callee that returns past the words after its call leaves its caller in compiled code, where
// it would leave the interpreter the caller's rest and the chain to resume, some 90 instructions
// and 260 frames a frame. What is left is the switch to native mode and the calls beyond the
// deepest level that compiled code nests to.
TEST(Frames, BothTiersAgreeWhenInterruptsComeDeepInStackFrames) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kIrqs), 3 * frames);
  EXPECT_GE(WramWord(kDeepNmis), frames / 2);
  EXPECT_GE(WramWord(kDeepIrqs), frames);
  EXPECT_LT(WramWord(kLowest), kBelowTheRecompStack) << "no interrupt came that deep";
  EXPECT_GE(WramWord(kCalls), 2000);

  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "each skipped wait checked" : "plainly");
    const uint64_t resumes = g_execution_account.native_resumes;
    Outcome compiled;
    const InterpretedCounts counts =
        CountInterpreted([&] { compiled = kCartridge.FromReset(false, verify); });
    ExpectAsInterpreted(compiled, interpreted, 0.995);
    EXPECT_LT(counts.Total(), uint64_t{kFrames});
    // After each interrupt the chain that it came into is resumed, a frame at a time.
    EXPECT_LT(g_execution_account.native_resumes - resumes, uint64_t{60 * kFrames});
  }
}

}  // namespace
