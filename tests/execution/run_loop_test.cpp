// The run loop on the interpreter alone: what instructions cost, what ends a run, and the waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "execution/bridge/bridge_snapshot.h"
#include "execution/bridge/refresh.h"
#include "execution/coverage/trace.h"
#include "execution/guest_run.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/bus.h"
#include "platform/process.h"

namespace {

using testing::HasSubstr;

// Short 65816 programs are assembled into a test cartridge, run by the interpreter, and judged by
// clocks spent, the address and reason of the stop, and what is left in work RAM. Boot sets up the
// machine in native mode; Slice then runs until something ends the run, while Call runs a
// subroutine to its own return. Later tests drive the refresh charge, the rollback state and the
// edge recorder directly. The state lives in globals such as g_cpu, g_snes and g_ram, so a test
// boots or clears what it relies on first.
TestCartridge Boot(const std::string& source, TestBoard board = {}) {
  TestCartridge cart(source, board);
  BootMachine(cart);
  g_cpu.e = 0;
  return cart;
}

// The limit counts from the present clock: at master 500, 1000 clocks give a deadline of 1500.
// Zero is handed on as 0, not as the present clock, and such a run is left to end for another
// reason.
uint32_t Slice(uint32_t pc24, uint64_t clocks = 0) {
  interp_bridge_set_master_deadline(clocks ? g_cpu.master + clocks : 0);
  return interp_bridge_run_until_quiescent(&g_cpu, pc24);
}

// The stack pointer at entry marks the run's own return. Entered at $01F0, an inner JSR and RTS
// only come back to $01F0, while the final RTS leaves $01F2 and ends the run.
uint32_t Call(uint32_t pc24, uint32_t* return_pc = nullptr) {
  return interp_bridge_run_ex2(&g_cpu, {.pc24 = pc24, .exit_s = g_cpu.S, .return_pc = return_pc});
}

ResumeSite LastStop() { return g_resume_ring.Latest(1).site; }

TEST(RunLoop, EachCycleCostsWhatItsRegionDoes) {
  const struct {
    const char* code;
    uint32_t bank;
    // A cycle costs 8 clocks in slow memory, 6 in fast memory or inside the CPU, and 12 at the
    // joypad ports. So LDA $4016 from bank $00 is three fetches of 8 and a read of 12, 36 in all.
    uint64_t clocks;
  } kCases[] = {
      {"nop", 0x00, 8 + 6},
      {"nop", 0x80, 6 + 6},
      {"lda $10", 0x80, 2 * 6 + 8},
      {"lda $4016", 0x00, 3 * 8 + 12},
      {"lda $808000", 0x00, 4 * 8 + 6},
      {"ldx $41FF", 0x80, 3 * 6 + 12 + 6},
      {"phx", 0x80, 6 + 6 + 2 * 8},
  };
  for (const auto& test : kCases) {
    Boot(std::string("reset: ") + test.code);
    bus_set_memsel(true);
    // Index registers are 16 bits wide, so LDX $41FF reads one byte at 12 clocks and the next, at
    // $4200, at 6, and PHX pushes two bytes.
    g_cpu.x = 0;
    const uint64_t start = g_cpu.master;
    // Whatever the instruction costs, it passes a deadline one clock ahead, so exactly one is run
    // and measured.
    Slice(test.bank << 16 | 0x8000, 1);
    EXPECT_EQ(g_cpu.master - start, test.clocks) << test.code;
  }
}

// The four-byte LDA starts at $9FFE, so its last two operand bytes lie beyond $9FFF. The JSR then
// leads into code that exists only in work RAM.
TEST(RunLoop, FetchesAcrossPagesAndFromWorkRam) {
  const TestCartridge cart = Boot(R"(
    .org $9FFE | reset: lda $000020 | jsr $0300 | wai
  )");
  g_ram[0x20] = 0x41;
  // These bytes are ADC #$01 and RTS; with carry clear they turn the $41 just loaded into $42.
  const uint8_t kIncrementAndReturn[] = {0x69, 0x01, 0x60};
  std::ranges::copy(kIncrementAndReturn, g_ram + 0x300);
  Slice(cart.label("reset"));
  EXPECT_TRUE(interp_bridge_lle_took_wai());
  // Asking clears the answer, so a second question about the same WAI gets false.
  EXPECT_FALSE(interp_bridge_lle_took_wai());
  EXPECT_EQ(g_cpu.A, 0x42);
}

TEST(RunLoop, AChangeOfTheIrqMaskTellsOneInstructionLate) {
  const TestCartridge cart = Boot(R"(
    reset:  nop | cli | nop | opened: nop
    closes: sei | closed: nop
    handler: nop | rti
  )");
  // The interrupt is already waiting before CLI. The NOP after CLI still runs, and the stop comes
  // at the instruction behind it.
  g_snes->irq_flag = 1;
  Slice(cart.label("reset"));
  EXPECT_EQ(interp_bridge_lle_resume_pc(), cart.label("opened"));
  // The first instruction of a run is never refused.
  Slice(cart.label("closes"));
  // SEI has closed the mask by now, but the interrupt is still judged by the mask as it was
  // before, so the run stops right behind it.
  EXPECT_EQ(interp_bridge_lle_resume_pc(), cart.label("closed"));
  EXPECT_EQ(LastStop(), ResumeSite::kIrqPending);

  // RTI opens it at once.
  g_cpu.S = 0x1F0;
  // RTI in native mode pulls the status, the address low byte first, and then the bank. Status $30
  // has the IRQ mask clear, and the address is $00:9000, where the run stops before executing
  // anything.
  const uint8_t kFrame[] = {0x30, 0x00, 0x90, 0x00};
  std::ranges::copy(kFrame, g_ram + 0x1F1);
  Slice(cart.label("handler"));
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x9000u);
}

TEST(RunLoop, NestedRunPassesWaiAndEndsAtItsOwnReturn) {
  const TestCartridge cart = Boot("reset: wai | jsr inner | rts | inner: inc $10 | rts");
  g_cpu.S = 0x1F0;
  // RTS adds one to the address that it pulls, so $9233 on the stack becomes $9234.
  g_ram[0x1F1] = 0x33;
  g_ram[0x1F2] = 0x92;
  uint32_t returned_to = 0;
  EXPECT_EQ(Call(cart.label("reset"), &returned_to), kRunEnded);
  EXPECT_EQ(returned_to, 0x9234u);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
}

TEST(RunLoop, StpIsNeverPassed) {
  const TestCartridge cart = Boot("reset: stp | inc $10");
  for (int slice = 0; slice < 2; ++slice) {
    // The second slice goes on from where the first stopped. Had that address been past the STP,
    // INC would run and $10 would no longer be 0.
    Slice(slice ? interp_bridge_lle_resume_pc() : cart.label("reset"), 1000);
    EXPECT_TRUE(interp_bridge_lle_took_stp());
  }
  EXPECT_EQ(g_ram[0x10], 0);
}

// The first loop changes registers on its way but stores nothing and comes round to the same
// state, so it counts as quiescent. The loop at writes stores on each pass, so only a deadline or
// the step cap ends it.
TEST(RunLoop, SpinsEndAsQuiescentOrAtTheCapAndProgressAtNeither) {
  platform::SetEnv("KORVANE_INTERP_STEP_CAP", "5");
  const TestCartridge cart = Boot(R"(
    reset:  ldx #$03 | delay: dex | bne delay | lda $7E4000 | beq reset
    polls:  cmp $0010 | bra polls
    writes: sta $10 | bra writes
  )");
  EXPECT_EQ(Slice(cart.label("reset")), kRunEnded);
  EXPECT_EQ(LastStop(), ResumeSite::kQuiescent);
  EXPECT_EQ(Slice(cart.label("writes"), 200'000), kRunEnded);
  EXPECT_EQ(LastStop(), ResumeSite::kDeadline);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Slice(cart.label("polls")), kRunBailed);
  // The slice above set the deadline to 0, which leaves the cap to end this call. The 5 asked for
  // is below the lowest cap, so 1000 instructions are run.
  const uint64_t before = Share().interp_insns;
  EXPECT_EQ(Call(cart.label("writes")), kRunBailed);
  EXPECT_EQ(Share().interp_insns - before, 1000u) << "the lowest cap";
  const std::string report = testing::internal::GetCapturedStderr();
  // The code before polls takes 2 + 1 + 2 + 4 + 2 = 11 bytes, which puts CMP at $800B and, three
  // bytes on, BRA at $800E.
  EXPECT_THAT(report, HasSubstr("[interp_cap] head: $00800B/CD $00800E/80 $00800B/CD"));
  // A pass is two instructions, so 1000 of them take the branch 500 times.
  EXPECT_THAT(report, HasSubstr("$00800E>$00800B(branch x500)"));
}

TEST(RunLoop, HooksRunInOrderUntilOneRedirects) {
  // Static, because a lambda that is to become a plain function pointer can capture nothing.
  static std::vector<int> calls;
  const TestCartridge cart = Boot("reset: inc $10 | wai | .org $9000 | sta $11 | wai");
  const PreOpcodeHandler changes = [](CpuState* cpu, uint32_t) {
    calls.push_back(1);
    cpu->A = 7;
  };
  const PreOpcodeHandler redirects = [](CpuState*, uint32_t) {
    calls.push_back(2);
    interp_bridge_pre_opcode_redirect(0x9000);
  };
  const PreOpcodeHandler comes_late = [](CpuState*, uint32_t) { calls.push_back(3); };
  // The second adding of the same handler succeeds but does not make it run twice. The hooks are
  // set in bank $80, yet they act on code run in bank $00 and can be removed by that address.
  for (const PreOpcodeHandler handler : {changes, changes, redirects, comes_late})
    ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, handler));
  Slice(0x8000);
  // The redirect came before INC, so $10 is still 0, and the STA at $9000 stored the 7 that the
  // first handler had put in A. The third handler was not reached.
  EXPECT_EQ(WramWord(0x10), 0x0700);

  EXPECT_TRUE(interp_bridge_remove_pre_opcode_hook(0x8000, redirects));
  Slice(0x8000);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_THAT(calls, testing::ElementsAre(1, 2, 1, 3));
}

TEST(RunLoop, YieldPointRunStopsAtItsFlagAndAtPollsWithoutEffect) {
  const TestCartridge cart = Boot(R"(
    reset: inc $20 | point: lda $0020 | cmp #$03 | bne reset
    poll:  lda $30 | beq poll
    pad:   lda $4218 | bne done | lda $4219 | beq pad | done: stp
  )");
  const struct {
    const char *start, *end;
    ResumeSite site;
  } kCases[] = {{"reset", "point", ResumeSite::kYieldFlag},
                {"poll", "poll", ResumeSite::kStablePoll},
                {"pad", "pad", ResumeSite::kJoypadWait}};
  for (const auto& test : kCases) {
    // The yield point takes effect when the run reaches that address while $20 holds 3, and the
    // mirror bit in the address makes no difference. In the last two cases $20 is already 3, but
    // their loops do not pass the point, so the poll itself ends the run.
    interp_bridge_run_ex2(&g_cpu, {.kind = RunKind::kYieldPoint,
                                   .pc24 = cart.label(test.start),
                                   .yield_point = {cart.label("point") | kMirrorBit, 0x20, 3}});
    EXPECT_EQ(interp_bridge_lle_resume_pc(), cart.label(test.end));
    EXPECT_EQ(LastStop(), test.site);
  }
  // The first loop needed three passes, and the other two cases left the count alone.
  EXPECT_EQ(g_ram[0x20], 3);
}

TEST(RunLoop, EmulatedWaitLoopStopsForItsIrqAndLeavesAfterItsBranch) {
  Boot("reset: nop | .org $C084B2 | wait: lda $D9 | beq wait | inc $10 | wai", {.hirom = true});
  g_cpu.i = 0;
  g_snes->v_irq_enabled = 1;
  g_snes->v_timer = 216;
  Slice(0xC084B2);
  EXPECT_EQ(LastStop(), ResumeSite::kD9Irq);
  EXPECT_EQ(g_snes->vpos, 216);
  EXPECT_EQ(Share().interp_insns, 0u);

  g_snes->irq_flag = 0;
  g_ram[0xD9] = 1;
  Slice(interp_bridge_lle_resume_pc());
  // LDA, BEQ, INC and WAI take 2 + 2 + 2 + 1 = 7 bytes from $C0:84B2, so the run now stands just
  // past the WAI.
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084B9u);
  EXPECT_EQ(g_ram[0x10], 1);
}

TEST(RunLoop, KnownVblankPollIsSkippedToItsEdge) {
  Boot("reset: nop | .org $C0849E | wait: lda $4212 | bpl wait | wai", {.hirom = true});
  g_cpu.i = 0;
  snes_frame_counter = 11;
  Slice(0xC0849E);
  EXPECT_EQ(g_snes->vpos, kVblankLine);
  // With fetches of 8 clocks, LDA and the taken BPL cost 30 + 22 = 52, so a line of 1364 clocks
  // holds about 26 passes, or 52 instructions. The limit leaves room for one such line but not for
  // all of them.
  EXPECT_LT(Share().interp_insns, 100u) << "line 0 is interpreted, the other 224 are not";
}

TEST(RunLoop, TracesPrintWithoutChangingTheRun) {
  for (const auto& [name, value] : {std::pair("KORVANE_INTERP_TRACE", "1"),
                                    {"KORVANE_INTERP_DTRACE", "1"},
                                    {"KORVANE_XCE_TRACE", "1"},
                                    {"KORVANE_INTERP_PCTRACE", "3"},
                                    {"KORVANE_CYC_WATCH", "8003-8003"},
                                    {"KORVANE_IBRWATCH", "8000-8000"}})
    platform::SetEnv(name, value);
  Boot("reset: pea $0100 | pld | xce | jsr $0000 | rts");
  // An RTS at $0000 gives the JSR somewhere to go in low work RAM, which the trace reports as a
  // line of its own.
  g_ram[0] = 0x60;
  g_cpu.S = 0x1F0;
  testing::internal::CaptureStderr();
  Call(0x8000);
  const std::string trace = testing::internal::GetCapturedStderr();
  // The values follow from the program: PEA takes S from $01F0 to $01EE and PLD brings it back.
  // PLD makes three transfers of 8 clocks and two internal cycles of 6, hence 36. Steps count from
  // 0, so JSR is step 3.
  for (const char* line :
       {"[ibr] ENTER frame=0 pc=$008000 s_exit=$01F0", "[pctrace] step=3 pc=008005 op=20",
        "[interp_d] f=0 pc=$008003 op=$2B D=$0000->$0100 S=$01EE->$01F0",
        "[cyc] f=0 pc=$008003 op=$2B cyc=5 bus_xfers=3 bus_master=24 internal=2 master_delta=36",
        "[xce] f=0 pc=$008004 e=0->0", "[interp_low_exec] from=$008005/20 to=$000000",
        "[ibr] ret  op=$60 pc=$008008 sp=$01F2 (s_enter=$01F0 exit=1)"})
    EXPECT_THAT(trace, HasSubstr(line));
  // PEA, PLD, XCE, JSR and the two RTS, the same 30 cycles as without traces.
  EXPECT_EQ(g_cpu.cycles, 5 + 5 + 2 + 6 + 6 + 6u);
}

TEST(Refresh, FollowsTheBeamOrElseTheLinePhase) {
  // The result is only what the charge added to the clock. A watermark of 0 means that nothing was
  // charged yet, which is why the other cases start from 1 or later.
  const auto charged_at = [](uint64_t from, uint64_t to) {
    snes_refresh_state_set(0, from);
    g_cpu.master = to;
    snes_refresh_charge();
    return g_cpu.master - to;
  };
  EXPECT_EQ(charged_at(0, 5000), 0u) << "the first charge only sets the watermark";
  EXPECT_EQ(charged_at(1000, 1000 + 1363), 0u);
  // Without a machine, each full 1364 clocks since the watermark cost 40: two lines make 80, and
  // 1363 clocks none.
  EXPECT_EQ(charged_at(1000, 1000 + 2728), 80u);

  Boot("reset: nop");
  EXPECT_EQ(charged_at(1, 537), 0u);
  EXPECT_EQ(charged_at(1, 538), 40u);
  // The clock is set to 1858, short of the next pause at 1898. The 40 clocks of the first pause
  // bring it exactly there, so both are charged.
  EXPECT_EQ(charged_at(1, 1360 + 538 - 40), 80u) << "the first pause carries it to the second";
  EXPECT_EQ(charged_at(1, 2 + 4096 * 1364), 0u) << "a jump of the clock";
}

TEST(BridgeSnapshot, RoundTripsAndRefusesWhatItNeverWrites) {
  Boot("reset: lda $10 | sta $11 | cli | wai");
  Slice(0x8000, 5000);
  BridgeRollbackState saved, again;
  interp_bridge_rb_state_save(&saved);
  ASSERT_TRUE(interp_bridge_rb_state_valid(&saved, sizeof saved));
  // One more instruction moves the state away from what was saved, so that the comparison below
  // depends on the load.
  Slice(0x8000, 1);
  interp_bridge_rb_state_load(&saved);
  EXPECT_EQ(LastStop(), ResumeSite::kRollback);
  interp_bridge_rb_state_save(&again);
  EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);

  // Magic, pending clocks, bus cycles, timing flag, resume address, WAI, a slot, IRQ-poll state.
  for (const size_t offset : {0, 12, 50, 52, 59, 60, 77, 592}) {
    // Each round starts from the good copy, so one damaged byte alone must be enough for a
    // refusal.
    again = saved;
    reinterpret_cast<uint8_t*>(&again)[offset] = 3;
    EXPECT_FALSE(interp_bridge_rb_state_valid(&again, sizeof again)) << offset;
  }
}

// An edge that is one of the last eight is counted where it stands; any other is a new entry.
TEST(FlightRecorder, CountsAnEdgeThatRepeatsOneOfTheLastEight) {
  g_interp_edges = {};
  trace_detail::g_edge_window = {};
  const auto edge = [](uint32_t to, EdgeKind kind = EdgeKind::kBranch) {
    trace_edge(0x8000, to, kind, 0xD0);
  };
  // Edge 1 occurs three times and edge 2 twice, so five calls leave two entries.
  for (const uint32_t to : {1, 2, 1, 1, 2}) edge(to);
  EXPECT_EQ(g_interp_edges.written, 2u);
  EXPECT_EQ(g_interp_edges.entries[0].repeats, 3u);
  EXPECT_EQ(g_interp_edges.entries[1].repeats, 2u);

  edge(1, EdgeKind::kJump);  // Another kind is another edge.
  // Two entries, the jump and these six make nine, so the last eight begin at entries[1], the edge
  // to 2.
  for (uint32_t to = 3; to <= 8; ++to) edge(to);
  ASSERT_EQ(g_interp_edges.written, 9u);
  edge(2);  // Still among the last eight,
  EXPECT_EQ(g_interp_edges.entries[1].repeats, 3u);
  edge(1);  // but no longer the first.
  EXPECT_EQ(g_interp_edges.written, 10u);
  EXPECT_EQ(g_interp_edges.Latest(1).to(), 1u);
  EXPECT_EQ(g_interp_edges.Latest(1).repeats, 1u);
}

// The flight recorder's line for the last edge.
std::string LastEdgeAsDumped() {
  std::FILE* file = std::tmpfile();
  interp_bridge_dump_recent_edges(1, file);
  // The stream was just written; it has to be repositioned before the same stream is read.
  std::rewind(file);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// An entry into compiled code where the last edge led, new or repeated, only marks that edge, and
// so does one straight after the single instruction there, as after a hand-back, or one with
// nothing interpreted since the entry that marked it; any other entry is an edge of its own.
TEST(FlightRecorder, AnEntryMarksTheEdgeThatLedThere) {
  g_interp_edges = {};
  trace_detail::g_edge_window = {};
  trace_detail::g_edge_tags = 0;
  const auto enter = [](uint32_t from, uint32_t to, uint32_t after = kNoEdgeAddress,
                        uint8_t length = 1) {
    if (!trace_entry_at_last_edge(to)) trace_entry_elsewhere(from, to, 0xA9, after, length);
  };
  trace_edge(0x808000, 0x809000, EdgeKind::kCall, 0x20);
  trace_edge(0x809010, 0x809100, EdgeKind::kJump, 0x4C);
  // The latest edge is now entries[0], although entries[1] is the newer record, so the mark must
  // go to the former.
  trace_edge(0x808000, 0x809000, EdgeKind::kCall, 0x20);  // Counted where it stands.
  enter(0x808000, 0x809000);
  ASSERT_EQ(g_interp_edges.written, 2u);
  EXPECT_EQ(g_interp_edges.entries[0].entered, kEnteredAt);
  EXPECT_EQ(g_interp_edges.entries[1].entered, 0);

  enter(0x809040, 0x809040);  // Where the routine returned, straight on.
  ASSERT_EQ(g_interp_edges.written, 2u);
  EXPECT_EQ(g_interp_edges.entries[0].entered, kEnteredAt | kEnteredAgain);

  trace_step(0x809040, 0x20);
  enter(0x809100, 0x809200);  // The call went elsewhere first.
  ASSERT_EQ(g_interp_edges.written, 3u);
  EXPECT_EQ(g_interp_edges.Latest(1).kind(), EdgeKind::kAotCall);
  EXPECT_EQ(g_interp_edges.Latest(1).to(), 0x809200u);

  trace_edge(0x809205, 0x80A000, EdgeKind::kExternal, 0xA9);  // Handed back, and run once.
  trace_step(0x80A000, 0x8D);
  enter(0x80A003, 0x80A003, 0x80A000);
  ASSERT_EQ(g_interp_edges.written, 4u);
  EXPECT_EQ(g_interp_edges.Latest(1).entered, kEnteredAfter);
  // The entry names the first instruction as the one before it, but a second has run since the
  // edge, so it gets a record of its own.
  trace_step(0x80A003, 0x8D);  // Two instructions since the edge.
  enter(0x80A006, 0x80A006, 0x80A000);
  EXPECT_EQ(g_interp_edges.written, 5u);

  // A wait of five bytes at $80:B000 that the frame handed over, left after its last pass.
  trace_edge(0x80A006, 0x80B000, EdgeKind::kExternal, 0xCD);
  for (int pass = 0; pass < 2; ++pass) {
    trace_step(0x80B000, 0xCD);
    trace_step(0x80B003, 0xD0);
    // Only the first pass branches back. The second falls through to $80:B005, which is $B000 plus
    // the five bytes of the wait.
    if (pass == 0) trace_edge(0x80B003, 0x80B000, EdgeKind::kBranch, 0xD0);
  }
  enter(0x80B005, 0x80B005, 0x80B000, 5);
  ASSERT_EQ(g_interp_edges.written, 7u);
  EXPECT_EQ(g_interp_edges.Latest(1).entered, kEnteredPastWait);
  EXPECT_THAT(LastEdgeAsDumped(),
              HasSubstr("$80B003 -> $80B000 op=D0 sp=0000 x1 then compiled past "
                        "the wait\n"));
  // The marks are set by hand to see how the dump words all of them together.
  g_interp_edges.Latest(1).entered |= kEnteredAt | kEnteredAgain;
  EXPECT_THAT(LastEdgeAsDumped(),
              HasSubstr(" then compiled, there and past the wait, and again after it\n"));
  trace_step(0x80B005, 0xA9);  // The guest went on past the wait before the entry.
  enter(0x80B007, 0x80B007, 0x80B000, 5);
  EXPECT_EQ(g_interp_edges.written, 8u);
}

// The same rule over a long mix of a few edges, kept beside a plain list of the records: the
// window finds the repeat however the edges fall into its slots.
TEST(FlightRecorder, FindsEveryRepeatInALongMix) {
  g_interp_edges = {};
  trace_detail::g_edge_window = {};
  trace_detail::g_edge_tags = 0;
  struct Record {
    uint32_t from, to;
    uint32_t repeats;
  };
  std::vector<Record> records;
  uint32_t seed = 12345;
  for (int n = 0; n < 5000; ++n) {
    seed = seed * 1103515245 + 12345;
    // Only 13 * 11 = 143 edges are possible, so repeats turn up both within the last eight records
    // and beyond them.
    const uint32_t from = 0x808000 + (seed >> 16) % 13, to = 0x818000 + (seed >> 8) % 11;
    trace_edge(from, to, EdgeKind::kCall, 0x22);
    // With 10 records the search starts at index 2. A repeat is counted without moving its record,
    // so even a busy edge grows too old and is then recorded anew.
    const size_t oldest = records.size() > 8 ? records.size() - 8 : 0;
    auto repeat = std::find_if(records.begin() + oldest, records.end(),
                               [&](const Record& r) { return r.from == from && r.to == to; });
    if (repeat != records.end())
      ++repeat->repeats;
    else
      records.push_back({from, to, 1});
  }
  ASSERT_EQ(g_interp_edges.written, records.size());
  for (size_t age = 1; age <= 8; ++age) {
    const InterpEdgeEntry& edge = g_interp_edges.Latest(age);
    const Record& record = records[records.size() - age];
    EXPECT_EQ(edge.from(), record.from);
    EXPECT_EQ(edge.to(), record.to);
    EXPECT_EQ(edge.repeats, record.repeats);
  }
}

}  // namespace
