/*
 * Drives the shadow call stack through pushes, pops and skip lookups, setting the global CPU's
 * stack pointer and return width before each push. The expected skips, depths and report text
 * follow from those values.
 */
#include "execution/compiled/call_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

void Enter(uint16_t s, uint8_t hrv, bool by_jump = false) {
  g_cpu.S = s;
  g_cpu.hrv = hrv;
  RecompLevel& level = RecompStackPush("routine");
  if (!by_jump) return;
  // The inherited context replaces what the push recorded, marking this level as reached by a
  // jump.
  cpu_tailcall_inherit_return_context(s, hrv);
  ASSERT_TRUE(cpu_take_tailcall_return_context(&level.entry_s, &level.hrv));
}

TEST(CallStack, ReturnPastFramesCountsCallsButNotJumps) {
  Enter(0x1FF0, 3);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), -1) << "the innermost level is no ancestor";
  Enter(0x1FEE, 2);
  Enter(0x1FEE, 2, true);
  Enter(0x1FEB, 3);
  // The two levels at 0x1FEE are one call and its jump, so they count once.
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FEE), 1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);
  // 0x1FF3 is 0x1FF0 plus its three return bytes.
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF3), 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FEF), -1);
}

TEST(CallStack, PushesBeyondTheLastLevelAreMatchedByTheirPops) {
  for (int depth = 0; depth < kRecompStackLevels + 3; ++depth)
    Enter(static_cast<uint16_t>(0x1FF0 - 2 * depth), 2);
  // This write during overflow must not reach the last real level, checked after the extra pops.
  RecompStackInnermost().entry_s = 0;
  for (int extra = 0; extra < 3; ++extra) EXPECT_EQ(RecompStackPop(), kRecompStackLevels);
  EXPECT_EQ(RecompStackInnermost().entry_s, 0x1FF0 - 2 * (kRecompStackLevels - 1));
  for (int depth = kRecompStackLevels - 1; depth >= 0; --depth) ASSERT_EQ(RecompStackPop(), depth);
  EXPECT_EQ(RecompStackPop(), 0);
  EXPECT_STREQ(g_last_recomp_func, "(none)");
}

TEST(CallStack, AbandonBalancesTheStackAndIsReported) {
  testing::internal::CaptureStderr();
  // The 257 sites run from 0x8000 to 0x8100; only the last goes unlisted, though still counted.
  for (uint32_t site = 0; site <= 256; ++site)
    EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x8000 + site, 0x1FF0, 3), 0u);
  CpuUnresolvedAbandonDumpJson(stderr);
  EXPECT_EQ(g_cpu.S, 0x1FF3);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::AllOf(testing::HasSubstr("first hit site=$0080FF"),
                             testing::Not(testing::HasSubstr("8100")),
                             testing::HasSubstr("\"total_hits\": 257"),
                             testing::HasSubstr("\"overflowed_hits\": 1,")));
}

}  // namespace
