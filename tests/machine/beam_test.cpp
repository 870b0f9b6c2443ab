#include "machine/beam/beam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "execution/bridge/bridge_state.h"
#include "execution/bridge/refresh.h"
#include "machine/beam/beam_timing.h"
#include "machine/beam/timing_horizon.h"
#include "machine/beam/timing_rules.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/dma/dma.h"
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

// Compiled code may run on until the first thing it could notice: the HDMA of a channel that still
// moves data, or else the edge of vertical blank. A channel whose table has ended stalls only once
// the field is over.
TEST_F(Beam, UnnoticedUntilTheNextHdmaThatMovesDataOrTheVblankEdge) {
  struct Channels {
    bool active, terminated, init_pending;
  };
  constexpr Channels kCases[] = {
      {false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
  std::mt19937 random(11);
  SetTimer(0, 0, 0);
  for (const Channels& channels : kCases) {
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(testing::Message() << channels.active << channels.terminated
                                      << channels.init_pending << " round " << round);
      MoveTo(g_snes->beam_clock + random() % kFieldClocks);
      for (DmaChannel& channel : g_snes->dma->channel) channel.hdma_active = false;
      DmaChannel& channel = g_snes->dma->channel[5];
      channel.hdma_active = channels.active;
      channel.terminated = channels.terminated;
      g_snes->dma->hdma_init_pending = channels.init_pending ? 1 << 5 : 0;
      g_snes->hdma_init_stall = false;

      const uint32_t line = g_snes->vpos, h = g_snes->hpos;
      if (line >= kVblankLine || h >= kShortLineClocks) continue;
      const uint64_t line_start = g_snes->beam_clock - h;
      uint64_t expected = line_start + (kVblankLine - line) * kLineClocks;
      if (channels.active && (!channels.terminated || channels.init_pending)) {
        const uint64_t hdma = line_start + kHdmaPoint + (h < kHdmaPoint ? 0 : kLineClocks);
        if (line < kLastVisibleLine || h < kHdmaPoint) expected = std::min(expected, hdma);
      }
      ASSERT_EQ(snes_beam_unnoticed_until(g_snes), expected);
      ASSERT_LE(expected, snes_next_beam_stall(g_snes));
    }
  }
}

// A sync may skip the walk where no stop lies ahead; it must still end where the walk would, and
// leave the same record: near each stop of a line, with the timer and the joypad read at work.
TEST_F(Beam, SyncEndsWhereTheWalkDoes) {
  struct Timer {
    uint8_t enables;
    uint16_t htime, vtime;
  };
  constexpr uint32_t kLines[] = {0, 1, 100, 224, kVblankLine, 226, kShortLine, kShortLine + 1, 261};
  constexpr uint32_t kClocks[] = {0, 1, 403, 404, 405, 1023, 1103, 1104, 1359};
  constexpr Timer kTimers[] = {
      {0, 0, 0}, {0x10, 100, 0}, {0x20, 0, 241}, {0x30, 100, 100}, {0x10, 339, 0}};
  constexpr uint32_t kMoves[] = {1, 2, 40, 700, kLineClocks + 5};
  // With exact timing the joypads are read somewhere in this stretch of the vertical blank's line.
  std::vector<uint32_t> vblank_clocks(std::begin(kClocks), std::end(kClocks));
  for (uint32_t h = 128; h < 392; ++h) vblank_clocks.push_back(h);
  const TimingRules rules = g_timing_rules;
  g_timing_rules.hvbjoy_exact = g_timing_rules.short_line = true;
  for (const uint32_t line : kLines) {
    for (const bool odd : {false, true}) {
      for (const uint32_t h : line == kVblankLine
                                  ? vblank_clocks
                                  : std::vector(std::begin(kClocks), std::end(kClocks))) {
        for (const Timer& timer : kTimers) {
          for (const uint8_t joypads : {0, 1}) {
            for (const bool set_there : {false, true}) {
              // Set on the spot, the timer may have a late match to count.
              if (!set_there) SetTimer(timer.enables | joypads, timer.htime, timer.vtime);
              MoveTo(g_snes->beam_clock + snes_master_clocks_until_line(g_snes, line));
              if ((g_snes->field_odd != 0) != odd)
                MoveTo(g_snes->beam_clock + snes_clocks_to_line_ahead(g_snes, kFieldLines));
              MoveTo(g_snes->beam_clock + h);
              if (set_there) {
                // As in a field that has had no IRQ and counted no late match yet.
                g_snes->irq_in_field = 0;
                g_snes->irq_late_key = 0;
                SetTimer(timer.enables | joypads, timer.htime, timer.vtime);
              }
              // A state loaded in the middle of the read, on a line where it could not have begun.
              if (joypads && line == 100) g_snes->autojoy_busy = 3000;
              g_snes->port1_reads = 0;  // So that the automatic read shows in the record.
              for (const uint32_t move : kMoves) {
                SCOPED_TRACE(testing::Message()
                             << "line " << line << " odd " << odd << " h " << h << " timer "
                             << int{timer.enables} << "/" << timer.htime << "/" << timer.vtime
                             << " joypads " << int{joypads} << " move " << move);
                // Compared as bytes, so copied as bytes.
                Snes start, walked;
                Dma start_dma, walked_dma;
                std::memcpy(&start, g_snes, sizeof start);
                std::memcpy(&start_dma, g_snes->dma, sizeof start_dma);
                snes_advance_master_cycles(g_snes, move);
                std::memcpy(&walked, g_snes, sizeof walked);
                std::memcpy(&walked_dma, g_snes->dma, sizeof walked_dma);
                std::memcpy(g_snes, &start, sizeof start);
                std::memcpy(g_snes->dma, &start_dma, sizeof start_dma);

                snes_sync_master_clock(g_snes, start.beam_clock + move);
                ASSERT_EQ(g_snes->beam_clock, walked.beam_clock);
                ASSERT_EQ(g_snes->hpos, walked.hpos);
                ASSERT_EQ(g_snes->autojoy_busy, walked.autojoy_busy);
                ASSERT_EQ(std::memcmp(g_snes, &walked, sizeof walked), 0);
                ASSERT_EQ(std::memcmp(g_snes->dma, &walked_dma, sizeof walked_dma), 0);
                std::memcpy(g_snes, &start, sizeof start);
                std::memcpy(g_snes->dma, &start_dma, sizeof start_dma);
              }
            }
          }
        }
      }
    }
  }
  g_timing_rules = rules;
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

// The horizon is the first stop of the beam or refresh ahead. An access that cannot move one leaves
// it standing; one that can marks it stale, and the next plan finds the stop that it has moved.
TEST_F(Beam, OnlyAccessesThatMoveAStopMarkTheHorizonStale) {
  snes_set_hdma_beam_enabled(g_snes, true);
  snes_set_raster_irq_beam_enabled(true);
  SetTimer(0, 0, 0);
  constexpr uint64_t kLine20 = 20 * kLineClocks;
  const auto plan_at = [](uint64_t clock) {
    MoveTo(clock);
    snes_refresh_charge();
    bridge_plan_attention();
    return g_snes_hz.horizon;
  };
  // Past line 20's refresh, so the HDMA point comes first; line 21's refresh would come next.
  ASSERT_EQ(plan_at(kLine20 + 600), kLine20 + kHdmaPoint);
  ASSERT_EQ(g_snes_hz.refresh_bound, ((kLine20 + kLineClocks) & ~7u) + 538);

  const struct {
    uint16_t reg;
    bool write, stale;
  } kAccesses[] = {
      // Drawing, the counters' latch, the joypads' serial lines, the multiplier, plain reports,
      // DMA's channels.
      {0x2100, true, false},
      {0x2122, true, false},
      {0x2118, true, false},
      {0x2137, false, false},
      {0x213F, false, false},
      {0x4016, true, false},
      {0x4202, true, false},
      {0x4206, true, false},
      {0x4216, false, false},
      {0x4218, false, false},
      {0x4213, false, false},
      {0x4305, false, false},
      {0x4305, true, false},
      // Interlace, the interrupt enables and the timers, starting HDMA, the flags that reading
      // clears.
      {0x2133, true, true},
      {0x4200, true, true},
      {0x4207, true, true},
      {0x420A, true, true},
      {0x420B, true, true},
      {0x420C, true, true},
      {0x420D, true, true},
      {0x4210, false, true},
      {0x4211, false, true},
  };
  for (const auto& access : kAccesses) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << access.reg << (access.write ? " write" : " read"));
    ASSERT_EQ(plan_at(kLine20 + 600), kLine20 + kHdmaPoint);
    if (access.write)
      cpu_write8(&g_cpu, 0, access.reg, 0);
    else
      cpu_read8(&g_cpu, 0, access.reg);
    EXPECT_EQ(g_snes_hz.horizon, access.stale ? 0 : kLine20 + kHdmaPoint);
  }

  // An H timer at dot 200 matches 804 clocks into the line; the walk stops one clock after it.
  ASSERT_EQ(plan_at(kLine20 + 600), kLine20 + kHdmaPoint);
  cpu_write8(&g_cpu, 0, Reg::kHTimeL, 200);
  cpu_write8(&g_cpu, 0, Reg::kHTimeH, 0);
  cpu_write8(&g_cpu, 0, Reg::kNmiTimEn, 0x10);
  bridge_plan_attention();
  EXPECT_EQ(g_snes_hz.horizon, kLine20 + 805);
  cpu_write8(&g_cpu, 0, 0x2122, 0x1F);
  EXPECT_EQ(g_snes_hz.horizon, kLine20 + 805);

  // Outside a run, HVBJOY nudges the beam on, so it comes last.
  cpu_read8(&g_cpu, 0, Reg::kHvbJoy);
  EXPECT_EQ(g_snes_hz.horizon, 0u);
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

// A word read of HVBJOY takes RDIO beside it, which shows the top two bits last written to WRIO.
TEST_F(Beam, AWordReadOfHvbjoyHasRdioAbove) {
  for (const uint32_t clock : {100 * kLineClocks + 1100, kVblankLine * kLineClocks + 10})
    for (const uint8_t wrio : {0x00, 0x40, 0x80, 0xFF}) {
      MoveTo(clock);
      cpu_write8(&g_cpu, 0, Reg::kWrIo, wrio);
      EXPECT_EQ(cpu_read16(&g_cpu, 0, Reg::kHvbJoy) >> 8, wrio & 0xC0) << +wrio << " at " << clock;
      EXPECT_EQ(cpu_read8(&g_cpu, 0, Reg::kRdIo), wrio & 0xC0);
    }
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
