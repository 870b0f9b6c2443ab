#include <gmock/gmock.h>

#include <cstdlib>
#include <random>

#include "execution/bridge/watchdog.h"
#include "execution/coverage/execution_share.h"
#include "machine/beam/beam.h"
#include "machine/beam/timing_rules.h"
#include "machine/bus/bus.h"
#include "machine/busy_cartridge.h"
#include "machine/console/runtime.h"
#include "machine/frame/frame_driver.h"
#include "machine/snapshot/snapshot.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

void ExpectBusyCartridgeWorks(TestBoard board) {
  BootMachine(BusyCartridge(board));
  RunFrames(5);
  const int nmis = WramWord(kNmiCount), irqs = WramWord(kIrqCount);
  RunFrames(10);
  EXPECT_EQ(WramWord(kNmiCount), nmis + 10);
  EXPECT_EQ(WramWord(kIrqCount), irqs + 10);
  EXPECT_EQ(g_ram[kIrqLine], 0x30);
  EXPECT_EQ(g_memsel, board.fast);

  const std::vector<uint32_t> picture = DrawField();
  EXPECT_EQ(picture[99 * 256] & 0xFFFFFF, 0xFF0000u);
  EXPECT_NEAR(picture[100 * 256] >> 16 & 0xFF, 0xFF * 7 / 15, 10);
}

TEST(Frames, EveryBoardTakesInterruptsDmaAndHdma) {
  for (const bool hirom : {false, true})
    for (const bool fast : {false, true}) ExpectBusyCartridgeWorks({.hirom = hirom, .fast = fast});
}

TEST(Frames, SimpleModeDoesToo) {
  platform::SetEnv("KORVANE_BEAM_EXACT", "0");
  ExpectBusyCartridgeWorks({});
}

// Entering a handler is the machine's work, not a routine's: with none registered, every cycle
// that passes is interpreted or skipped in a wait.
TEST(Frames, InterruptEntryIsInterpretedWork) {
  for (const char* exact : {"1", "0"}) {
    platform::SetEnv("KORVANE_BEAM_EXACT", exact);
    BootMachine(BusyCartridge());
    RunFrames(2);
    const int nmis = WramWord(kNmiCount);
    ExecutionShare before, after;
    InterpExecutionShareGet(&before);
    RunFrames(10);
    InterpExecutionShareGet(&after);
    ASSERT_EQ(WramWord(kNmiCount), nmis + 10) << exact;
    const uint64_t passed = after.physical_cycles - before.physical_cycles;
    EXPECT_GT(passed, 10 * 8u) << exact;
    EXPECT_EQ(after.interp_cycles - before.interp_cycles +
                  (after.scpu_idle_replayed_cycles - before.scpu_idle_replayed_cycles),
              passed)
        << exact;
    EXPECT_EQ(after.native_cycles, 0u) << exact;
  }
}

TEST(Frames, FieldsAlternateInLengthUnlessInterlaced) {
  BootMachine(TestCartridge("reset: sei | wai"));
  const auto field_length = [] {
    const uint64_t start = g_cpu.master;
    RunFrames(1);
    return g_cpu.master - start;
  };
  EXPECT_THAT(
      (std::array{field_length(), field_length(), field_length(), field_length(), field_length()}),
      ElementsAre(kVblankLine * kLineClocks, 357'368, 357'364, 357'368, 357'364));
  cpu_write8(&g_cpu, 0, 0x2133, 1);
  EXPECT_THAT((std::array{field_length(), field_length()}), ElementsAre(357'368, 357'368));
}

TEST(Frames, HorizonCacheChangesNothing) {
  const auto run = [](const char* mode) {
    platform::SetEnv("KORVANE_TIMING_HORIZON", mode);
    BootMachine(BusyCartridge());
    for (int frame = 0; frame < 600; ++frame) RunFrames(1, frame / 7 & 1);
    return std::pair(WramCopy(), g_cpu.master);
  };
  const auto cached = run("");
  EXPECT_TRUE(run("0") == cached);
  EXPECT_TRUE(run("verify") == cached);
}

TEST(Frames, HorizontalIrqComesOnEveryLineAndOnlyWakesAMaskedCpu) {
  const auto source = [](std::string mask) {
    return "reset: clc | xce | rep #$10 | ldx #$0080 | stx $4207 | lda #$10 | sta $4200 | " + mask +
           R"(
      sleep: wai | lda $4211 | ldx $10 | inx | stx $10 | bra sleep
      irq:   lda $4211 | ldy $12 | iny | sty $12 | rti)";
  };
  for (const bool masked : {false, true}) {
    BootMachine(TestCartridge(source(masked ? "sei" : "cli")));
    RunFrames(1);
    const int wakes = WramWord(0x10), irqs = WramWord(0x12);
    RunFrames(1);
    EXPECT_EQ(WramWord(0x10) - wakes, 262);
    EXPECT_EQ(WramWord(0x12) - irqs, masked ? 0 : 262);
  }
}

// With only the V-IRQ on, the timer matches at the very start of its line, which a CPU asleep
// since the field began comes to on a line boundary. It wakes on that line in every field, into
// its handler or, masked, after its WAI, and the counters it latches there say so.
TEST(Frames, VerticalIrqWakesTheCpuOnItsLineInEveryField) {
  const auto source = [](std::string mask) {
    return "reset: clc | xce | ldx #$80 | stx $4209 | stz $420A | lda #$20 | sta $4200 | " + mask +
           R"(
      sleep: wai | lda $4211 | lda $2137 | lda $213F | lda $213D | sta $10 | bra sleep
      irq:   lda $4211 | lda $2137 | lda $213F | lda $213D | sta $11 | rti)";
  };
  for (const bool masked : {false, true}) {
    BootMachine(TestCartridge(source(masked ? "sei" : "cli")));
    for (int field = 0; field < 6; ++field) {
      g_ram[0x10] = g_ram[0x11] = 0;
      RunFrames(1);
      EXPECT_EQ(g_ram[0x10], 128) << "masked " << masked << ", field " << field;
      EXPECT_EQ(g_ram[0x11], masked ? 0 : 128) << "masked " << masked << ", field " << field;
    }
  }
}

// HDMA on the line before holds up a CPU that runs, not one asleep in WAI: it wakes at the same
// dot of its timer's line with HDMA on as with it off.
TEST(Frames, HdmaDoesNotDelayAWakeFromWai) {
  const auto wake_dot = [](std::string hdma_enable) {
    BootMachine(
        TestCartridge("reset: clc | xce | rep #$10 | ldx #$0030 | stx $4209 | ldx #$0020 | "
                      "stx $4207 | ldx #$0000 | stx $4370 | ldx #table | stx $4372 | "
                      "stz $4374 | sep #$10 | lda " +
                      hdma_enable + R"( | sta $420C | lda #$30 | sta $4200 | sei
      sleep: wai | lda $4211 | lda $2137 | lda $213F | lda $213C | sta $10 | lda $213D | sta $11
             bra sleep
      table: .byte $FF, $0F)"));
    RunFrames(2);
    EXPECT_EQ(g_ram[0x11], 0x30);
    return g_ram[0x10];
  };
  EXPECT_EQ(wake_dot("#$80"), wake_dot("#$00"));
}

TEST(Frames, InterruptPushesItsFrameInBothModes) {
  const TestCartridge native(
      "reset: clc | xce | sed | cli | lda #$80 | sta $4200 | jml far\n"
      "nmi: stp\n .org $018000\n far: wai | after: nop");
  BootMachine(native);
  RunFrames(2);
  EXPECT_EQ(g_cpu.S, 0x1FB);
  EXPECT_EQ(LoadLe<uint32_t>(g_ram + 0x1FC),
            native.label("after") << 8 | kFlagN | kFlagM | kFlagX | kFlagD | kFlagC);
  EXPECT_TRUE(g_cpu.i && !g_cpu.d);

  BootMachine(TestCartridge(R"(
    reset: ldx #$01 | txs | lda #$80 | sta $4200 | wai | inc $10 | stp   ; the frame wraps in page 1
    nmi:   tsx | stx $11 | rti
  )"));
  RunFrames(2);
  EXPECT_EQ(WramWord(0x10), 0xFE01);
}

// Unset or "0", the driver runs the guest an instruction at a time while NMI may come late; "1"
// has it stop a slice at the enabling write instead.
class LateNmi : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { Choose(GetParam()); }
  void TearDown() override { Choose(nullptr); }
  static void Choose(const char* setting) {
    ASSERT_TRUE(platform::SetEnv("KORVANE_LATE_NMI_EVENT", setting));
    timing_rules_resolve();
  }
};

TEST_P(LateNmi, ComesOneInstructionAfterItIsEnabled) {
  BootMachine(TestCartridge(R"(
    reset: clc | xce
    wait:  lda $4212 | bpl wait
           ldx #$00
    pause: dex | bne pause
           lda #$80 | sta $4200 | inx | inx | inx | wai
    nmi:   stx $10 | stp
  )"));
  RunFrames(2);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(timing_rules().late_nmi_event, GetParam() && *GetParam() == '1');
}
// The same from a handler that leaves the flag set for some lines with NMI on, then turns NMI off
// and waits: the slices of those lines go on in one run, and the steps that follow too, and still
// the NMI comes one instruction after it is enabled again.
TEST_P(LateNmi, ComesOneInstructionAfterItIsEnabledInAHandlerThatLeftTheFlagSet) {
  BootMachine(TestCartridge(R"(
    reset:  clc | xce | lda #$80 | sta $4200
    main:   bra main
    nmi:    lda $10 | bne second | inc $10
            ldy #$00
    delay:  dey | bne delay
            stz $4200
    pause:  dey | bne pause
            ldx #$00 | lda #$80 | sta $4200 | inx | inx | inx
    hang:   bra hang
    second: stx $12 | stp
  )"));
  RunFrames(3);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(g_ram[0x12], 1);
}
// The flag stays set until it is read, so each write that turns NMI on brings one: twice in a row
// after a handler that does not read it, however soon, and from inside an IRQ's handler.
TEST_P(LateNmi, ComesEachTimeItIsTurnedOnWhileTheFlagIsSet) {
  BootMachine(TestCartridge(R"(
    reset: clc | xce
    wait:  lda $4212 | bpl wait
           lda #$80 | sta $4200 | nop | nop | stz $4200 | lda #$80 | sta $4200 | nop | nop
           stz $4200 | lda $10 | sta $11 | stp
    nmi:   inc $10 | rti
  )"));
  RunFrames(2);
  EXPECT_EQ(g_ram[0x11], 2);

  BootMachine(TestCartridge(R"(
    reset: clc | xce | ldx #$E6 | stx $4209 | stz $420A | lda #$20 | sta $4200 | cli
    main:  bra main
    irq:   lda $4211 | ldx #$00 | lda #$A0 | sta $4200 | inx | inx | inx | stp
    nmi:   stx $10 | stp
  )"));
  RunFrames(2);
  EXPECT_EQ(g_ram[0x10], 1);
}
INSTANTIATE_TEST_SUITE_P(Setting, LateNmi, testing::Values(nullptr, "0", "1"));

TEST(Frames, StoppedCpuStaysStoppedUntilReset) {
  BootMachine(TestCartridge(R"(
    reset: clc | xce | inc $10 | lda #$90 | sta $4200 | cli | stp | inc $11
    nmi:
    irq:   inc $11 | rti
  )"));
  RunFrames(2);
  const ByteArray stopped = SaveState();
  RtlReset(kResetKeepBatteryRam);
  RunFrames(1);
  EXPECT_EQ(WramWord(0x10), 1);
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(stopped));
  RunFrames(3);
  EXPECT_EQ(WramWord(0x10), 1);
  EXPECT_EQ(snes_frame_counter, 5);
  EXPECT_EQ(g_snes->vpos, kVblankLine);
}

TEST(Frames, ResetRestartsTheCpuInItsResetStateAndMayKeepBatteryRam) {
  BootMachine(TestCartridge(R"(
    reset: stx $10 | php | pla | sta $11 | clc | xce | rol $12
           lda #$01 | sta $420D | sta $700000 | rep #$34 | ldx #$1234 | lda #$0300 | tcd
    idle:  bra idle
  )"));
  RunFrames(2);
  const ByteArray first_run(g_ram, g_ram + 0x20);
  const uint64_t generation = RtlStateGeneration(), clock = g_cpu.master;
  RtlReset(kResetKeepBatteryRam);
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  EXPECT_EQ(g_cpu.master, clock);
  EXPECT_EQ(g_memsel, 0);
  EXPECT_EQ(g_sram[0], 1);
  TakeAudio();
  RunFrames(2);
  EXPECT_EQ(ByteArray(g_ram, g_ram + 0x20), first_run);
  EXPECT_LT(TakeAudio().size(), 2 * 2 * 534u)
      << "the sound unit does not make up the time before the reset";
  RtlReset(0);
  EXPECT_EQ(g_sram[0], 0);
}

TEST(Frames, RandomAndEmptyImagesRunHarmlessly) {
  for (uint32_t seed = 0; seed < 12; ++seed) {
    std::mt19937 random(seed);
    ByteArray image(seed ? 0x8000 + random() % 0x18000 : 0);
    // Without the opcodes that halt, and with many stores to the registers, it gets further.
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
      const uint32_t reg = (random() % 2   ? 0x2100
                            : random() % 2 ? 0x4200
                                           : 0x4300) +
                           random() % 0x44;
      StoreLe<uint32_t>(&image[i], random() % 3 ? random() & ~0x10101010 : reg << 8 | 0x8F);
    }
    BootMachine(image);
    RunFrames(4);
    EXPECT_EQ(snes_frame_counter % 4, 0);
  }
}

// Runs one frame by `run_frame` in place of the frame driver's.
void RunOneFrameBy(int (*run_frame)()) {
  TestGame().run_frame = run_frame;
  RunFrames(1);
  TestGame().run_frame = snes_beam_frame_driver_run_frame;
}

TEST(Frames, WatchdogEndsAFrameThatHangsAndTheNextOneRuns) {
  BootMachine(BusyCartridge());
  RunFrames(5);
  const int nmis = WramWord(kNmiCount);
  RunOneFrameBy([]() -> int {
    g_frame_start_clock -= 6'000'000'000;
    for (;;) WatchdogCheck();
  });
  RunFrames(1);
  EXPECT_EQ(snes_frame_counter, 7);
  EXPECT_EQ(WramWord(kNmiCount), nmis + 1);
}

// A busy host takes the frame's thread away for a while. That time is not the frame's: a frame
// that the watchdog ended for it would play on differently from the same frame on an idle host.
TEST(Frames, WatchdogDoesNotEndAFrameForTimeTheHostSpentElsewhere) {
  BootMachine(BusyCartridge());
  RunFrames(5);
  const int nmis = WramWord(kNmiCount);
  RunOneFrameBy([]() -> int {
    g_frame_start_clock -= 4'900'000'000;
    platform::SleepNanoseconds(200'000'000);
    for (int check = 0; check < 10'000; ++check) WatchdogCheck();
    return snes_beam_frame_driver_run_frame();
  });
  EXPECT_EQ(WramWord(kNmiCount), nmis + 1);
}

TEST(Frames, TracesRecordWorkRamAndSound) {
  const TempFolder folder;
  platform::SetEnv("KORVANE_WRAM_TRACE_FILE", (folder / "wram.jsonl").c_str());
  platform::SetEnv("KORVANE_DSPOUT", (folder / "dsp.pcm").c_str());
  BootMachine(BusyCartridge());
  std::vector<int16_t> audio;
  for (int frame = 0; frame < 30; ++frame) {
    RunFrames(1);
    std::ranges::copy(TakeAudio(), std::back_inserter(audio));
  }
  EXPECT_GT(std::ranges::max(audio), 1000);
  EXPECT_TRUE(std::ranges::equal(ReadFileBytes(folder / "dsp.pcm").value(),
                                 AsBytes(audio.data(), 2 * audio.size())));
  EXPECT_THAT(ReadWholeFile(folder / "wram.jsonl").value(),
              HasSubstr(R"({"f":30,"adr":"0x00010","old":"0x1c","val":"0x1d"})"));
}

// Each pass of this game's loop takes about a field and a third.
int PassesOfALaggingGame() {
  const TestCartridge cart(R"(
    reset: clc | xce | rep #$10 | lda #$80 | sta $4200
    frame: ldx #$3200
    work:  dex | bne work
           inc $12 | lda $10
    wait:  cmp $10 | beq wait
           bra frame
    nmi:   inc $10 | rti
  )");
  BootMachine(cart);
  RunFrames(60);
  EXPECT_NEAR(g_cpu.master, 59 * kFieldClocks + kVblankLine * kLineClocks, 200);
  return g_ram[0x12];
}

TEST(NativePace, LaggingGameIsCountedWithoutIt) {
  platform::SetEnv("KORVANE_LAGSTAT", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PassesOfALaggingGame(), 30);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[lagstat] fields 0-59: 30 busy, 30 with NMI on (at $0080"));
}

TEST(NativePace, LaggingGameKeepsUpWithIt) {
  platform::SetEnv("KORVANE_NATIVE_PACE", "1");
  EXPECT_EQ(PassesOfALaggingGame(), 59);
}

}  // namespace
