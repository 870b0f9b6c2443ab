/*
 * Boots small cartridges and works the bus directly to check what a guest reads of its pads,
 * through the automatic read from $4218 on and bit by bit through $4016 and $4017. Pad states go
 * in by the RunFrames input word, twelve bits a player, or by RtlSetPadState. What the guest
 * stored in work RAM is then compared with Report.
 */
#include "machine/pads/joypad.h"

#include <gtest/gtest.h>

#include "machine/bus/bus.h"
#include "machine/console/runtime.h"
#include "platform/process.h"
#include "support/test_machine.h"

namespace {

// As the guest has it after shifting in sixteen bits: B on top.
uint16_t Report(uint16_t buttons) {
  uint16_t report = 0;
  // Bit 0 moves to bit 15 and bit 11 to bit 4, so the low four bits stay clear: 0x101 becomes
  // 0x8080.
  for (int bit = 0; bit < 12; ++bit) report |= (buttons >> bit & 1) << (15 - bit);
  return report;
}

TEST(Joypad, AutomaticReadShowsBothPlayersWithoutOppositeDirections) {
  // The handler first waits 32 passes so that the automatic read has begun. X is then 0 and counts
  // the passes for which $4212 says busy.
  BootMachine(TestCartridge(R"(
    reset: clc | xce | lda #$81 | sta $4200
    idle:  wai | bra idle
    nmi:   ldx #$20
    pause: dex | bne pause
    busy:  inx | lda $4212 | lsr | bcs busy
           stx $0F | rep #$20 | lda $4218 | sta $10 | lda $421A | sta $12 | sep #$20 | rti
  )"));
  RunFrames(2, (kJoypadB | kJoypadUp | kJoypadDown | kJoypadLeft) | (kJoypadR | kJoypadStart)
                                                                        << 12);
  EXPECT_EQ(WramWord(0x10), Report(kJoypadB | kJoypadLeft));
  EXPECT_EQ(WramWord(0x12), Report(kJoypadR | kJoypadStart));
  EXPECT_GT(g_ram[0x0F], 20) << "the read keeps the port busy for three lines";

  RtlSetPadConnected(1, false);
  RunFrames(1, kJoypadA << 12);
  EXPECT_EQ(WramWord(0x12), 0);
}

TEST(Joypad, StandardPadShiftsItsReportAndThenOnes) {
  BootMachine(TestCartridge());
  for (const uint32_t seat : {0, 1}) RtlSetPadConnected(seat, true);  // A reset keeps unplugging.
  const uint16_t pressed = kJoypadB | kJoypadSelect | kJoypadR;
  RtlSetPadState(0, pressed);
  const auto read = [](uint16_t addr) { return cpu_read8(&g_cpu, 0, addr); };
  EXPECT_EQ(read(0x4219) << 8 | read(0x4218), Report(pressed)) << "before any automatic read";

  // The first read lands in bit 0, so the result has the order of RtlSetPadState's argument and
  // needs no Report.
  const auto shift = [&](uint16_t port, int reads) {
    uint32_t bits = 0;
    for (int i = 0; i < reads; ++i) bits |= (read(port) & 1u) << i;
    return bits;
  };
  cpu_write8(&g_cpu, 0, 0x4016, 1);
  EXPECT_EQ(shift(0x4016, 3), 0b111u) << "while the latch is held, B again and again";
  cpu_write8(&g_cpu, 0, 0x4016, 0);
  // Twelve buttons, four zeros, then ones in bits 16 and 17.
  EXPECT_EQ(shift(0x4016, 18), pressed | 0b11u << 16);
  EXPECT_EQ(shift(0x4017, 18), 0b11u << 16);
  EXPECT_EQ(read(0x4017) & 0x1C, 0x1C);

  RtlSetPadConnected(0, false);
  cpu_write8(&g_cpu, 0, 0x4016, 1);
  cpu_write8(&g_cpu, 0, 0x4016, 0);
  EXPECT_EQ(shift(0x4016, 18), 0u) << "nothing is plugged in";
  RtlSetPadConnected(0, true);
}

// WRIO comes out of reset as $FF: a game that never writes it reads players 1 and 2 through a
// multitap, as it would through the plain ports.
TEST(Joypad, AMultitapShowsItsFirstPairUntilTheGameWritesWrio) {
  joypad_set_multitap(0, true);
  BootMachine(TestCartridge(R"(
    reset: clc | xce | lda $4213 | sta $14 | lda #$81 | sta $4200
    idle:  wai | bra idle
    nmi:   ldx #$20
    pause: dex | bne pause
    busy:  lda $4212 | lsr | bcs busy
           rep #$20 | lda $4218 | sta $10 | lda $421C | sta $12 | sep #$20 | rti
  )"));
  // Seat 2 is in the multitap's other pair, so its X would show below if that pair were selected.
  RtlSetPadState(2, kJoypadX);
  RunFrames(2, kJoypadB | kJoypadStart << 12);
  EXPECT_EQ(g_ram[0x14], 0xC0);
  EXPECT_EQ(WramWord(0x10), Report(kJoypadB));
  EXPECT_EQ(WramWord(0x12), Report(kJoypadStart));
  joypad_set_multitap(0, false);
}

TEST(Joypad, TwoMultitapsGiveEightDistinctPads) {
  platform::SetEnv("SNES_MULTITAP", "both");
  // Seat n's report lands at $20 + 2n.
  BootMachine(TestCartridge(R"(
    reset: clc | xce | lda #$01 | sta $4016
           lda $4016 | and $4017 | and #$03 | sta $10   ; the adapters' signature
           stz $4016
           lda #$C0 | sta $4201 | ldx #$00 | jsr pairs
           stz $4201 | ldx #$04 | jsr pairs
           lda $4017 | and #$03 | sta $11 | stp           ; whether seats 6 and 7 are taken
    pairs: ldy #$10
    bit:   lda $4016 | lsr | rol $20,x | rol $21,x | lsr | rol $22,x | rol $23,x
           lda $4017 | lsr | rol $28,x | rol $29,x | lsr | rol $2A,x | rol $2B,x
           dey | bne bit | rts
  )"));
  RtlApplyMultitapEnv();
  ASSERT_EQ(RtlPlayerCount(), 8);
  // The factor 0x101 leaves the four direction bits clear, so the dropping of opposite directions
  // cannot alter a pattern.
  const auto buttons = [](int seat) { return static_cast<uint16_t>((seat + 1) * 0x101); };
  for (int seat = 2; seat < 8; ++seat) RtlSetPadState(seat, buttons(seat));
  RtlSetPadConnected(6, false);
  RunFrames(1, buttons(0) | buttons(1) << 12);
  EXPECT_EQ(g_ram[0x10], 0b10);
  for (int seat = 0; seat < 8; ++seat)
    EXPECT_EQ(WramWord(0x20 + 2 * seat), Report(buttons(seat))) << seat;
  // After sixteen bits a plugged pad gives a one and the unplugged seat 6 a zero. Seat 7 is in bit
  // 1, hence 0b10.
  EXPECT_EQ(g_ram[0x11], 0b10);
}

}  // namespace
