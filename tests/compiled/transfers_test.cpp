#include "compiled/both_tiers.h"
#include "execution/bridge_snapshot.h"
#include "execution/dispatch.h"
#include "support/test_machine.h"

namespace {

using Transfers = BothTiers;

TEST_F(Transfers, AwkwardControlFlowGivesTheGuestsAnswer) {
  const std::pair<const char*, uint16_t> kScenarios[] = {
      {"PulledWidths", 2},        {"CalleeWidths", 2},       {"RewrittenReturn", 1},
      {"RewrittenBeforeJump", 1}, {"RewrittenForCaller", 1}, {"ReturnPastFrames", 2},
      {"ReturnToMirror", 0x8080}, {"JumpByReturn", 2},       {"JumpTable", 2},
      {"EndlessJumps", 200},      {"DeepNesting", 5050},     {"ArgumentAfterRamCall", 1},
      {"StackInRom", 1},          {"SharedExit", 305},       {"LongRoutine", 2500},
  };
  for (const auto& [name, answer] : kScenarios) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cpu_dispatch_has_entry(&g_cpu, Label(name)));
    for (const uint64_t slice : {1, 30, 70, 110, 190, 100'000}) {
      const Outcome outcome = CallBoth(Label(name), slice);
      EXPECT_EQ(outcome.cpu.A, answer);
      EXPECT_EQ(outcome.cpu.S, 0x1FFF);
      EXPECT_GT(outcome.compiled_cycles, 0u);
    }
  }
}

TEST_F(Transfers, RoutinesAreResumedAfterEveryStop) {
  const Outcome outcome = CallBoth(Label("DeepNesting"), 200);
  EXPECT_GT(outcome.compiled_cycles, (outcome.cpu.cycles - g_cpu.cycles) / 2);
}

// Neither a tail that several routines share nor the length of a routine sends the rest of the work
// to the interpreter.
TEST_F(Transfers, ASharedExitAndALongRoutineRunCompiledToTheEnd) {
  for (const char* name : {"SharedExit", "LongRoutine"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = CallBoth(Label(name), 1'000'000, 1'000'000);
    EXPECT_GT(outcome.compiled_cycles, (outcome.cpu.cycles - g_cpu.cycles) * 9 / 10);
  }
}

TEST(Interrupts, StrikeCompiledCodeWhereTheyStrikeInterpretedCode) {
  const auto run = [](Tier tier) {
    BootMachine(TestImage());
    interp_bridge_oracle_interp_only(tier == Tier::kInterpreted);
    RunFrames(10);
    return std::tuple(WramCopy(), g_cpu.cycles, g_cpu.master);
  };
  const auto expected = run(Tier::kInterpreted);
  EXPECT_GT(WramWord(0x14), 2 * 9 * 262);  // The log's length.
  const uint64_t interpreted = interp816_domain_cycles(kDomainScpu);
  EXPECT_TRUE(run(Tier::kCompiled) == expected);
  EXPECT_LT(interp816_domain_cycles(kDomainScpu) - interpreted, interpreted * 2 / 3);
}

}  // namespace
