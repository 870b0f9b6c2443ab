#include "machine/beam.h"

#include <gtest/gtest.h>

#include <random>

#include "execution/refresh.h"
#include "machine/beam_timing.h"
#include "machine/bus.h"
#include "machine/registers.h"
#include "support/test_machine.h"

namespace {

class Beam : public testing::Test {
 protected:
  void SetUp() override { BootMachine(TestCartridge()); }

  static void MoveTo(uint64_t clock) {
    g_cpu.master = clock;
    snes_refresh_exempt();
    while (g_snes->beam_clock < clock) snes_sync_master_clock(g_snes, clock);
  }
  static void SetTimer(uint8_t enables, uint16_t htime, uint16_t vtime) {
    uint16_t reg = Reg::kHTimeL;
    for (const int byte : {htime & 0xFF, htime >> 8, vtime & 0xFF, vtime >> 8})
      snes_writeReg(g_snes, reg++, byte);
    snes_writeReg(g_snes, Reg::kNmiTimEn, enables);
  }
};

TEST_F(Beam, QueriesForeseeWhatTheWalkFinds) {
  std::mt19937 random(7);
  constexpr uint16_t kTimes[] = {0, 1, 100, 224, 225, 240, 241, 260, 261, 275, 338, 339};
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    SetTimer(0, 0, 0);
    const uint64_t start = g_snes->beam_clock + random() % kFieldClocks;
    const BeamPosition foreseen = snes_beam_at_clock(g_snes, start);
    const BeamPosition left{g_snes->hpos, g_snes->vpos, false};
    const uint64_t left_at = g_snes->beam_clock;
    MoveTo(start);
    ASSERT_EQ(foreseen.h, g_snes->hpos);
    ASSERT_EQ(foreseen.v, g_snes->vpos);
    ASSERT_EQ(snes_beam_at_clock(g_snes, left_at).h, left.h);
    ASSERT_EQ(snes_beam_at_clock(g_snes, left_at).v, left.v);

    const uint32_t line = random() % kFieldLines;
    const BeamPosition at_line =
        snes_beam_at_clock(g_snes, start + snes_master_clocks_until_line(g_snes, line));
    ASSERT_EQ(at_line.h, 0u);
    ASSERT_EQ(at_line.v, line);

    SetTimer((1 + random() % 3) << 4, kTimes[random() % std::size(kTimes)],
             kTimes[random() % std::size(kTimes)]);
    g_snes->irq_flag = 0;
    if (snes_irq_match_at_beam(g_snes)) continue;
    uint64_t match = 0;
    const bool coming = snes_next_irq_master(g_snes, start, &match);
    const uint64_t distance = snes_master_clocks_until_irq(g_snes);
    snes_sync_master_clock(g_snes, start + 2 * kFieldClocks);
    g_cpu.master = g_snes->beam_clock;
    ASSERT_EQ(g_snes->irq_flag, distance != 0);
    if (!distance) continue;
    ASSERT_EQ(g_snes->irq_time, start + distance);
    ASSERT_EQ(g_snes->beam_clock, g_snes->irq_time + 1);
    if (coming) {
      ASSERT_EQ(match, g_snes->irq_time);
    }
  }
}

TEST_F(Beam, LastDotIsMissingFromTheShortLineAndTheLastLine) {
  SetTimer(0x10, 339, 0);
  const uint64_t odd_field = kFieldClocks;
  MoveTo(odd_field);
  EXPECT_EQ(g_snes->irq_count, kFieldLines - 1);
  MoveTo(odd_field + kShortLine * kLineClocks);
  snes_sync_master_clock(g_snes, odd_field + kFieldClocks);
  EXPECT_EQ(g_snes->vpos, kShortLine + 1);
  EXPECT_EQ(g_snes->hpos, 1);
}

TEST_F(Beam, StatusFlagsAreAcknowledgedByReading) {
  SetTimer(0x10, 100, 0);
  MoveTo(404 + 5);
  EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kTimeUp) & 0x80, 0) << "not yet visible";
  MoveTo(404 + 10);
  EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kTimeUp) & 0x80, 0x80);
  EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kTimeUp) & 0x80, 0);

  MoveTo(kVblankLine * kLineClocks + 100);
  g_cpu.open_bus = 0x42;
  EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kRdNmi), 0xC2);
  EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kRdNmi), 0x42);
}

TEST_F(Beam, EnablingOnTheMatchingLineLatchesOnce) {
  MoveTo(50 * kLineClocks + 600);
  SetTimer(0x20, 0, 50);
  EXPECT_TRUE(g_snes->irq_flag);
  g_snes->irq_flag = 0;
  SetTimer(0x20, 0, 50);
  EXPECT_FALSE(g_snes->irq_flag);
}

TEST_F(Beam, CounterLatchStretchesTwoDots) {
  for (const auto& [clock, dot] :
       {std::pair{8, 2}, {1292, 323}, {1293, 322}, {1297, 323}, {1310, 327}, {1311, 326}}) {
    MoveTo(9 * kLineClocks + clock);
    uint16_t h, v;
    snes_latch_position(&h, &v);
    EXPECT_EQ(h, dot) << clock;
    EXPECT_EQ(v, 9);
  }
}

TEST(LastCycle, FollowsTheAddressingMode) {
  const TestCartridge cart(R"(
    reset:
    indexed: lda $4000,x
    wide:    sta $3FFF
    modify:  inc $3FFF
    pointer: lda ($10),y
    taken:   bne taken
    untaken: beq untaken
    push:    pha
    implied: inx
  )");
  BootMachine(cart);
  g_cpu.e = g_cpu.m = g_cpu.x = 0;
  g_cpu.X = 0x200;
  g_cpu.Y = 0x16;
  cpu_write16(&g_cpu, 0, 0x10, 0x4000);
  for (const auto& [label, clocks] : {std::pair{"indexed", 6u},
                                      {"wide", 12u},
                                      {"modify", 6u},
                                      {"pointer", 12u},
                                      {"taken", 6u},
                                      {"untaken", 8u},
                                      {"push", 8u},
                                      {"implied", 6u}})
    EXPECT_EQ(snes_last_cycle_clocks(cart.label(label)), clocks) << label;
  EXPECT_TRUE(snes_idle_cycle_reads_for_interrupt(cart.label("implied")));
  EXPECT_FALSE(snes_idle_cycle_reads_for_interrupt(cart.label("push")));
}

}  // namespace
