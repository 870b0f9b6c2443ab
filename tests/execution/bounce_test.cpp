// Into compiled code and out again, with routines written by hand in the recompiler's form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/watchdog.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/compiled.h"
#include "execution/compiled/dispatch.h"
#include "execution/compiled/parked_frames.h"
#include "execution/coverage/coverage.h"
#include "execution/guest_run.h"
#include "machine/snapshot/guest_scope.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "util/text.h"

namespace {

using namespace compiled;
using testing::HasSubstr;

// Outer counts Y down over calls of Inner, then calls Sleeps, which has no routine. Inner reads the
// beam's position, which it has to leave to the interpreter.
const std::string kProgram = std::string(kInterruptsAndHdma) + R"(
  main:   jsr outer | bra main
          .org $9000
  outer:  ldy #$0007 | again: jsr inner | dey | bne again | jsr sleeps | rts
          .org $9100
  inner:  ldx #$0123 | fill: sta $0400,x | adc $0401,x | dex | bne fill | adc $4212 | rts
          .org $9200
  sleeps: wai | rts
          .org $9300
  hangs:  bra hangs
          .org $9400
  waits:  lda #$00 | until: wai | cmp $10 | beq until | rts
)";

RecompResult Inner(CpuState* cpu) {
  static constexpr Routine kSelf{"Inner", Inner, 0x9100};
  Activation a(cpu);
  switch (const uint32_t key = EnterRoutine(cpu, kSelf)) {
    case 0:
    case Key(0x9100, kM1X0):
      if (!a.Step<0xA2, kM1X0>(0x9100, 0x0123)) return Left();
      do {
        [[fallthrough]];
        case Key(0x9103, kM1X0):
          if (!a.Step<0x9D, kM1X0>(0x9103, 0x0400)) return Left();
          [[fallthrough]];
        case Key(0x9106, kM1X0):
          if (!a.Step<0x7D, kM1X0>(0x9106, 0x0401)) return Left();
          [[fallthrough]];
        case Key(0x9109, kM1X0):
          if (!a.Step<0xCA, kM1X0>(0x9109)) return Left();
          [[fallthrough]];
        case Key(0x910A, kM1X0):
          if (!a.Step<0xD0, kM1X0>(0x910A, 0xF7)) return Left();
      } while (!cpu->z);
      [[fallthrough]];
    case Key(0x910C, kM1X0): return HandBack(cpu, 0x910C);
    case Key(0x910F, kM1X0): return Rts(cpu, 0x910F);
    default: return NoLabel(cpu, key);
  }
}

RecompResult Outer(CpuState* cpu) {
  static constexpr Routine kSelf{"Outer", Outer, 0x9000};
  Activation a(cpu);
  switch (const uint32_t key = EnterRoutine(cpu, kSelf)) {
    case 0:
    case Key(0x9000, kM1X0):
      if (!a.Step<0xA0, kM1X0>(0x9000, 0x0007)) return Left();
      do {
        [[fallthrough]];
        case Key(0x9003, kM1X0):
          if (!a.Step<0x20, kM1X0>(0x9003, 0x9100)) return Left();
          if (const RecompResult result = Inner(cpu)) return PassUp(result);
          [[fallthrough]];
        case Key(0x9006, kM1X0):
          if (!a.Step<0x88, kM1X0>(0x9006)) return Left();
          [[fallthrough]];
        case Key(0x9007, kM1X0):
          if (!a.Step<0xD0, kM1X0>(0x9007, 0xFA)) return Left();
      } while (!cpu->z);
      [[fallthrough]];
    case Key(0x9009, kM1X0):
      if (!a.Step<0x20, kM1X0>(0x9009, 0x9200)) return Left();
      if (const RecompResult result = CallInterpreted(cpu, 0x9200, 0x9009)) return PassUp(result);
      [[fallthrough]];
    case Key(0x900C, kM1X0): return Rts(cpu, 0x900C);
    default: return NoLabel(cpu, key);
  }
}

RecompResult Hangs(CpuState* cpu) {
  static constexpr Routine kSelf{"Hangs", Hangs, 0x9300};
  Activation a(cpu);
  EnterRoutine(cpu, kSelf);
  while (a.Step<0x80, kM1X0>(0x9300, 0xFE)) {
  }
  return Left();
}

// Leaves its wait for an interrupt to the interpreter.
RecompResult Waits(CpuState* cpu) {
  static constexpr Routine kSelf{"Waits", Waits, 0x9400};
  Activation a(cpu);
  EnterRoutine(cpu, kSelf);
  if (!a.Step<0xA9, kM1X0>(0x9400, 0x00)) return Left();
  return HandBack(cpu, 0x9402);
}

void BootCompiled(const TestCartridge& cart = TestCartridge(kProgram)) {
  static constexpr DispatchEntry kEntries[] = {{0x9000, {nullptr, nullptr, Outer}},
                                               {0x9100, {nullptr, nullptr, Inner}},
                                               {0x9300, {nullptr, nullptr, Hangs}},
                                               {0x9400, {nullptr, nullptr, Waits}}};
  static std::vector<AotResumeEntry> labels;
  labels.clear();
  for (const uint32_t pc : {0x9000, 0x9003, 0x9006, 0x9007, 0x9009, 0x900C})
    labels.push_back({pc, kM1X0, Outer});
  for (const uint32_t pc : {0x9100, 0x9103, 0x9106, 0x9109, 0x910A, 0x910C, 0x910F})
    labels.push_back({pc, kM1X0, Inner});
  BootMachine(cart);
  cpu_select_program(kEntries, std::size(kEntries), nullptr, 0);
  cpu_select_program_resumes(labels.data(), static_cast<uint32_t>(labels.size()));
}

// As a JSR from $00:8000 would leave it.
void PrepareCall() {
  g_cpu.e = g_cpu.x = 0;
  g_cpu.S = 0x1F0;
  g_ram[0x1F1] = 0x02;
  g_ram[0x1F2] = 0x80;
}

// With no HDMA to stop for, compiled code leaves the beam whole lines behind.
TEST(Outrunning, EndsInTimeForAnIrqOnAnyLine) {
  const std::string routines = kProgram.substr(kProgram.find("  main:"));
  const std::string handlers = kProgram.substr(0, kProgram.find("lda #$00 | sta $4300"));
  for (const auto& [line, dot, enables] : {std::tuple(0, 0, 0xA0),
                                           {1, 130, 0xB0},
                                           {100, 134, 0xB0},
                                           {225, 0, 0xA0},
                                           {240, 339, 0xB0},
                                           {241, 0, 0xA0},
                                           {261, 300, 0xB0}}) {
    const TestCartridge cart(
        handlers +
        Format("ldx #$%04X | stx $4209 | ldx #$%04X | stx $4207 | lda #$%02X | sta $4200 | cli\n",
               line, dot, enables) +
        routines);
    BootMachine(cart);
    const std::string interpreted = RunAndDescribe(8);
    ASSERT_GE(g_ram[0x11], 7) << "IRQs on line " << line;
    BootCompiled(cart);
    EXPECT_EQ(RunAndDescribe(8), interpreted) << "line " << line;
  }
}

struct Setting {
  const char *name, *value;
};

class BothTiers : public testing::TestWithParam<Setting> {};

TEST_P(BothTiers, KeepTheSameTimeUnderHdmaAndInterrupts) {
  constexpr int kFrames = 30;
  platform::SetEnv(GetParam().name, GetParam().value);
  BootMachine(TestCartridge(kProgram));
  const std::string interpreted = RunAndDescribe(kFrames);
  ASSERT_GE(g_ram[0x10], kFrames - 1) << "NMIs";
  ASSERT_GE(g_ram[0x11], kFrames - 1) << "IRQs";

  BootCompiled();
  const ExecutionShare before = Share();
  EXPECT_EQ(RunAndDescribe(kFrames), interpreted);
  if (std::string_view(GetParam().name) == "KORVANE_AOT_RESUME") {
    EXPECT_EQ(Share().native_resumes, 0u);
  } else {
    EXPECT_GT(Share().native_cycles - before.native_cycles,
              50 * (Share().interp_cycles - before.interp_cycles));
  }
}

INSTANTIATE_TEST_SUITE_P(Bounce, BothTiers,
                         testing::Values(Setting{"KORVANE_TIMING_HORIZON", "1"},
                                         Setting{"KORVANE_TIMING_HORIZON", "0"},
                                         Setting{"KORVANE_TIMING_HORIZON", "verify"},
                                         Setting{"KORVANE_APU_MASTER_CLOCK", "0"},
                                         Setting{"KORVANE_AOT_RESUME", "0"}));

// One instruction a slice, as the frame driver steps while a late NMI may come: JSR inner from work
// RAM, then Inner's loop.
std::string StepOneInstructionAtATime(int slices, std::vector<uint32_t>* parked_at = nullptr) {
  PrepareCall();
  const uint8_t kCall[] = {0x20, 0x00, 0x91};
  std::ranges::copy(kCall, g_ram + 0x300);
  uint32_t pc24 = 0x300;
  std::string trail;
  for (int slice = 0; slice < slices; ++slice) {
    interp_bridge_set_master_deadline(g_cpu.master + 1);
    static_cast<void>(interp_bridge_run_until_quiescent(&g_cpu, pc24));
    pc24 = interp_bridge_lle_resume_pc();
    trail += Format("%06X A=%04X X=%04X S=%04X master=%u\n", pc24, g_cpu.A, g_cpu.X, g_cpu.S,
                    static_cast<unsigned>(g_cpu.master));
    if (parked_at)
      parked_at->push_back(g_parked_frames.count == 1 && g_parked_frames.frames[0].s == 0x1EE
                               ? g_parked_frames.frames[0].pc24
                               : 0);
  }
  return trail;
}

TEST(Bounce, OneInstructionSlicesGoOnInTheFrameTheyResumed) {
  BootMachine(TestCartridge(kProgram));
  const std::string interpreted = StepOneInstructionAtATime(12);

  BootCompiled();
  std::vector<uint32_t> parked_at;
  const uint64_t resumes = Share().native_resumes;
  EXPECT_EQ(StepOneInstructionAtATime(12, &parked_at), interpreted);
  // The call yields before Inner's first instruction; every slice after it runs one in Inner.
  EXPECT_EQ(Share().native_resumes - resumes, 11u);
  const std::vector<uint32_t> expected = {0x9100, 0x9103, 0x9106, 0x9109, 0x910A, 0x9103,
                                          0x9106, 0x9109, 0x910A, 0x9103, 0x9106, 0x9109};
  EXPECT_EQ(parked_at, expected);

  // A frame whose stack has moved is no longer the one that was parked, and one whose routine has
  // been withdrawn is not resumed: the instruction is interpreted either way.
  for (const bool withdrawn : {false, true}) {
    SCOPED_TRACE(withdrawn ? "withdrawn" : "stack moved");
    BootCompiled();
    static_cast<void>(StepOneInstructionAtATime(3));
    ASSERT_EQ(g_parked_frames.count, 1);
    static const AotResumeEntry kOuterOnly[] = {{0x9006, kM1X0, Outer}};
    if (withdrawn)
      cpu_select_program_resumes(kOuterOnly, 1);
    else
      g_cpu.S += 2;
    const uint64_t before = Share().native_resumes;
    interp_bridge_set_master_deadline(g_cpu.master + 1);
    static_cast<void>(interp_bridge_run_until_quiescent(&g_cpu, interp_bridge_lle_resume_pc()));
    EXPECT_EQ(Share().native_resumes, before);
    EXPECT_EQ(g_parked_frames.count, 0);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x9109u);
  }
}

// Where no frame is parked, a slice of one instruction at a routine's label goes into the routine
// there, and the slices run as the interpreter's: Inner's loop, from its label at $9103, with
// nothing to return to.
TEST(Bounce, OneInstructionSlicesAtALabelRunAsTheInterpretersDo) {
  const auto step = [] {
    PrepareCall();
    g_cpu.X = 3;
    uint32_t pc24 = 0x9103;
    std::string trail;
    for (int slice = 0; slice < 10; ++slice) {
      interp_bridge_set_master_deadline(g_cpu.master + 1);
      static_cast<void>(interp_bridge_run_until_quiescent(&g_cpu, pc24));
      pc24 = interp_bridge_lle_resume_pc();
      trail += Format("%06X A=%04X X=%04X master=%u\n", pc24, g_cpu.A, g_cpu.X,
                      static_cast<unsigned>(g_cpu.master));
    }
    return trail;
  };
  BootMachine(TestCartridge(kProgram));
  const std::string interpreted = step();

  BootCompiled();
  const ExecutionShare before = Share();
  EXPECT_EQ(step(), interpreted);
  EXPECT_GT(Share().native_cycles, before.native_cycles);
  g_parked_frames = {};
}

// The step passes a parked frame by only where asking for it would neither take nor drop it: inside
// the wait that it handed over, or before it knows where it goes on.
TEST(Bounce, ParkedFrameIsAskedForWhereverItCouldBeTaken) {
  BootCompiled();
  struct Case {
    const char* what;
    uint32_t parked_pc24;
    uint8_t wait_length;
    uint16_t s;
    uint32_t pc24;
    uint32_t handed_back;
    bool due;
  };
  const Case kCases[] = {
      {"in the wait it handed over", 0x9103, 4, 0x1EE, 0x9105, kNoAddress, false},
      {"past the wait", 0x9103, 4, 0x1EE, 0x9107, kNoAddress, true},
      {"handed back in the wait", 0x9103, 4, 0x1EE, 0x9105, 0x9105, true},
      {"at its label", 0x9103, 0, 0x1EE, 0x9103, kNoAddress, true},
      {"before its callee returned", 0, 0, 0x1EE, 0x9103, kNoAddress, false},
      {"returned from", 0x9103, 4, 0x1F0, 0x9105, kNoAddress, true},
      {"deeper than it", 0x9103, 0, 0x1EC, 0x9103, kNoAddress, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    g_parked_frames.frames[0] = {.pc24 = c.parked_pc24,
                                 .s = 0x1EE,
                                 .wait_length = c.wait_length,
                                 .entry_s = 0x1F0,
                                 .hrv = 2,
                                 .routine = Inner};
    g_parked_frames.count = 1;
    g_parked_frames.handed_back = c.handed_back;
    g_cpu.S = c.s;
    EXPECT_EQ(aot_resume_due(c.s) && aot_resume_may_take(c.s, c.pc24), c.due);
    if (c.due) continue;
    EXPECT_EQ(aot_resume_take(&g_cpu, c.pc24), nullptr);
    EXPECT_EQ(g_parked_frames.count, 1);
    EXPECT_EQ(g_parked_frames.handed_back, c.handed_back);
  }
  g_parked_frames = {};
}

// A frame that hands back an instruction that goes on after itself, or a return, waits at it, and
// the step does not ask for it there; a return leaves the frame, which the next step drops. A
// branch is stepped over when the guest gets to it.
TEST(Bounce, FrameWaitsAtAHandedBackReturnAndIsDroppedAfterIt) {
  BootCompiled();
  g_cpu.e = g_cpu.x = 0;
  struct Case {
    const char* what;
    uint32_t pc24;
    bool waits;
  };
  const Case kCases[] = {
      {"a read of the beam", 0x910C, true},
      {"a return", 0x910F, true},
      {"a branch", 0x910A, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    g_parked_frames.frames[0] = {
        .pc24 = c.pc24, .s = 0x1EE, .entry_s = 0x1F0, .hrv = 2, .routine = Inner};
    g_parked_frames.count = 1;
    g_parked_frames.handed_back = c.pc24;
    g_cpu.S = 0x1EE;
    aot_resume_after_hand_back(&g_cpu, c.pc24);
    EXPECT_EQ(g_parked_frames.frames[0].wait_length, c.waits ? 1 : 0);
    EXPECT_EQ(g_parked_frames.handed_back, c.waits ? kNoAddress : c.pc24);
    EXPECT_EQ(aot_resume_may_take(0x1EE, c.pc24), !c.waits);
  }
  // Past its return, the frame is gone.
  g_parked_frames.handed_back = kNoAddress;
  g_cpu.S = 0x1F0;
  ASSERT_TRUE(aot_resume_due(0x1F0) && aot_resume_may_take(0x1F0, 0x9006));
  EXPECT_EQ(aot_resume_take(&g_cpu, 0x9006), nullptr);
  EXPECT_EQ(g_parked_frames.count, 0);
  g_parked_frames = {};
}

// A frame that goes on where its callee returned is taken only where its routine has a label under
// the live widths. A label found so is known from then on, but not once other labels are in force.
TEST(Bounce, ReturnedToFrameIsTakenOnlyAtALabelOfItsRoutine) {
  BootCompiled();
  const auto taken = [](uint32_t pc24, RecompRoutine routine, uint8_t m) {
    g_parked_frames = {};
    g_parked_frames.frames[0] = {
        .pc24 = pc24, .s = 0x1EE, .entry_s = 0x1F0, .hrv = 2, .routine = routine};
    g_parked_frames.count = 1;
    g_cpu.S = 0x1EE;
    g_cpu.e = g_cpu.x = 0;
    g_cpu.m = m;
    const bool found = aot_resume_take(&g_cpu, pc24) != nullptr;
    EXPECT_EQ(g_parked_frames.count, 0);  // Taken or dropped.
    return found;
  };
  for (const char* round : {"looked up", "known"}) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(taken(0x9006, Outer, 1));
    EXPECT_TRUE(taken(0x809006, Outer, 1));  // The mirror.
    EXPECT_FALSE(taken(0x9006, Outer, 0));   // Other widths.
    EXPECT_FALSE(taken(0x9006, Inner, 1));   // Another routine.
    EXPECT_FALSE(taken(0x9008, Outer, 1));   // No label.
  }
  static const AotResumeEntry kInnerOnly[] = {{0x9103, kM1X0, Inner}};
  cpu_select_program_resumes(kInnerOnly, 1);
  EXPECT_FALSE(taken(0x9006, Outer, 1));
  g_parked_frames = {};
}

// A label that the run has entered is found again without a lookup, under the same widths and in
// native mode only, until other labels are put in force.
TEST(Bounce, LabelsEnteredAreFoundAgainUntilOthersAreInForce) {
  BootCompiled();
  g_cpu.e = g_cpu.x = 0;
  g_cpu.m = 1;
  for (const char* round : {"looked up", "found before"}) {
    SCOPED_TRACE(round);
    EXPECT_EQ(aot_label_at(&g_cpu, 0x9103), Inner);
    g_cpu.m = 0;
    EXPECT_EQ(aot_label_at(&g_cpu, 0x9103), nullptr);
    g_cpu.m = g_cpu.e = 1;
    EXPECT_EQ(aot_label_at(&g_cpu, 0x9103), nullptr);
    g_cpu.e = 0;
  }
  static const AotResumeEntry kOuterOnly[] = {{0x9006, kM1X0, Outer}};
  cpu_select_program_resumes(kOuterOnly, 1);
  EXPECT_EQ(aot_label_at(&g_cpu, 0x9103), nullptr);
  EXPECT_EQ(aot_label_at(&g_cpu, 0x9006), Outer);
}

TEST(Bounce, PcHookSeesEachInstructionOnceInEitherTier) {
  static std::vector<uint32_t> seen;
  static int from_compiled_code;
  g_interp_bridge_pc_hook = [](uint32_t pc24, bool, bool) {
    seen.push_back(pc24);
    from_compiled_code += g_interp_bridge_pc_hook_aot;
  };
  BootMachine(TestCartridge(kProgram));
  RunFrames(2);
  const std::vector<uint32_t> interpreted = std::exchange(seen, {});
  BootCompiled();
  RunFrames(2);
  EXPECT_TRUE(seen == interpreted);
  EXPECT_GT(from_compiled_code, 1000);
}

TEST(Bounce, OracleControlsChooseTheRoutinesThatAreEntered) {
  static std::vector<uint32_t> entered;
  const auto run = [](OracleRunMode mode) {
    BootCompiled();
    PrepareCall();
    entered.clear();
    const uint32_t result = interp_bridge_oracle_run_call(&g_cpu, 0x9000, 2, mode, 1'000'000);
    return Format("%u: A=%04X S=%04X cycles=%u master=%u", result, g_cpu.A, g_cpu.S,
                  static_cast<unsigned>(g_cpu.cycles), static_cast<unsigned>(g_cpu.master));
  };
  interp_bridge_oracle_on_entry([](uint32_t key) { entered.push_back(key); });
  const std::string interpreted = run(OracleRunMode::kInterpreted);
  EXPECT_THAT(interpreted, testing::StartsWith("1: "));
  EXPECT_TRUE(entered.empty());

  // No run lies below the routine, so what it hands back is interpreted in nested runs.
  EXPECT_EQ(run(OracleRunMode::kCompiled), interpreted);

  constexpr uint32_t kInnerKey = 0x9100 << 3 | kM1X0;
  EXPECT_EQ(run(OracleRunMode::kMixed), interpreted);
  EXPECT_EQ(entered, std::vector<uint32_t>(7, kInnerKey));
  interp_bridge_oracle_exclude(kInnerKey);
  run(OracleRunMode::kMixed);
  EXPECT_TRUE(entered.empty());
}

// Pusher pushes the bank of a landing in work RAM and calls Narrow by JSR, whose RTL takes that
// byte for its bank and so goes on there, at the address after the call. Compiled, Narrow hands its
// beam read back, and the interpreter runs the RTL with it.
const std::string kPushedBank = std::string(kInterruptsAndHdma) + R"(
  main:   bra main
          .org $9500
  pusher: lda #$7E | pha | jsr narrow | inc $30 | rts
          .org $9600
  narrow: lda $4212 | rtl
)";
constexpr uint16_t kAfterTheCall = 0x9506;

RecompResult Narrow(CpuState* cpu) {
  static constexpr Routine kSelf{"Narrow", Narrow, 0x9600};
  EnterRoutine(cpu, kSelf);
  return HandBack(cpu, 0x9600);
}

RecompResult Pusher(CpuState* cpu) {
  static constexpr Routine kSelf{"Pusher", Pusher, 0x9500};
  Activation a(cpu);
  EnterRoutine(cpu, kSelf);
  if (!a.Step<0xA9, kM1X0>(0x9500, 0x7E)) return Left();
  if (!a.Step<0x48, kM1X0>(0x9502)) return Left();
  if (!a.Step<0x20, kM1X0>(0x9503, 0x9600)) return Left();
  if (const RecompResult result = Narrow(cpu)) return PassUp(result);
  if (!a.Step<0xE6, kM1X0>(0x9506, 0x30)) return Left();
  return Rts(cpu, 0x9508);
}

// Once the interpreter has run a return out of a handed-back frame that pulled more than the call
// pushed, and went elsewhere than after the call, the guest goes on where it went, not in the
// caller.
TEST(Bounce, HandedBackReturnToAnotherBankIsNotTakenForTheCallers) {
  const auto run = [](OracleRunMode mode) {
    static constexpr DispatchEntry kEntries[] = {{0x9500, {nullptr, nullptr, Pusher}},
                                                 {0x9600, {nullptr, nullptr, Narrow}}};
    BootMachine(TestCartridge(kPushedBank));
    cpu_select_program(kEntries, std::size(kEntries), nullptr, 0);
    PrepareCall();
    constexpr uint8_t kLanding[] = {0xE6, 0x32, 0x60};  // inc $32 | rts
    std::copy(std::begin(kLanding), std::end(kLanding), g_ram + kAfterTheCall);
    g_ram[0x30] = g_ram[0x32] = 0;
    const uint32_t result = interp_bridge_oracle_run_call(&g_cpu, 0x9500, 2, mode, 1'000'000);
    return Format("%u: after the call %u, landed %u, PB=%02X S=%04X", result, g_ram[0x30],
                  g_ram[0x32], g_cpu.PB, g_cpu.S);
  };
  const std::string interpreted = run(OracleRunMode::kInterpreted);
  EXPECT_EQ(interpreted, "1: after the call 0, landed 1, PB=7E S=01F2");
  EXPECT_EQ(run(OracleRunMode::kCompiled), interpreted);
}

// A lone call has no beam to bring the interrupt, so the wait goes on until the trial's deadline;
// the compiled side then did not return, as the interpreter's own run would not either.
TEST(Bounce, ATrialsDeadlineEndsWhatCompiledCodeHandedOver) {
  BootCompiled();
  PrepareCall();
  g_ram[0x10] = 0;
  const uint64_t start = g_cpu.master;
  EXPECT_EQ(interp_bridge_oracle_run_call(&g_cpu, 0x9400, 2, OracleRunMode::kCompiled, 100'000),
            0u);
  EXPECT_GE(g_cpu.master, start + 100'000);
  EXPECT_LT(g_cpu.master, start + 101'000);
}

TEST(Bounce, GuestScopeBudgetEndsCompiledCode) {
  BootCompiled();
  RunFrames(1);
  const auto hang = [](void*) {
    PrepareCall();
    return interp_bridge_oracle_run_call(&g_cpu, 0x9300, 2, OracleRunMode::kCompiled, 0) != 0;
  };
  EXPECT_FALSE(RtlGuestScopeRun(hang, nullptr, 1000));
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST(Watchdog, EndsAHungFrameAndLeavesTheBridgeUsable) {
  BootCompiled();
  const std::string undisturbed = RunAndDescribe(4);

  BootCompiled();
  RunFrames(1);
  static bool hook_ran;
  g_watchdog_pre_jump_hook = [] { hook_ran = true; };
  const auto run_frame = std::exchange(TestGame().run_frame, [] {
    g_frame_start_clock -= 6'000'000'000;
    // JSR hangs, in a nested run, which no deadline ends.
    const uint8_t kCall[] = {0x20, 0x00, 0x93};
    std::ranges::copy(kCall, g_ram + 0x300);
    interp_bridge_set_master_deadline(g_cpu.master + 1'000'000'000);
    interp_bridge_run_ex2(&g_cpu, {.pc24 = 0x300, .exit_s = g_cpu.S});
    ADD_FAILURE() << "the run returned";
    return 0;
  });
  testing::internal::CaptureStderr();
  RunFrames(1);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, HasSubstr("=== WATCHDOG: Frame 1 exceeded"));
  EXPECT_THAT(report, testing::AllOf(HasSubstr("[0] Hangs"), HasSubstr("[1] interp@$000300")));
  EXPECT_TRUE(hook_ran);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_FALSE(g_interp_apu_driving);
  BridgeRollbackState bridge;
  interp_bridge_rb_state_save(&bridge);
  EXPECT_EQ(bridge.master_deadline, 0u);

  TestGame().run_frame = run_frame;
  BootCompiled();
  EXPECT_EQ(RunAndDescribe(4), undisturbed);
}

// The host's counter goes on while the process sleeps; the watchdog's clock, which times only what
// the process does, does not.
TEST(Watchdog, TimesWhatTheProcessDoesWhereTheHostCounterTimesTheWallClock) {
  const uint64_t host = korvane_host_now_ns(), process = watchdog_clock_ns();
  platform::SleepNanoseconds(50'000'000);
  EXPECT_GE(korvane_host_now_ns() - host, 50'000'000u);
  EXPECT_LT(watchdog_clock_ns() - process, 25'000'000u);
}

TEST(Coverage, ListsTheCallsThatFoundNoRoutine) {
  const TempFolder folder;
  // The environment is not UTF-8 on every platform.
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  platform::SetEnv("KORVANE_TIER2_MANIFEST", "run.json");
  platform::SetEnv("KORVANE_TIER2", "YES");
  BootCompiled();
  RunFrames(6);
  Tier2CoverageWriteDefaultManifest("A \"title\"");
  tier2_capture_configure(1, 0);
  tier2_capture_close();

  const std::string manifest = ReadWholeFile("run.json").value_or("");
  EXPECT_THAT(manifest, HasSubstr(R"("site_pc24":"0x009009","target_pc24":"0x009200",)"
                                  R"("entry_mx":"M1X0","emulation":0,"site_kind":"call_gap",)"
                                  R"("fallback_reason":"missing_entry")"));
  // The call, and the two handlers, which have no routines either.
  EXPECT_THAT(manifest, HasSubstr(R"("distinct_sites":3,)"));
  EXPECT_THAT(manifest, HasSubstr(R"("processor":"snes_cpu","target_pc24":"0x00910C")"));
  EXPECT_THAT(manifest, testing::EndsWith("\"checkpoint_complete\":true}\n"));
  const std::string journal = ReadWholeFile("run.jsonl").value_or("");
  EXPECT_EQ(std::ranges::count(journal, '\n'), 4)
      << "the call once as new, once for its outcome; each handler once";
  EXPECT_FALSE(tier2_capture_enabled()) << "the command line holds over the environment";
  ASSERT_TRUE(platform::SetWorkingFolder(BuildPath("")));
}

// This cartridge has no routines at all, so its handler has none under the widths that the
// interrupt finds.
TEST(Coverage, NamesAHandlerEnteredUnderWidthsWithoutARoutine) {
  const TempFolder folder;
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  platform::SetEnv("KORVANE_TIER2_MANIFEST", "run.json");
  tier2_capture_configure(1, -1);
  const TestCartridge cart(R"(
    reset: clc | xce | sep #$20 | rep #$10 | lda #$80 | sta $4200
    idle:  wai | bra idle
    nmi:   inc $10 | rti
  )");
  BootMachine(cart);
  RunFrames(3);
  Tier2CoverageWriteDefaultManifest("title");
  tier2_capture_configure(0, -1);
  tier2_capture_close();
  EXPECT_THAT(ReadWholeFile("run.json").value_or(""),
              HasSubstr(Format(R"("site_pc24":"0x%06X","target_pc24":"0x%06X","entry_mx":"M1X0",)"
                               R"("emulation":0,"site_kind":"interrupt_gap")",
                               cart.label("nmi"), cart.label("nmi"))));
  ASSERT_TRUE(platform::SetWorkingFolder(BuildPath("")));
}

TEST(Coverage, NotesChangingRamCodeAndKeepsTheOldManifestOnFailure) {
  const TempFolder folder;
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  platform::SetEnv("KORVANE_TIER2_MANIFEST", "run.json");
  tier2_capture_configure(1, -1);
  BootMachine(TestCartridge(R"(
    reset: clc | xce | lda #$6B | sta $2000 | sta $7E2000
           jsl $7E2000 | sta $7E2001 | jsl $7E2000 | stp
  )"));
  RunFrames(1);
  Tier2CoverageWriteDefaultManifest("title");
  const std::string manifest = ReadWholeFile("run.json").value_or("");
  EXPECT_THAT(manifest, HasSubstr(R"("nondeterministic":true,"bytes":"6B0000)"));

  platform::g_file_step_hook = [](platform::FileStep step) {
    return step != platform::FileStep::kClose;
  };
  Tier2CoverageWriteDefaultManifest("title");
  platform::g_file_step_hook = nullptr;
  EXPECT_EQ(ReadWholeFile("run.json"), manifest);
  tier2_capture_configure(0, -1);
  tier2_capture_close();
  ASSERT_TRUE(platform::SetWorkingFolder(BuildPath("")));
}

}  // namespace
