// Helpers for tests that run a small cartridge and compare how it ended.
#pragma once

#include <functional>
#include <string>

#include "execution/bridge/bridge.h"
#include "execution/coverage/execution_share.h"
#include "machine/console/snes.h"
#include "support/test_machine.h"
#include "util/hash.h"
#include "util/text.h"

// Work RAM, the registers and the clocks after each of `frames` frames, in one comparable text.
// `input` gives the pads of each frame.
inline std::string RunAndDescribe(int frames, const std::function<uint32_t(int)>& input = {}) {
  std::string history;
  for (int frame = 0; frame < frames; ++frame) {
    RunFrames(1, input ? input(frame) : 0);
    const CpuState& cpu = g_cpu;
    history += Format(
        "%d: pc=%06X A=%04X X=%04X Y=%04X S=%04X P=%02X cycles=%u master=%u ram=%08X\n", frame,
        interp_bridge_lle_resume_pc(), cpu.A, cpu.X, cpu.Y, cpu.S, cpu.P,
        static_cast<unsigned>(cpu.cycles), static_cast<unsigned>(cpu.master), Fnv1a32(WramCopy()));
  }
  return history;
}

inline ExecutionShare Share() {
  ExecutionShare share;
  InterpExecutionShareGet(&share);
  return share;
}

// Leaves emulation mode, then turns on NMI, an IRQ at line 100 and HDMA on every visible line. The
// handlers log where the beam was, so that any difference in timing reaches work RAM.
inline constexpr const char* kInterruptsAndHdma = R"(
  nmi:   pha | inc $10 | lda $2137 | lda $213C | adc $12 | sta $12 | lda $213F | pla | rti
  irq:   pha | inc $11 | lda $2137 | lda $213C | adc $13 | sta $13 | lda $213F | lda $4211 | pla | rti
  reset: clc | xce | rep #$10 | ldx #$1FFF | txs
         lda #$00 | sta $4300 | lda #$32 | sta $4301 | ldx #$0100 | stx $4302 | stz $4304
         lda #$FF | sta $0100 | sta $0180 | lda #$01 | sta $420C
         ldx #$0064 | stx $4209 | ldx #$00C0 | stx $4207 | lda #$B0 | sta $4200 | cli
)";
