// The cartridge of script.s, whose events and actors run as bytecode through two engines written
// in assembly, from reset in both tiers.
#include <gtest/gtest.h>

#include <string_view>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"

namespace {

// Where script.s keeps its results in work RAM.
constexpr uint32_t kFrame = 0x00, kTextSum = 0x0E, kPrinted = 0x10, kTextCursor = 0x12,
                   kVars = 0x0200, kEventSlot = 0x0400, kActorSlot = 0x0420;
// In a thread's slot.
constexpr uint32_t kStatus = 0x0E, kRan = 0x10;

constexpr int kFrames = 120;
constexpr int kPressed = 60;

// The event script waits for A, which comes long after it asks; B before it does nothing.
std::function<uint32_t(int)> PressingAAt(int pressed) {
  return [pressed](int frame) { return frame < pressed ? kJoypadB : kJoypadA; };
}

const OwnCartridge kCartridge{"script", kFrames, PressingAAt(kPressed)};

int Var(int index) { return WramWord(kVars + 2 * index); }

// What the event and actor scripts work out, from their listings.
struct Expected {
  int vars[12] = {};
  int text_sum = 0, printed = 0, actor_frames = 0;
};

Expected WorkedOut() {
  Expected e;
  int* v = e.vars;
  do {  // SumUp
    v[1] += v[0];
    ++v[0];
  } while (v[0] != 10);
  v[1] += 100;                                  // Visit
  v[10] += 1;                                   // Greet
  v[2] = v[1] * 4 + v[0];                       // Mix
  v[8] = v[2] ^ 0x5A5A;                         // Bonus
  for (v[9] = 0; v[9] != 6; ++v[9]) v[3] += 7;  // CountUp
  v[11] = 0xBEEF;
  // The actor takes one step a frame, twelve times, and ends on the frame after its last.
  for (int step = 0; step < 12; ++step) {
    v[4] += 3;
    v[6] = v[6] * 2 + 1;
  }
  e.actor_frames = 12 + 1;
  for (const std::string_view text : {"WELCOME", "OK", "PRESS A", "THE END"}) {
    for (const char c : text) e.text_sum += static_cast<unsigned char>(c);
    e.printed += static_cast<int>(text.size());
  }
  return e;
}

// Both threads ran their scripts to the end, interleaved, and left what the scripts compute; the
// compiled run went as the interpreted one.
TEST(Script, BothTiersRunTheScriptsToTheirEnd) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const Expected expected = WorkedOut();
  for (int index = 0; index < 12; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Var(index), expected.vars[index]);
  }
  EXPECT_EQ(WramWord(kTextSum), expected.text_sum);
  EXPECT_EQ(WramWord(kPrinted), expected.printed);
  EXPECT_EQ(WramWord(kTextCursor), expected.printed) << "the NMI handler sent all the text";
  EXPECT_EQ(WramWord(kEventSlot + kStatus), 0);
  EXPECT_EQ(WramWord(kActorSlot + kStatus), 0);
  EXPECT_EQ(WramWord(kActorSlot + kRan), expected.actor_frames);
  // The event thread waited for A until it came, and ended a few frames after.
  const int event_frames = WramWord(kEventSlot + kRan);
  EXPECT_GT(event_frames, kPressed - 2);
  EXPECT_LT(event_frames, WramWord(kFrame) - 20);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// The button's wait leaves the engine each frame and resumes the thread at its handler, through the
// address that the thread keeps: the run goes on there in the engine's routine at once, so that a
// longer wait interprets nothing more.
TEST(Script, AThreadResumesCompiledHoweverLongItWaits) {
  const auto interpreted_cycles = [](int pressed) {
    return OwnCartridge{"script", kFrames, PressingAAt(pressed)}
        .FromReset(false)
        .share.interp_cycles;
  };
  EXPECT_EQ(interpreted_cycles(kPressed - 30), interpreted_cycles(kPressed + 40));
}

// The event engine's handlers are the cases of its jump through a table, and go on inside its
// routine; several are entered part-way through the one before. The actor engine's handlers are
// called through its table, the far ones through a trampoline, the native routines through the
// scripts' long addresses, and the threads resume where the address they keep leads: only those
// lead to any of them. The button's wait resumes at its own handler, a case of the jump.
TEST(Script, EveryHandlerAndWhereAThreadResumesIsCompiled) {
  for (const char* label :
       {"OpEnd",        "OpSet",   "OpClear", "OpAdd",        "OpAddVar", "OpInc",     "OpCmp",
        "OpJnz",        "OpJz",    "OpJr",    "OpJump",       "OpCall",   "OpReturn",  "OpNative",
        "OpNativePush", "OpPrint", "OpWait",  "OpWaitButton", "OpSpawn",  "NativeDone"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(HasLabelAtOrItsMirror(kCartridge.Label(label)));
  }
  kCartridge.ExpectRoutinesAtOrTheirMirrors(
      {"NextOp", "WaitResume", "ActEnd", "ActAdd", "ActWait", "ActLoop", "ActJr", "ActShake",
       "NextActorOp", "ActorWaitResume", "PrintText", "Shake", "Mix", "Bonus"});
}

}  // namespace
