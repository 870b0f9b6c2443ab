// The cartridge of inlineargs.s, whose library routines take their arguments from the bytes after
// their calls and return past them, from reset in both tiers.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string_view>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where inlineargs.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kCursor = 0x0C, kTextSum = 0x0E, kPrints = 0x10, kVideoSum = 0x12,
                   kLastReg = 0x14, kLastWord = 0x16, kFillLen = 0x1E, kFills = 0x20,
                   kBytesSum = 0x22, kBytesCount = 0x24, kAddCalls = 0x26, kWalks = 0x28,
                   kJumps = 0x2A, kNmisA = 0x2C, kNmisB = 0x2E, kLoops = 0x30, kAfters = 0x32,
                   kHeroX = 0x36, kStatusAt = 0x3A, kStatusSum = 0x3C, kStatusXor = 0x3E,
                   kShows = 0x40, kColours = 0x42, kColourSum = 0x44, kLastColour = 0x46,
                   kTextBuffer = 0x100, kStatusLine = 0x200;

constexpr int kFrames = 120;

// Nothing, then A, then B, then Start with A.
uint32_t Pads(int frame) {
  if (frame < 30) return 0;
  if (frame < 60) return kJoypadA;
  if (frame < 90) return kJoypadB;
  return kJoypadStart | kJoypadA;
}

Outcome FromReset(bool interpreted, bool verify = false) {
  return RunFromReset("tests/compiled/inlineargs.sfc", kFrames, Pads, interpreted, verify);
}

uint32_t Label(const std::string& name) {
  return LabelOf("tests/compiled/inlineargs.labels", name);
}

uint8_t WramByte(uint32_t offset) { return static_cast<uint8_t>(WramWord(offset)); }

int Sum(std::string_view text) {
  return std::accumulate(text.begin(), text.end(), 0,
                         [](int sum, char c) { return sum + static_cast<uint8_t>(c); });
}

// The strings, registers, words, addresses and bytes written after the calls in the source.
void ExpectWhatTheArgumentsSay() {
  const int loops = WramWord(kLoops);
  ASSERT_GE(loops, kFrames - 4);
  // Every pass prints FRAME and three dashes, and A PRESSED! while A is held.
  const int pressed = WramWord(kPrints) - 4 * loops;
  EXPECT_NEAR(pressed, 60, 2);
  const int characters = loops * 8 + pressed * 10;
  EXPECT_EQ(WramWord(kTextSum),
            (loops * (Sum("FRAME") + 3 * '-') + pressed * Sum("A PRESSED!")) & 0xFFFF);
  EXPECT_EQ(WramWord(kCursor), characters % 256);
  const int last = (characters + 255) % 256;
  EXPECT_EQ(WramWord(kTextBuffer + last) & 0xFF, '-');
  // Two scroll registers a pass.
  EXPECT_EQ(WramWord(kVideoSum), (loops * (0x0123 + 0x0042)) & 0xFFFF);
  EXPECT_EQ(WramWord(kLastReg), 0x10);
  EXPECT_EQ(WramWord(kLastWord), 0x0042);
  // The status line, a character at a time by the near and the far routine.
  EXPECT_EQ(WramWord(kShows), 2 * loops);
  EXPECT_EQ(WramWord(kStatusSum), (loops * Sum("LIVES")) & 0xFFFF);
  EXPECT_EQ(WramByte(kStatusXor), loops % 2 ? 'v' ^ ' ' ^ '9' : 0);
  EXPECT_EQ(WramWord(kStatusAt), loops * 12 % 32);
  EXPECT_EQ(WramByte(kStatusLine + (loops * 12 + 31) % 32), '9');
  // Two colours a pass, through the direct page of the video registers.
  EXPECT_EQ(WramWord(kColours), 2 * loops);
  EXPECT_EQ(WramWord(kColourSum), (loops * (0x7FFF + 0x001F)) & 0xFFFF);
  EXPECT_EQ(WramWord(kLastColour), 0x001F);
  // Two fills a pass: 64 bytes of the frame's count at $7E2000, 16 of $5A at $7F8000.
  EXPECT_EQ(WramWord(kFills), 2 * loops);
  EXPECT_EQ(WramWord(kFillLen), 16);
  const uint8_t filled = WramByte(0x2000);
  for (uint32_t at = 0x2000; at < 0x2040; ++at) EXPECT_EQ(WramByte(at), filled) << std::hex << at;
  EXPECT_EQ(WramByte(0x2040), 0);
  for (uint32_t at = 0x18000; at < 0x18010; ++at) EXPECT_EQ(WramByte(at), 0x5A) << std::hex << at;
  EXPECT_EQ(WramByte(0x18010), 0);
  // Three counted runs a pass: 10 + 20 + 30, 1 + ... + 5, and none.
  EXPECT_EQ(WramWord(kAddCalls), 3 * loops);
  EXPECT_EQ(WramWord(kBytesSum), (loops * 75) & 0xFFFF);
  EXPECT_EQ(WramWord(kBytesCount), 0);
  // A walk or a jump a pass, by B.
  EXPECT_EQ(WramWord(kWalks) + WramWord(kJumps), loops);
  EXPECT_NEAR(WramWord(kJumps), 30, 2);
  EXPECT_EQ(WramWord(kHeroX), (WramWord(kWalks) - WramWord(kJumps)) & 0xFFFF);
  // The second handler while Start is held; each call but Jump2's came back once a pass.
  EXPECT_EQ(WramWord(kNmisA) + WramWord(kNmisB), WramWord(kFrame));
  EXPECT_NEAR(WramWord(kNmisB), 30, 2);
  EXPECT_EQ(WramWord(kAfters), 1 + loops * 15 + pressed);
}

// How often the interpreter ran each instruction, while the counter is in place.
std::map<uint32_t, int> g_interpreted;
void CountInterpreted(uint32_t pc24, bool, bool) {
  if (!g_interp_bridge_pc_hook_aot) ++g_interpreted[pc24];
}

TEST(InlineArguments, BothTiersEndInTheSameStateAsTheArgumentsSay) {
  const Outcome interpreted = FromReset(true);
  EXPECT_GE(WramWord(kFrame), kFrames - 2);
  ExpectWhatTheArgumentsSay();
  EXPECT_EQ(interpreted.share.native_cycles, 0u);

  g_interpreted.clear();
  g_interp_bridge_pc_hook = CountInterpreted;
  ExpectAsInterpretedEitherWay([](bool verify) { return FromReset(false, verify); }, interpreted,
                               0.9, [](const Outcome&) { ExpectWhatTheArgumentsSay(); });
  g_interp_bridge_pc_hook = nullptr;

  // The callers go on compiled after the arguments, fixed or as long as the data says.
  for (const char* label :
       {"AfterFrameText", "AfterPressed", "AfterDash", "AfterVideo1", "AfterVideo2", "AfterShow",
        "AfterShowFar", "AfterColour1", "AfterColour2", "AfterMove", "AfterSetA", "AfterSetB",
        "AfterFill1", "AfterFill2", "AfterAdd1", "AfterAdd2", "AfterAdd3"}) {
    SCOPED_TRACE(label);
    const uint32_t after = Label(label);
    EXPECT_TRUE(HasLabelAtOrItsMirror(after));
    EXPECT_EQ(g_interpreted[after] + g_interpreted[after ^ kMirrorBit], 0);
  }
}

// No instruction names these: only the arguments after a call to Jump2 or SetNmiHandler.
TEST(InlineArguments, HandlersNamedOnlyAfterTheCallsAreCompiled) {
  for (const char* label : {"Walk", "Jump", "FrameHandlerA", "FrameHandlerB"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(HasRoutineAtOrItsMirror(Label(label)));
  }
}

}  // namespace
