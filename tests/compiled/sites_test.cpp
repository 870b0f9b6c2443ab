/*
 * Runs guest routines in both tiers with hooks armed or an operand overridden, and checks the
 * state they end in. CountingHook leaves its trace in work RAM, while SkippingHook hands over to
 * whatever function the running test stored in s_skipping_hook. A test stores that function before
 * it arms the site and calls the routine.
 */
#include "compiled/both_tiers.h"
#include "execution/coverage/execution_share.h"
#include "execution/program/hooks.h"

namespace {

constexpr uint16_t kHookCount = 0x20;  // In work RAM, so that both tiers are compared on it.
// Null until a test sets it, and SkippingHook calls it unchecked.
uint32_t (*s_skipping_hook)(CpuState* cpu, uint32_t site);

using Sites = BothTiers;

TEST_F(Sites, AHookRunsOnceWhereverASliceEndsAndWhoeverRunsItsInstruction) {
  EXPECT_EQ(CallBoth(Label("Hooked"), 1000).memory[kHookCount], g_cpu.wram[kHookCount]);
  g_cpu.wram[kHookCount] = 0;
  ASSERT_TRUE(snes_mod_hook_arm(0x008001, true));
  ASSERT_TRUE(snes_mod_hook_arm(0x808002, true));
  // Each call starts again from g_cpu, whose count is 0, so two armed sites give 2 every time, not
  // a growing total.
  for (uint64_t slice = 1; slice < 200; slice += 7)
    for (const uint32_t mirror : {0u, kMirrorBit})
      EXPECT_EQ(CallBoth(Label("Hooked") | mirror, slice).memory[kHookCount], 2) << slice;

  // Armed above through bank $80 and disarmed here through bank $00: both name one site, so the
  // count falls from 2 to 1.
  snes_mod_hook_arm(0x008002, false);
  EXPECT_EQ(CallBoth(Label("Hooked"), 1).memory[kHookCount], 1);
  EXPECT_FALSE(snes_mod_hook_arm(0x008003, true));
}

TEST_F(Sites, AHookGoesOnAtADeclaredTargetInTheBankThatIsRunning) {
  s_skipping_hook = [](CpuState*, uint32_t) { return 0x808013u; };
  snes_mod_hook_arm(0x008010, true);
  for (const uint64_t slice : {1, 1000}) EXPECT_EQ(CallBoth(Label("Skipped"), slice).cpu.A, 1);
}

TEST_F(Sites, ABrokenContractIsCorrectedAndReportedOnce) {
  s_skipping_hook = [](CpuState* cpu, uint32_t) {
    cpu->S = cpu->m = 1;
    return 0x008014u;
  };
  snes_mod_hook_arm(0x008010, true);
  testing::internal::CaptureStderr();
  // The hook runs in both tiers, yet each breach is expected in the output once.
  EXPECT_EQ(CallBoth(Label("Skipped"), 1000).cpu.A, 0x0101);
  std::string expected;
  for (const char* what :
       {"changed M, X or E", "changed S", "returned a PC that is not a declared mod_hook_target"})
    expected += std::string("[mod_hook] SkippingHook at $008010 broke its contract: ") + what +
                " (corrected; reported once)\n";
  std::string printed = testing::internal::GetCapturedStderr();
  // A text-mode stderr on Windows ends lines with CR LF.
  std::erase(printed, '\r');
  EXPECT_EQ(printed, expected);
}

// The interpreter's step runs the site where it stands, and the routine goes on after it: it is
// not resumed.
TEST_F(Sites, AnOperandIsOverriddenOnlyWhereDeclared) {
  const uint64_t resumes = g_execution_account.native_resumes;
  EXPECT_EQ(CallBoth(Label("Overridden"), 1000).cpu.A, 0x1112);
  EXPECT_FALSE(snes_mod_operand_set(Label("PatchedCallee"), 0x2222));
  EXPECT_TRUE(snes_mod_operand_set(Label("Overridden") | kMirrorBit, 0x2222));
  // The routine ends with the operand plus one: 0x2222 gives 0x2223.
  EXPECT_EQ(CallBoth(Label("Overridden"), 1000).cpu.A, 0x2223);
  EXPECT_EQ(g_execution_account.native_resumes, resumes);
}

}  // namespace

uint32_t CountingHook(CpuState* cpu, uint32_t) {
  ++cpu->wram[kHookCount];
  return 0;
}

uint32_t SkippingHook(CpuState* cpu, uint32_t site) { return s_skipping_hook(cpu, site); }
