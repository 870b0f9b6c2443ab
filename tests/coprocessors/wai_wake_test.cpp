// A CPU asleep in WAI until a coprocessor's IRQ says that its job is done.
#include <string>

#include "coprocessors/chip_job.h"
#include "support/chip_cartridges.h"

namespace {

// The jobs that the S-CPU hands out over a few frames, counted at $10; `wait` is how it waits
// for each to end.
int JobsDone(std::string source, const std::string& wait, TestBoard board) {
  source.replace(source.find("WAIT"), 4, wait);
  BootMachine(TestCartridge(source, board));
  RunFrames(2);
  const uint16_t before = WramWord(0x10);
  RunFrames(4);
  return static_cast<uint16_t>(WramWord(0x10) - before);
}

// Waking from WAI costs the interrupt's entry and its handler, a few dozen cycles: the same
// jobs waited for that way must keep up with a loop that polls for their end.
TEST(WaiForCoprocessor, WakesWhenTheChipRaisesItsIrq) {
  const struct {
    const char* chip;
    std::string source, poll, sleep;
    TestBoard board;
  } cases[] = {
      {"SA-1",
       R"(
    reset: sei | clc | xce | rep #$10
      ldx #start | stx $2203 | ldx #job | stx $2207 | lda #$80 | sta $2201 | stz $2200
    loop: lda #$81 | sta $2200
      WAIT
      rep #$20 | inc $10 | sep #$20 | bra loop
    irq: lda #$80 | sta $2202 | rti

    start: clc | xce | rep #$10 | ldx #$07FF | txs | lda #$FF | sta $222A
      lda #$80 | sta $220A | cli
    sleep: wai | bra sleep
    job: lda #$80 | sta $220B | sta $2209 | rti
  )",
       "poll: lda $2300 | bpl poll | lda #$80 | sta $2202",
       "cli | wai | sei",
       {.chipset = 0x35}},
      // The GSU counts down 32 times and stops; the S-CPU waits in work RAM, as the ROM is the
      // GSU's.
      {"SuperFX",
       R"(
    reset: sei | clc | xce | rep #$10 | ldx #$0040
    copy: lda loop,x | sta $0200,x | dex | bpl copy
      lda #$01 | sta $3039 | lda #$18 | sta $303A | ldx #job | jmp $0200
    loop: stx $301E
      WAIT
      rep #$20 | inc $10 | sep #$20 | bra loop
    irq: lda $3031 | rti
    job: .byte $FC, $20, $00, $2F, $1D, $3C, $01, $00, $01
  )",
       "poll: lda $3030 | and #$20 | bne poll | lda $3031",
       "cli | wai | sei",
       {.chipset = 0x15, .ram_size = 6}},
  };
  for (const auto& c : cases) {
    const int polled = JobsDone(c.source, c.poll, c.board);
    const int slept = JobsDone(c.source, c.sleep, c.board);
    EXPECT_GT(polled, 4 * 300) << c.chip;
    EXPECT_GT(3 * slept, 2 * polled)
        << c.chip << ": " << slept << " jobs asleep, " << polled << " polling";
  }
}

}  // namespace
