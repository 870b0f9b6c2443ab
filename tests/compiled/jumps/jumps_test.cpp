// The cartridge of jumps.s, which picks its handlers by offsets added to a base and by entering
// runs of jumps an index times a jump's size in, from reset in both tiers.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "compiled/button_rounds.h"
#include "compiled/from_reset.h"

namespace {

// Where jumps.s keeps its results in work RAM: words, but for the blink's bytes.
constexpr uint32_t kFrame = 0x00, kState = 0x0E, kLoops = 0x1A, kDropRuns = 0x20,
                   kEffectRuns = 0x22, kTitleSteps = 0x24, kStateRuns = 0x30, kActions = 0x38,
                   kKinds = 0x50, kEffects = 0x58, kDrops = 0x60, kCommands = 0x68, kBlinks = 0x70,
                   kSparkles = 0x74, kTunes = 0x78, kHints = 0x7C, kBannerTurns = 0x26,
                   kTrails = 0x80, kWaves = 0x84, kBanners = 0x88, kWeathers = 0x8C;
constexpr int kTitle = 0, kPlay = 1, kPause = 2, kOver = 3;

constexpr int kFrames = 120;

const OwnCartridge kCartridge{"jumps", kFrames, button_rounds::Pads};

int Word(uint32_t at, int index = 0) { return WramWord(at + 2 * index); }
int Byte(uint32_t at, int index) { return WramWord(at + index) & 0xFF; }

int Sum(uint32_t at, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += Word(at, i);
  return sum;
}

// Every state came round and each enemy's behaviour ran for each play frame; each press of a button
// ran its action; the title's commands, the effects, the drops, the blink's steps, the sparkle's
// shapes, the tune's steps, the hints, the trail's puffs, the waves, the banner's lines and the
// weathers each came in as often as they were picked; the compiled run went the same way.
TEST(Jumps, BothTiersEndInTheSameStateThroughOffsetsAndRunsOfJumps) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(Word(kFrame), kFrames - 2);
  const std::array<int, kJoypadButtonCount> presses = button_rounds::Presses(kFrames);
  for (int button = 0; button < 12; ++button)
    EXPECT_EQ(Word(kActions, button), presses[button]) << "button " << button;

  const int play = Word(kStateRuns, kPlay);
  EXPECT_EQ(Sum(kStateRuns, 4), Word(kLoops));
  EXPECT_GT(Word(kStateRuns, kTitle), 0);
  EXPECT_GE(Word(kStateRuns, kOver), 16);
  EXPECT_EQ(Word(kState), kPlay) << "again, after the game was over";
  // Two enemies are drifters and two turrets, one a diver and one a spinner.
  for (const auto& [kind, each] : {std::pair{0, 2}, {1, 1}, {2, 1}, {3, 2}})
    EXPECT_EQ(Word(kKinds, kind), each * play) << "kind " << kind;

  // The title's commands go by twos, the first and the third on one turn, the others on the next.
  EXPECT_EQ(Sum(kCommands, 4), 2 * Word(kTitleSteps));
  EXPECT_EQ(Word(kCommands, 0), Word(kCommands, 2));
  EXPECT_EQ(Word(kCommands, 1), Word(kCommands, 3));
  EXPECT_EQ(Sum(kEffects, 4), Word(kEffectRuns));
  EXPECT_EQ(Sum(kDrops, 4), Word(kDropRuns));
  // A turret drops on every eighth frame of its own, and both count the play's frames.
  EXPECT_EQ(Word(kDropRuns), 2 * (play / 8));
  // The work between the halves of the banner's sum ran on each frame of the title.
  EXPECT_EQ(Byte(kBannerTurns, 0), Word(kStateRuns, kTitle) & 0xFF);
  // The counts of the steps that 8-bit code picks are bytes, one for each frame of its state.
  for (const auto& [at, state] : {std::pair{kBlinks, kPause},
                                  {kSparkles, kPlay},
                                  {kTunes, kOver},
                                  {kHints, kTitle},
                                  {kTrails, kPlay},
                                  {kWaves, kOver},
                                  {kBanners, kTitle},
                                  {kWeathers, kPlay}}) {
    int steps = 0;
    for (int step = 0; step < 4; ++step) {
      steps += Byte(at, step);
      EXPECT_GT(Byte(at, step), 0) << "at " << at << ", " << step;
    }
    EXPECT_EQ(steps, Word(kStateRuns, state)) << "at " << at;
  }
  for (const auto& [at, count] : {std::pair{kCommands, 4}, {kEffects, 4}, {kDrops, 4}})
    for (int i = 0; i < count; ++i) EXPECT_GT(Word(at, i), 0) << "at " << at << ", " << i;

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.95);
}

// No instruction names these: the handlers are reached through offsets from a base, or through
// the runs of jumps that code enters by an index, each entry of which goes on compiled.
TEST(Jumps, EveryHandlerAndEveryEntryOfARunOfJumpsIsCompiled) {
  for (const char* handler :
       {"TitleState",   "PlayState",    "PauseState",  "OverState",   "Drifter",     "Diver",
        "Spinner",      "Turret",       "TitleBlink",  "TitleScroll", "TitleChime",  "TitleFlash",
        "PressB",       "PressY",       "PressSelect", "PressStart",  "PressUp",     "PressDown",
        "PressLeft",    "PressRight",   "PressA",      "PressX",      "PressL",      "PressR",
        "EffectShake",  "EffectFlash",  "EffectSound", "EffectSlow",  "DropCoin",    "DropGem",
        "DropLife",     "DropBomb",     "BlinkOn",     "BlinkDim",    "BlinkOff",    "BlinkFade",
        "SparkleDot",   "SparkleCross", "SparkleStar", "SparkleRing", "TuneLow",     "TuneRest",
        "TuneHigh",     "TuneEnd",      "HintJump",    "HintRun",     "HintPause",   "HintScore",
        "TrailPuff",    "TrailStreak",  "TrailSwirl",  "TrailFade",   "WaveStill",   "WaveRipple",
        "WaveSwell",    "WaveBreak",    "BannerName",  "BannerLevel", "BannerLives", "BannerTime",
        "WeatherClear", "WeatherRain",  "WeatherSnow", "WeatherWind"})
    EXPECT_TRUE(HasLabelAtOrItsMirror(kCartridge.Label(handler))) << handler;
  for (const auto& [run, count, size] : {std::tuple{"ActionJumps", 8, 3},
                                         {"OtherJumps", 4, 3},
                                         {"CommandJumps", 4, 3},
                                         {"EffectJumps", 4, 3},
                                         {"DropJumps", 4, 4},
                                         {"BlinkBranches", 4, 2},
                                         {"HintJumps", 4, 3},
                                         {"BannerJumps", 4, 4}})
    for (int entry = 0; entry < count; ++entry)
      EXPECT_TRUE(HasLabelAtOrItsMirror(kCartridge.Label(run) + entry * size))
          << run << " entry " << entry;
}

}  // namespace
