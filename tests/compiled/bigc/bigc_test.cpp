// The generated cartridge of a large C game, from reset in both tiers: its functions are reached
// through calls, pointers, tables among the pictures, switches and the update pointers of actors
// in work RAM, over a dozen code banks. The build compiles it twice, as "bigc" on a LoROM board
// and as "bigchi" on a HiROM one, whose functions lie in the lower halves of their banks, which
// only banks $40 up show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where the generated library keeps its results in work RAM.
constexpr uint32_t kFrame = 0x100, kPad = 0x108, kLoops = 0x10A, kChecksum = 0x10C;
constexpr uint32_t kActors = 0x140, kActorSize = 8, kActorCount = 8;  // Each's age at +6.
constexpr uint32_t kKindAges = 0x190;                                 // A word for each.

constexpr int kFrames = 60;

// Directions change which of the top functions the main loop picks.
uint32_t Pads(int frame) {
  return frame < 20 ? 0 : frame < 40 ? kJoypadRight : kJoypadUp | kJoypadLeft;
}

const OwnCartridge kCartridge{BIG_C_CARTRIDGE, kFrames, Pads};

// The functions' addresses, as the linker listed them: lines "al 0A8123 .Fn017", and not the
// labels inside them, "al 0A8130 .Fn017_1".
std::vector<uint32_t> Functions() {
  const std::string labels =
      ReadWholeFile(BuildPath("tests/compiled/" BIG_C_CARTRIDGE ".labels")).value();
  std::vector<uint32_t> addresses;
  for (size_t line = 0; line < labels.size();) {
    const size_t end = std::min(labels.find('\n', line), labels.size());
    const std::string_view text = std::string_view(labels).substr(line, end - line);
    const bool function =
        text.size() > 13 && text.starts_with("al ") && text.substr(9, 4) == " .Fn" &&
        std::ranges::all_of(text.substr(13), [](char c) { return c >= '0' && c <= '9'; });
    if (function)
      addresses.push_back(static_cast<uint32_t>(ParseInteger(text.substr(3, 6), 16).value()));
    line = end + 1;
  }
  return addresses;
}

TEST(BigC, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_GE(WramWord(kFrame), kFrames - 2);
  EXPECT_GE(WramWord(kLoops), kFrames / 2) << "the main loop lags too far behind";
  EXPECT_EQ(WramWord(kPad), 0x0A00) << "up and left, where the auto-read puts them";
  EXPECT_NE(WramWord(kChecksum), 0);
  int updates = 0;
  for (uint32_t actor = 0; actor < kActorCount; ++actor)
    updates += WramWord(kActors + kActorSize * actor + 6) + WramWord(kKindAges + 2 * actor);
  EXPECT_GE(updates, kFrames / 2) << "the actors that the functions spawned hardly ran";

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.98);
}

// No function is named by the vectors, and most only by another's code or a pointer to it.
TEST(BigC, EveryFunctionHasARoutine) {
  const std::vector<uint32_t> functions = Functions();
  ASSERT_EQ(functions.size(), 80u) << "five layers of sixteen, as the generator writes them";
  for (const uint32_t pc24 : functions)
    EXPECT_TRUE(HasRoutineAtOrItsMirror(pc24)) << std::hex << pc24;
}

}  // namespace
