// The cartridge of syscalls.s, whose game asks a kernel for services by COP and logs checkpoints
// by BRK, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"
#include "support/test_machine.h"

namespace {

// Where syscalls.s keeps its results in work RAM.
constexpr uint32_t kBootSignature = 0x300, kBootStack = 0x301, kBooted = 0x302;
constexpr uint32_t kFrame = 0x200, kCalls = 0x202, kBreaks = 0x204, kSeen = 0x206, kPad = 0x208,
                   kScore = 0x20A, kPosition = 0x20C, kRefused = 0x212, kTaken = 0x214,
                   kUnknown = 0x216, kProbed = 0x218, kNmiReads = 0x21A, kSpawned = 0x21C,
                   kFarCalls = 0x21E, kMidService = 0x226;

constexpr int kFrames = 90;

uint32_t Pads(int frame) { return frame < kFrames / 2 ? kJoypadRight : kJoypadA; }

const OwnCartridge kCartridge{"syscalls", kFrames, Pads};

uint8_t WramByte(uint32_t offset) { return static_cast<uint8_t>(WramWord(offset)); }

TEST(Syscalls, BothTiersAgreeOnServicesAskedForBySoftwareInterrupts) {
  const Outcome interpreted = kCartridge.FromReset(true);
  // The boot's service ran in emulation mode, on page 1 below what COP and the handler pushed.
  EXPECT_EQ(WramByte(kBooted), 1);
  EXPECT_EQ(WramByte(kBootSignature), 0x5A);
  EXPECT_EQ(WramByte(kBootStack), 0xFF - 5);
  // The probe was refused by the caller's carry, and counted.
  EXPECT_EQ(WramWord(kProbed), 1);
  EXPECT_EQ(WramWord(kUnknown), 1);

  const int frames = kCartridge.FramesCounted(kFrame, 2);
  EXPECT_GE(WramWord(kNmiReads), frames);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_GT(WramWord(kPosition), 0) << "right, for the first half";
  EXPECT_GE(WramWord(kMidService), 2) << "no NMI came in the middle of a service";
  // A pass of the main loop asks for about a dozen services, and passes two checkpoints, one in
  // each bank, whose signatures are 1 and 2.
  const int passes = WramWord(kFarCalls);
  EXPECT_GE(passes, frames - WramWord(kMidService) - 2);
  EXPECT_GE(WramWord(kCalls), 10 * passes);
  EXPECT_GE(WramWord(kBreaks), 2 * passes - 1);
  EXPECT_LE(WramWord(kBreaks), 2 * passes);
  EXPECT_EQ(WramWord(kSeen), 0x03);
  // Called at both widths; the queue filled, and events were taken for the score.
  EXPECT_GE(WramByte(kSpawned), passes);
  EXPECT_GT(WramWord(kRefused), 0);
  EXPECT_GT(WramWord(kTaken), 0);
  EXPECT_NE(WramWord(kScore), 0);

  kCartridge.ExpectCompiledAsInterpreted(interpreted, 0.9);
}

// Only the vectors lead to the handlers, and only the kernel's table to the services.
TEST(Syscalls, TheHandlersAndTheServicesAreCompiled) {
  kCartridge.ExpectRoutinesAt({"Kernel", "Checkpoint", "AddScore", "Multiply", "Random", "Post",
                               "ReadPad", "Take", "Checksum"});
}

// Each RTI goes back into compiled code: after a COP in a routine of either width and in the NMI
// handler, and after a BRK, whose caller goes on past its signature as after a COP.
TEST(Syscalls, CallersGoOnCompiledAfterTheirServices) {
  const InterpretedCounts counts = CountInterpreted([] { kCartridge.FromReset(false); });
  for (const char* label : {"Kernel", "Checkpoint", "AfterTake", "AfterPost", "AfterReadPad",
                            "AfterCheckpoint", "FarChecked"})
    EXPECT_EQ(counts.At(kCartridge.Label(label)), 0) << label;
}

}  // namespace
