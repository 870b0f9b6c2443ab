// The generated cartridge of a large game written by hand, from reset in both tiers: its routines
// are reached by calls, vectors set a byte at a time, tables of words, pushed addresses, tables
// after a call to a dispatcher, the objects' array of updates and the actors' arrays of their
// addresses' bytes, over eight code banks, under an NMI that runs its work through a vector and its
// phases through a table, and a timer's IRQ that runs its own through another wherever it lands.
// The build compiles it twice, as "bigasm" on a LoROM board and as "bigasmhi" on a HiROM one, whose
// routines lie in the lower halves of their banks, which only banks $40 up show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where the generated kernel keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kPad = 0x04, kRounds = 0x06, kSeed = 0x14, kRandomSum = 0x16,
                   kChecks = 0x40, kObjChecks = 0x50, kWorkDone = 0x52, kIrqCount = 0x5A,
                   kActorRuns = 0x5E, kScriptOps = 0x66, kScriptCalls = 0x68;

constexpr int kFrames = 120;

// Directions change which of the top routines the main loop picks; A held sends the objects that
// land to rest.
uint32_t Pads(int frame) {
  return frame < 30   ? 0
         : frame < 60 ? kJoypadRight
         : frame < 90 ? kJoypadA | kJoypadDown
                      : kJoypadUp | kJoypadLeft;
}

const OwnCartridge kCartridge{BIG_ASM_CARTRIDGE, kFrames, Pads};

// The NMI handler's random numbers after `frames` of them, worked out here: a shift register of
// sixteen bits that shifts right and takes $B400 in where a one falls out, its low byte added up
// in a word.
struct Random {
  uint16_t seed = 0xACE1, sum = 0;
};
Random RandomAfter(int frames) {
  Random random;
  for (int frame = 0; frame < frames; ++frame) {
    const bool out = random.seed & 1;
    random.seed = static_cast<uint16_t>(random.seed >> 1);
    if (out) random.seed ^= 0xB400;
    random.sum = static_cast<uint16_t>(random.sum + (random.seed & 0xFF));
  }
  return random;
}

// The generated routines' addresses, as the linker listed them: lines "al 858123 .R17", and not
// the labels inside them, "al 858130 .R17_1".
std::vector<uint32_t> Routines() {
  const std::string labels =
      ReadWholeFile(BuildPath("tests/compiled/" BIG_ASM_CARTRIDGE ".labels")).value();
  std::vector<uint32_t> addresses;
  for (size_t line = 0; line < labels.size();) {
    const size_t end = std::min(labels.find('\n', line), labels.size());
    const std::string_view text = std::string_view(labels).substr(line, end - line);
    const bool routine =
        text.size() == 14 && text.starts_with("al ") && text.substr(9, 3) == " .R" &&
        std::ranges::all_of(text.substr(12), [](char c) { return c >= '0' && c <= '9'; });
    if (routine)
      addresses.push_back(static_cast<uint32_t>(ParseInteger(text.substr(3, 6), 16).value()));
    line = end + 1;
  }
  return addresses;
}

TEST(BigAsm, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kRounds), frames / 2) << "the main loop lags too far behind";
  EXPECT_EQ(WramWord(kPad), 0x0A00) << "up and left, where the auto-read puts them";
  EXPECT_EQ(WramWord(kWorkDone) & 0xFF, 0x07) << "each piece of the frame's work ran";
  EXPECT_NEAR(WramWord(kIrqCount), frames, 1) << "an IRQ a frame";
  EXPECT_NE(WramWord(kObjChecks), 0);
  EXPECT_NE(WramWord(kActorRuns), 0) << "no actor that a routine spawned ran";
  EXPECT_GE(WramWord(kScriptOps), frames / 4) << "the event script hardly ran";
  EXPECT_NE(WramWord(kScriptCalls), 0) << "the event script called no routine";
  for (int bank = 0; bank < 8; ++bank) EXPECT_NE(WramWord(kChecks + 2 * bank), 0) << bank;
  const Random random = RandomAfter(frames);
  EXPECT_EQ(WramWord(kSeed), random.seed);
  EXPECT_EQ(WramWord(kRandomSum), random.sum);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);
}

// Most routines are named only by another's code, by a table or by the halves of a vector, and
// the top layer's only by a table of long words among the pictures; the interrupts' handlers may
// be named only by the jumps in work RAM that the start-up writes a byte at a time.
TEST(BigAsm, EveryRoutineAndHandlerHasARoutine) {
  const std::vector<uint32_t> routines = Routines();
  ASSERT_EQ(routines.size(), 64u) << "eight banks of eight, as the generator writes them";
  // One that only a jump through a table in its own bank leads to is a case of the routine that
  // jumps, and goes on inside it.
  for (const uint32_t pc24 : routines)
    EXPECT_TRUE(HasRoutineAtOrItsMirror(pc24) || HasLabelAtOrItsMirror(pc24)) << std::hex << pc24;
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"Nmi", "Irq", "ObjWalk", "ObjJump", "ObjFall",
                                             "ObjRest", "FrameScroll", "FrameFade", "FrameCount"});
}

}  // namespace
