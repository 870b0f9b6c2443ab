// The generated cartridge of a large C game, from reset in both tiers: its functions are reached
// through calls, pointers, tables among the pictures and switches, over a dozen code banks.
#include <gtest/gtest.h>

#include <regex>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where the generated library keeps its results in work RAM.
constexpr uint32_t kFrame = 0x100, kPad = 0x108, kLoops = 0x10A, kChecksum = 0x10C;

constexpr int kFrames = 60;

// Directions change which of the top functions the main loop picks.
uint32_t Pads(int frame) {
  return frame < 20 ? 0 : frame < 40 ? kJoypadRight : kJoypadUp | kJoypadLeft;
}

Outcome FromReset(bool interpreted, bool verify = false) {
  return RunFromReset("tests/compiled/bigc.sfc", kFrames, Pads, interpreted, verify);
}

// The functions' addresses, as the linker listed them.
std::vector<uint32_t> Functions() {
  const std::string labels = ReadWholeFile(BuildPath("tests/compiled/bigc.labels")).value();
  const std::regex function("al ([0-9A-F]{6}) \\.Fn[0-9]+\n");
  std::vector<uint32_t> addresses;
  for (auto it = std::sregex_iterator(labels.begin(), labels.end(), function);
       it != std::sregex_iterator(); ++it)
    addresses.push_back(static_cast<uint32_t>(ParseInteger((*it)[1].str(), 16).value()));
  return addresses;
}

TEST(BigC, BothTiersEndInTheSameStateAndMostlyCompiled) {
  const Outcome interpreted = FromReset(true);
  EXPECT_GE(WramWord(kFrame), kFrames - 2);
  EXPECT_GE(WramWord(kLoops), kFrames / 2) << "the main loop lags too far behind";
  EXPECT_EQ(WramWord(kPad), 0x0A00) << "up and left, where the auto-read puts them";
  EXPECT_NE(WramWord(kChecksum), 0);

  ExpectAsInterpretedEitherWay([](bool verify) { return FromReset(false, verify); }, interpreted,
                               0.9);
}

// No function is named by the vectors, and most only by another's code or a pointer to it.
TEST(BigC, NearlyEveryFunctionHasARoutine) {
  const std::vector<uint32_t> functions = Functions();
  ASSERT_EQ(functions.size(), 80u) << "five layers of sixteen, as the generator writes them";
  std::vector<uint32_t> missing;
  for (const uint32_t pc24 : functions)
    if (!HasRoutineAtOrItsMirror(pc24)) missing.push_back(pc24);
  EXPECT_LE(missing.size(), functions.size() / 20)
      << missing.size() << " of " << functions.size() << " have none, the first at " << std::hex
      << (missing.empty() ? 0 : missing.front());
}

}  // namespace
