// The picture unit in a running console, driven by a program and by HDMA.
#include "machine/snapshot/guest_scope.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/ppu_fixture.h"
#include "support/test_machine.h"

namespace {

// The backdrop, plus a fixed colour inside window 1. HDMA fades the fixed colour and moves the
// window; an IRQ on line 99 changes the backdrop, and NMI changes it back and writes to VRAM.
TestCartridge RasterEffects() {
  TestCartridge cart(R"(
    reset: clc | xce
           lda #$10 | sta $2130 | lda #$20 | sta $2131 | sta $2125
           stz $4300 | lda #$32 | sta $4301 | stz $4302 | lda #$90 | sta $4303 | stz $4304
           lda #$01 | sta $4310 | lda #$26 | sta $4311 | stz $4312 | lda #$A0 | sta $4313 | stz $4314
           lda #$03 | sta $420C
           lda #$63 | sta $4209 | stz $420A
           lda #$0F | sta $2100 | lda #$A0 | sta $4200 | cli
    idle:  wai | bra idle
    nmi:   stz $2121 | lda #$0A | sta $2122 | stz $2122
           inc $10 | lda $10 | sta $2118 | rti
    irq:   stz $2121 | lda #$14 | sta $2122 | stz $2122 | lda $4211 | rti
  )");
  for (int row = 0; row < 224; ++row) {
    uint32_t at = 0x9000 + 2 * row;
    for (const int byte : {1, 0x80 | (row & 31), 0}) cart.at(at++) = static_cast<uint8_t>(byte);
    at = 0xA000 + 3 * row;
    for (const int byte : {1, row, row + 20, 0}) cart.at(at++) = static_cast<uint8_t>(byte);
  }
  return cart;
}

TEST(OnMachine, HdmaAndIrqWritesShowFromTheNextLine) {
  BootMachine(RasterEffects());
  RunFrames(3);
  const std::vector<uint32_t> picture = DrawField();
  for (int row = 0; row < 224; ++row) {
    for (int x = 0; x < 256; ++x) {
      const int blue = x >= row && x <= row + 20 ? row & 31 : 0;
      ASSERT_EQ(picture[256 * row + x], Shown(Bgr(row < 99 ? 10 : 20, 0, blue))) << x << "," << row;
    }
  }
}

TEST(OnMachine, NeitherDrawingNorReloadingShowsInLaterSnapshots) {
  BootMachine(RasterEffects());
  RunFrames(3);
  const ByteArray start = SaveState();
  RunFrames(2);
  const ByteArray straight = SaveState();

  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(start));
  for (int frame = 0; frame < 2; ++frame) {
    DrawField();
    RunFrames(1);
  }
  EXPECT_TRUE(SaveState() == straight);
}

// An IRQ on line 100 writes 256 words to VRAM at $1000 while the picture is drawn, and NMI writes
// one word at $2000 in vertical blank.
TestCartridge LateVramWrites() {
  return TestCartridge(R"(
    reset: clc | xce | rep #$10
           lda #$80 | sta $2115 | lda #$0F | sta $2100
           lda #$64 | sta $4209 | stz $420A | lda #$A0 | sta $4200 | cli
    idle:  wai | bra idle
    nmi:   ldx #$2000 | stx $2116 | lda #$55 | sta $2118 | sta $2119 | rti
    irq:   lda $4211 | ldx #$1000 | stx $2116 | ldy #$0100
    fill:  lda #$AA | sta $2118 | sta $2119 | dey | bne fill | rti
  )");
}

TEST(OnMachine, ASandboxedFrameLosesTheVramWritesThatTheConsoleLoses) {
  BootMachine(LateVramWrites());
  RunFrames(2);
  const ByteArray start = SaveState();
  const auto frame_vram = [&](bool sandboxed) {
    EXPECT_TRUE(RtlLoadSnapshotFromMemoryLocal(start));
    RtlOracleSpeculative(sandboxed);
    RunFrames(1);
    RtlOracleSpeculative(false);
    return g_snes->ppu->memory.vram;
  };
  const auto plain = frame_vram(false);
  EXPECT_EQ(plain[0x2000], 0x5555);
  EXPECT_TRUE(std::all_of(&plain[0x1000], &plain[0x1100], [](uint16_t word) { return !word; }));
  EXPECT_TRUE(frame_vram(true) == plain);
}

}  // namespace
