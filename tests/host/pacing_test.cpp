/*
 * Checks the host clock's deadlines and the lock of the game's pace to the display's refresh. The
 * clock tests pass times in by hand; the lock tests replace the display rate and the presenter's
 * interval with static variables and advance now_ themselves, so nothing really waits.
 */
#include "host/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/host_clock.h"
#include "host/host_state.h"

namespace {

TEST(HostClock, ALateFrameIsCaughtUpOnlyUnderStrictCadence) {
  for (const bool strict : {false, true}) {
    SnesHostClock clock;
    snes_host_clock_reset(&clock, 10, 50, 50);
    // On time, but started late: the grid holds. The frame is two periods long.
    EXPECT_DOUBLE_EQ(snes_host_clock_simulation_done_from_start(&clock, 10.005, 10.01, strict, 2),
                     10.04);
    // The period is 0.02. Strict cadence continues the grid from 10.04, while the other mode
    // starts afresh from 10.5, where the frame began, not from 10.51.
    EXPECT_DOUBLE_EQ(snes_host_clock_simulation_done_from_start(&clock, 10.5, 10.51, strict, 1),
                     strict ? 10.06 : 10.52);
  }
}

TEST(HostClock, MissedPresentationsAreCountedAndNotMadeUp) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 10, NAN, 100);
  EXPECT_EQ(clock.simulation_hz, kDefaultSimulationHz);
  // The times 10.01 and 10.02 have gone by, so two are counted and the next is 10.03.
  EXPECT_EQ(snes_host_clock_presentation_done(&clock, 10.025), 2u);
  EXPECT_NEAR(clock.next_presentation, 10.03, 1e-9);
}

// A display and a presenter that exist only here, and a clock that the test turns.
class RefreshLock : public testing::Test {
 protected:
  void SetUp() override {
    g_config.frame_pacing = FramePacing::kLock;
    g_host.renderer.reconfigure = [] { interval_ = std::min(VSyncInterval(), longest_interval_); };
  }

  uint32_t SyncAfter(double seconds) {
    SyncPresentationVSync(now_ += seconds, {[] { return display_hz_; }, [] { return interval_; }});
    return LockedRefreshes();
  }

  void Present(int count, double seconds_apart) {
    while (count-- > 0) NoteFramePacingPresent(now_ += seconds_apart);
  }

  static inline double display_hz_ = 120;
  static inline int interval_ = 0;
  static inline int longest_interval_ = 8;
  double now_ = 100;
};

TEST_F(RefreshLock, NeedsAWholeMultipleOfTheGamesRate) {
  // 120 is twice 60 and 59.94 is near enough to it, but 144 falls between multiples. 540 would
  // need nine refreshes, more than the eight this presenter grants.
  const std::pair<double, uint32_t> kCases[] = {{120, 2}, {144, 0}, {59.94, 1}, {59, 0},
                                                {240, 4}, {540, 0}, {0, 0},     {NAN, 0}};
  for (const auto& [hz, refreshes] : kCases) {
    display_hz_ = hz;
    EXPECT_EQ(SyncAfter(1), refreshes) << hz;
    if (refreshes == 0) continue;
    EXPECT_EQ(interval_, static_cast<int>(refreshes));
    // The timer must run faster than the locked display, so above 60 for 120 and 2, or it could
    // hold a frame back.
    EXPECT_GT(SimulationTimerRate(), hz / refreshes);
    EXPECT_TRUE(std::exchange(g_host.reset_clock, false));
  }
}

TEST_F(RefreshLock, GivesWayToTurboAtOnce) {
  ASSERT_EQ(SyncAfter(1), 2u);
  g_host.turbo = true;
  EXPECT_EQ(SyncAfter(0), 0u);
  EXPECT_EQ(interval_, 0);
  g_host.turbo = false;
  EXPECT_EQ(SyncAfter(0), 2u);
}

TEST_F(RefreshLock, RestsForThirtySecondsWhenThePresenterRefusesIt) {
  longest_interval_ = 1;
  EXPECT_EQ(SyncAfter(1), 0u);
  longest_interval_ = 8;
  EXPECT_EQ(SyncAfter(29), 0u);
  EXPECT_EQ(SyncAfter(2), 2u);
}

TEST_F(RefreshLock, RestsForTenSecondsWhenPresentsDoNotWait) {
  ASSERT_EQ(SyncAfter(1), 2u);
  Present(100, 1 / 60.0);
  Present(1, 1);  // A pause starts the count again.
  // A locked frame should take 1/60 s, so these come twice too fast. The thirtieth in a row ends
  // the lock.
  Present(29, 1 / 120.0);
  EXPECT_EQ(LockedRefreshes(), 2u);
  Present(1, 1 / 120.0);
  EXPECT_EQ(LockedRefreshes(), 0u);
  EXPECT_EQ(SyncAfter(9), 0u);
  EXPECT_EQ(SyncAfter(2), 2u);
}

}  // namespace
