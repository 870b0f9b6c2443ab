// The cartridge of halves.s, written by hand with an 8-bit accumulator, which sets the addresses of
// its handlers a byte at a time, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where halves.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kState = 0x12, kSwitches = 0x13, kKindsRun = 0x15, kCounts = 0x20;

constexpr int kFrames = 120;

// Start, to play, to the pause, back to play; A to wake the objects; Select, back to the title;
// Start to play again, and later to the pause.
uint32_t Pads(int frame) {
  struct Press {
    int from;
    uint32_t buttons;
  };
  for (const Press press : {Press{10, kJoypadStart}, Press{40, kJoypadStart},
                            Press{55, kJoypadStart}, Press{64, kJoypadA}, Press{78, kJoypadSelect},
                            Press{86, kJoypadStart}, Press{110, kJoypadStart}})
    if (frame >= press.from && frame < press.from + 3) return press.buttons;
  return 0;
}

const OwnCartridge kCartridge{"halves", kFrames, Pads};

uint8_t Count(int handler) { return static_cast<uint8_t>(WramWord(kCounts + handler)); }

// Every state came round, each by its own handlers, and every kind of update ran; the compiled run
// went as the interpreted one.
TEST(Halves, BothTiersEndInTheSameStateThroughTheVectors) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_EQ(WramWord(kState) & 0xFF, 2) << "paused at the end";
  EXPECT_EQ(WramWord(kSwitches) & 0xFF, 7);
  EXPECT_EQ(WramWord(kKindsRun) & 0xFF, 0x0F) << "walked, jumped, fell and rested";
  // The NMI's, the IRQ's and the step's handler of each state, and the two entries by RTS.
  const char* const handlers[] = {"title NMI",  "play NMI",     "pause NMI",   "title IRQ",
                                  "play IRQ",   "pause IRQ",    "title step",  "play step",
                                  "pause step", "play entered", "play resumed"};
  int nmis = 0;
  for (int handler = 0; handler < 11; ++handler) {
    SCOPED_TRACE(handlers[handler]);
    EXPECT_GT(Count(handler), 0);
    if (handler < 3) nmis += Count(handler);
  }
  EXPECT_EQ(nmis, frames);
  EXPECT_EQ(Count(9), 2);
  EXPECT_EQ(Count(10), 1);
  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the bytes that code stores one at a time, or pushes, lead to these.
TEST(Halves, EveryHandlerSetByHalvesIsCompiled) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"NmiTitle", "NmiPlay", "NmiPause", "IrqTitle", "IrqPlay", "IrqPause", "TitleStep",
       "PlayStep", "PauseStep", "Walk", "Jump", "Fall", "Rest", "EnterPlay", "ResumePlay"});
}

}  // namespace
