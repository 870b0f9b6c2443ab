// The cartridge of apuword.s, whose library uploads a sound driver and sends it a command each
// frame through the APU ports, written and polled as words, from reset in both tiers.
#include <gtest/gtest.h>

#include <string>

#include "compiled/from_reset.h"

namespace {

// Where apuword.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kSent = 0x02, kEchoes = 0x04, kAgreed = 0x06, kLast = 0x08,
                   kSum = 0x0A, kNmiValue = 0x0E, kUploaded = 0x10;

constexpr int kFrames = 90;
constexpr uint16_t kDriverBytes = 0x22 + 150;

const OwnCartridge kCartridge{"apuword", kFrames};

// The loader took the whole driver, and the driver answered every command with the sum that the
// main loop worked out, in both tiers and also when each skipped wait is checked.
TEST(ApuWord, BothTiersAgreeOnTheDriversAnswers) {
  const Outcome interpreted = kCartridge.FromReset(true);
  EXPECT_EQ(WramWord(kUploaded), kDriverBytes);
  const int frames = kCartridge.FramesCounted(kFrame, 4);
  const uint16_t sent = WramWord(kSent);
  EXPECT_GE(sent, frames - 2);
  EXPECT_EQ(WramWord(kEchoes), sent);
  EXPECT_EQ(WramWord(kAgreed), sent) << "an echo came before its sum";
  EXPECT_EQ(WramWord(kLast), WramWord(kSum));
  uint16_t sum = 0;
  for (uint16_t number = 1; number <= sent; ++number) sum = (sum + number * 5 + 3) & 0xFF;
  EXPECT_EQ(WramWord(kSum), sum);
  EXPECT_NE(WramWord(kNmiValue), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
  kCartridge.ExpectRoutinesAtOrTheirMirrors({"SpcLoad", "SpcCommand", "Nmi"});
}

}  // namespace
