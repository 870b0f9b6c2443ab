/*
 * Checks which work-RAM bytes around the stack are left out when an interpreted and a compiled run
 * are compared. The first two tests pin the windows' bounds from stack pointers alone; the last
 * hands a window to CompareWram and sees which differences still count.
 */
#include <gmock/gmock.h>

#include <memory>

#include "diagnostics/testers/experiment.h"

namespace {

CpuState WithS(uint16_t s) {
  CpuState cpu{};
  cpu.S = s;
  return cpu;
}

TEST(StackWindow, AFrameIgnoresFromBelowTheLowerStackUpToTheHigher) {
  struct Case {
    uint16_t interpreted, compiled;
    uint32_t begin, end;
  };
  for (const auto& [interpreted, compiled, begin, end] : {
           // The end is exclusive: $1F00 - $200 gives begin $1D00 and $1FF0 + 1 gives end $1FF1,
           // whichever run has the lower stack.
           Case{0x1FF0, 0x1F00, 0x1D00, 0x1FF1},
           Case{0x1F00, 0x1FF0, 0x1D00, 0x1FF1},
           Case{0x0100, 0x01FF, 0x0000, 0x0200},  // Nothing lies below work RAM.
           Case{0x1F80, 0x2100, 0x1D80, 0x2000},  // Nor does the stack reach above $2000.
           Case{0x2400, 0x2500, 0x2000, 0x2000},
       }) {
    const WramRange window = FrameStackWindow(WithS(interpreted), WithS(compiled));
    EXPECT_EQ(window.begin, begin) << std::hex << interpreted << " " << compiled;
    EXPECT_EQ(window.end, end) << std::hex << interpreted << " " << compiled;
  }
}

TEST(StackWindow, ACallIgnoresThe512BytesAtAndBelowTheCompiledStack) {
  struct Case {
    uint16_t s;
    uint32_t begin, end;
  };
  // $1FFF - $1FF = $1E00, which with the byte at S itself makes 512; both bounds are held within 0
  // to $2000.
  for (const auto& [s, begin, end] :
       {Case{0x1FFF, 0x1E00, 0x2000}, Case{0x0100, 0x0000, 0x0101}, Case{0x2100, 0x1F01, 0x2000}}) {
    const WramRange window = CallStackWindow(WithS(s));
    EXPECT_EQ(window.begin, begin) << std::hex << s;
    EXPECT_EQ(window.end, end) << std::hex << s;
  }
}

TEST(StackWindow, OnlyDifferencesOutsideTheWindowCount) {
  const auto interpreted = std::make_unique<RunEnd>(), compiled = std::make_unique<RunEnd>();
  interpreted->wram.fill(0);
  compiled->wram.fill(0);
  interpreted->cpu = WithS(0x1FF0);
  compiled->cpu = WithS(0x1F00);
  compiled->wram[0x1D00] = 1;  // Scribbled on by the stack, in either run.
  compiled->wram[0x1FF0] = 2;
  EXPECT_EQ(
      CompareWram(*interpreted, *compiled, FrameStackWindow(interpreted->cpu, compiled->cpu)).count,
      0u);

  // One byte beyond each edge. The two writes above stay in place, so a count of 2 shows they are
  // still ignored.
  compiled->wram[0x1CFF] = 3;
  compiled->wram[0x1FF1] = 4;
  const WramDifferences found =
      CompareWram(*interpreted, *compiled, FrameStackWindow(interpreted->cpu, compiled->cpu));
  EXPECT_EQ(found.count, 2u);
  EXPECT_EQ(found.Text(), "WRAM: 2 bytes differ, first $7E:1CFF compiled 03 interpreted 00");
}

}  // namespace
