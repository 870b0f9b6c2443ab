#include <gmock/gmock.h>

#include "compiled/both_tiers.h"
#include "execution/bridge/bridge_snapshot.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/coverage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "util/text.h"

namespace {

using Transfers = BothTiers;

TEST_F(Transfers, AwkwardControlFlowGivesTheGuestsAnswer) {
  const std::pair<const char*, uint16_t> kScenarios[] = {
      {"PulledWidths", 2},        {"CalleeWidths", 2},       {"RewrittenReturn", 1},
      {"RewrittenBeforeJump", 1}, {"RewrittenForCaller", 1}, {"ReturnPastFrames", 2},
      {"ReturnToMirror", 0x8080}, {"JumpByReturn", 2},       {"JumpTable", 2},
      {"EndlessJumps", 200},      {"DeepNesting", 5050},     {"ArgumentAfterRamCall", 1},
      {"StackInRom", 1},          {"SharedExit", 305},       {"LongRoutine", 2500},
      {"GuessedEntry", 4},        {"TwoWidths", 200},        {"RewrittenBeforeJoin", 2},
      {"SharedTail", 200},        {"PushedWidths", 202},     {"PulledInLoop", 200},
      {"PulledForReturn", 400},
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

// Compiled code takes a site that has reached a register to be one again; when it is memory, it
// must be memory all the same.
TEST_F(Transfers, AStoreThatMeetsARegisterAndMemoryByTurnsDoesBoth) {
  for (const uint64_t slice : {1, 30, 70, 110, 100'000}) {
    SCOPED_TRACE(slice);
    const Outcome outcome = CallBoth(Label("IoOrMemory"), slice);
    EXPECT_EQ(outcome.cpu.A, 0x0204) << "the last two passes through WMDATA";
    EXPECT_EQ(outcome.memory[0x2180], 0x01) << "the last pass to memory";
    EXPECT_GT(outcome.compiled_cycles, 0u);
  }
}

// HDMA that cuts into a store is timed by the store's cycles, also when it went through a pointer
// that it overwrote.
TEST_F(Transfers, HdmaCutsIntoAStoreOverItsOwnPointerAtItsCycle) {
  StartHdmaOnEveryLine();
  for (uint32_t clocks = 0; clocks < 600 && !HasFailure(); clocks += 2) {
    SCOPED_TRACE(clocks);
    MeetHdmaAfter(clocks);
    EXPECT_EQ(CallBoth(Label("OwnSlot"), 1).cpu.A, 0x40A0);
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

// The callee comes back with widths that its code does not show: neither its own code after its PLP
// nor its caller's after the call has them. The capture names both places, with the widths.
TEST_F(Transfers, ACaptureNotesWhereRoutinesWentOnWithoutCode) {
  const TempFolder folder;
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  platform::SetEnv("KORVANE_TIER2_MANIFEST", "run.json");
  tier2_capture_configure(1, -1);
  const uint32_t caller = Label("CalleeWidths"), pull = caller + 9 + 5;
  ASSERT_EQ(TestImage()[pull & 0x7FFF], 0x28);  // PLP
  Call(Tier::kCompiled, caller, 100'000);
  Tier2CoverageWriteDefaultManifest("title");
  tier2_capture_configure(0, -1);
  tier2_capture_close();
  const std::string manifest = ReadWholeFile("run.json").value_or("");
  for (const uint32_t went_on : {caller + 3, pull + 1})
    EXPECT_THAT(manifest, testing::HasSubstr(Format(R"("target_pc24":"0x%06X","entry_mx":"M1X0",)"
                                                    R"("emulation":0,"site_kind":"return_gap")",
                                                    went_on)));
  ASSERT_TRUE(platform::SetWorkingFolder(BuildPath("")));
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
