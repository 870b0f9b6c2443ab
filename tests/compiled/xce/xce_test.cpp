// The cartridge of xce.s, whose game calls routines of an 8-bit library that run in emulation mode,
// and whose NMI and IRQ come in either mode, from reset in both tiers.
#include <gtest/gtest.h>

#include "compiled/from_reset.h"
#include "machine/pads/joypad.h"
#include "support/test_machine.h"

namespace {

// Where xce.s keeps its results in work RAM.
constexpr uint32_t kUploadIndex = 0x06;
constexpr uint32_t kFrame = 0x200, kEmuNmis = 0x202, kNativeNmis = 0x204, kEmuIrqs = 0x206,
                   kNativeIrqs = 0x208, kBreaks = 0x20A, kPushedB = 0x20C, kBreakB = 0x20D,
                   kPad = 0x20E, kRepeated = 0x212, kCallbacks = 0x214, kPasses = 0x216,
                   kEmuWaits = 0x218, kPosition = 0x21A, kBreakReturn = 0x21E, kStackPage = 0x220,
                   kUploaded = 0x224;

constexpr int kFrames = 90;

uint32_t Pads(int frame) { return frame < kFrames / 2 ? kJoypadRight : kJoypadA; }

const OwnCartridge kCartridge{"xce", kFrames, Pads};

uint8_t WramByte(uint32_t offset) { return static_cast<uint8_t>(WramWord(offset)); }

// The library's routines run in emulation mode, which is not compiled, and its waits there are not
// skipped: the frame wait every third frame goes round for most of a frame, and with the unpacking,
// the checksum and the sound loader's echoes it takes some nine tenths of the cycles. The game
// around them runs compiled, 0.099 of the cycles over 90 frames.
constexpr double kCompiledShare = 0.08;

TEST(Xce, BothTiersAgreeWhenTheLibraryRunsInEmulationMode) {
  const Outcome interpreted = kCartridge.FromReset(true);
  const int frames = WramWord(kFrame);
  const int passes = WramWord(kPasses);
  EXPECT_GE(frames, kFrames - 2);
  EXPECT_GE(passes, frames - 2);
  // Every third pass waits in emulation mode, where the NMI comes; it comes in native mode on the
  // others.
  EXPECT_EQ(WramWord(kEmuNmis) + WramWord(kNativeNmis), frames);
  EXPECT_GE(WramWord(kEmuNmis), WramWord(kEmuWaits));
  EXPECT_GE(WramWord(kEmuWaits), passes / 3 - 1);
  EXPECT_GE(WramWord(kNativeNmis), frames / 2);
  EXPECT_GT(WramWord(kEmuIrqs), 0) << "no IRQ came in emulation mode";
  EXPECT_GT(WramWord(kNativeIrqs), 0) << "no IRQ came in native mode";
  // The pushed status: B clear for the NMI and the IRQ, set for BRK, whose return lies past its
  // signature; and the stack stayed in page 1.
  EXPECT_EQ(WramByte(kPushedB), 0);
  EXPECT_EQ(WramByte(kBreakB) & 0x30, 0x30);
  EXPECT_EQ(WramWord(kBreakReturn), kCartridge.Label("AfterBreak") & 0xFFFF);
  EXPECT_EQ(WramByte(kStackPage), 0x01);
  EXPECT_GE(WramWord(kBreaks), passes - 1);
  EXPECT_LE(WramWord(kBreaks), passes);
  // The decoder called back for its runs; the loader took four bytes a pass.
  EXPECT_GE(WramWord(kCallbacks), passes);
  EXPECT_GT(WramWord(kRepeated), 2 * WramWord(kCallbacks));
  EXPECT_GE(WramWord(kUploaded), 4 * (passes - 1));
  EXPECT_EQ(WramByte(kUploadIndex), WramWord(kUploaded) & 0xFF);
  EXPECT_EQ(WramWord(kPad), 0x0080) << "A, where the auto-read puts it";
  EXPECT_GT(WramWord(kPosition), 0) << "right, for the first half";

  kCartridge.ExpectCompiledAsInterpreted(interpreted, kCompiledShare);
}

TEST(Xce, TheGameAroundTheLibraryIsCompiled) {
  kCartridge.ExpectRoutinesAt(
      {"Steer", "MoveObjects", "MixResults", "StartUpload", "FarWork", "Nmi", "Irq"});
}

// Once a routine of the library has switched back, its caller goes on compiled: after the frame
// wait's RTS in emulation mode and the main loop's own switch, after each routine's PLP and RTS or
// RTL, and in the game's callback once it has switched to native mode.
TEST(Xce, CallersGoOnCompiledOnceBackInNativeMode) {
  const InterpretedCounts counts = CountInterpreted([] { kCartridge.FromReset(false); });
  for (const char* label : {"AfterWaitFrame", "AfterUnpack", "AfterFarWork", "AfterChecksum",
                            "AfterUploadStep", "Steer", "MixResults"})
    EXPECT_EQ(counts.At(kCartridge.Label(label)), 0) << label;
}

}  // namespace
