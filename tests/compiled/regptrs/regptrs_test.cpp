// The cartridge of regptrs.s, whose C code passes function pointers in registers: returned by
// switches, handed to the library's setters and kept in a table that the NMI handler walks, from
// reset in both tiers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where regptrs.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kLoops = 0x14, kVblanks = 0x16, kTimers = 0x18, kPressesA = 0x1A,
                   kPressesB = 0x1C, kTitleFrames = 0x1E, kPlayFrames = 0x20, kPauseFrames = 0x22,
                   kPausedSeen = 0x24, kEffects = 0x28, kApplies = 0x2E, kChecksum = 0x30;

constexpr int kFrames = 120;

// A for a while, then nothing, then B, then both.
uint32_t Pads(int frame) {
  if (frame < 30) return kJoypadA;
  if (frame < 60) return 0;
  if (frame < 90) return kJoypadB;
  return kJoypadA | kJoypadB;
}

const OwnCartridge kCartridge{"regptrs", kFrames, Pads};

// What the main loop works out in `loops` turns, as the game's design says: ten on the title, then
// rounds of 24 loops of play and 6 of pause; each play loop adds a step of its round, and each loop
// applies the effect that its number picks.
struct Reckoning {
  int title = 0, play = 0, pause = 0, paused_seen = 0;
  std::array<int, 3> effects{};  // Flashes, shakes, spins.
  uint16_t checksum = 0;

  explicit Reckoning(int loops) {
    constexpr std::array<uint16_t, 8> kSteps{3, 1, 4, 1, 5, 9, 2, 6};
    constexpr std::array<uint16_t, 4> kTurns{0, 45, 90, 135};
    enum { kTitle, kPlay, kPause } state = kTitle;
    int in_state = 0;
    for (int loop = 1; loop <= loops; ++loop) {
      if (state == kTitle) {
        if (++title >= 10) state = kPlay;
      } else if (state == kPlay) {
        ++play;
        checksum += kSteps[in_state % 8];
        if (++in_state == 24) in_state = 0, state = kPause;
      } else {
        ++pause;
        ++paused_seen;
        if (++in_state == 6) in_state = 0, state = kPlay;
      }
      switch (loop % 4) {
        case 1: ++effects[1], checksum ^= static_cast<uint16_t>(loop); break;
        case 3:
          ++effects[2];
          checksum = static_cast<uint16_t>(2 * checksum + kTurns[effects[2] % 4]);
          break;
        default: ++effects[0], checksum += 0x0101;
      }
    }
  }
};

// The frames of the script on which `button` is held, of the first `frames`.
int FramesHeld(uint32_t button, int frames) {
  int held = 0;
  for (int frame = 0; frame < frames; ++frame) held += (Pads(frame) & button) != 0;
  return held;
}

TEST(RegisterPointers, BothTiersAgreeAndComputeWhatTheDesignSays) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  const int loops = WramWord(kLoops);
  EXPECT_GE(loops, kFrames - 3);
  EXPECT_LE(loops, frames);

  // The hooks that the NMI handler walks: the vertical blank's each frame, the timer first after
  // 20 frames and then every 15, and the buttons' on the frames that they are held.
  EXPECT_EQ(WramWord(kVblanks), frames);
  EXPECT_EQ(WramWord(kTimers), frames < 20 ? 0 : 1 + (frames - 20) / 15);
  EXPECT_NEAR(WramWord(kPressesA), FramesHeld(kJoypadA, kFrames), 2);
  EXPECT_NEAR(WramWord(kPressesB), FramesHeld(kJoypadB, kFrames), 2);

  // The states and effects that the switches picked.
  const Reckoning expected(loops);
  EXPECT_EQ(WramWord(kTitleFrames), expected.title);
  EXPECT_EQ(WramWord(kPlayFrames), expected.play);
  EXPECT_EQ(WramWord(kPauseFrames), expected.pause);
  EXPECT_EQ(WramWord(kPausedSeen), expected.paused_seen) << "the comparison of pointers";
  for (int effect = 0; effect < 3; ++effect)
    EXPECT_EQ(WramWord(kEffects + 2 * effect), expected.effects[effect]) << effect;
  EXPECT_EQ(WramWord(kApplies), loops);
  EXPECT_EQ(WramWord(kChecksum), expected.checksum);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Nothing names these but the loads of their addresses into registers.
TEST(RegisterPointers, EveryHandlerHasARoutine) {
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"OnNmi", "StateTitle", "StatePlay", "StatePause", "EffectFlash", "EffectShake", "EffectSpin",
       "CountVblank", "FirstTimer", "AgainTimer", "PressedA", "PressedB"});
}

}  // namespace
