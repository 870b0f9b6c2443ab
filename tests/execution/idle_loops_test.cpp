#include "execution/idle/idle_loops.h"

#include <gtest/gtest.h>

#include <vector>

#include "apu/apu.h"
#include "execution/guest_run.h"
#include "execution/program/program_tables.h"
#include "machine/beam/timing_horizon.h"

namespace {

using enum IdleLoopStep::Kind;

constexpr uint8_t kDp = IdleLoopStep::kDirectPageCycle, kWatch = IdleLoopStep::kWatch;
constexpr IdleLoopStep kLoadFlag{0, 0xA5, 2, 3, kDp, 1, kDirect, 0x10};

constexpr IdleLoopStep BranchAt(uint8_t offset, uint8_t cycles = 3) {
  return {offset, 0xF0, 2, cycles, IdleLoopStep::kClosingBranch, 0, kNoMemory, 0};
}

struct Loop {
  const char* name;
  const char* body;  // Ends with Z set until the NMI has come.
  std::vector<IdleLoopStep> steps;
  bool skipped;
  uint32_t patched = 0;
};

const Loop kLoops[] = {
    {"costed", "lda $10", {kLoadFlag, BranchAt(2)}, true},
    {"without steps", "lda $11 | lda $10", {}, true},
    {"rewrites one value", "sta $20 | lda $10", {{0, 0x85, 2, 0, kWatch, 1, kDirect, 0x20}}, true},
    {"counts", "inc $20 | lda $10", {{0, 0xE6, 2, 0, kWatch, 1, kDirect, 0x20}}, false},
    {"reads a register", "lda $4212 | lda $10", {}, false},
    {"listed at another cost", "lda $10", {kLoadFlag, BranchAt(2, 4)}, false},
    {"patched since", "lda $10", {kLoadFlag, BranchAt(2)}, false, 1},
};

TEST(IdleLoops, OnlyIdlePassesAreSkippedAndTheGuestCannotTell) {
  constexpr int kFrames = 12;
  for (const Loop& loop : kLoops) {
    SCOPED_TRACE(loop.name);
    TestCartridge cart(std::string(kInterruptsAndHdma) + "wait: " + loop.body +
                       " | beq wait | done: stz $10 | inc $14 | bra wait");
    const uint32_t head = cart.label("wait");
    const auto length = static_cast<uint8_t>(cart.label("done") - head);
    const IdleLoopEntry entry{
        head & 0x7FFF, Fnv1a32({&cart.at(head), length}) + loop.patched, 0, kM1X0,
        length,        static_cast<uint8_t>(loop.steps.size())};
    const IdleLoopTable table{&entry, 1, loop.steps.data()};

    BootMachine(cart);
    const std::string stepped = RunAndDescribe(kFrames);
    ASSERT_GE(g_ram[0x14], kFrames - 1);

    BootMachine(cart);
    interp_bridge_select_idle_loops(&table);
    interp_bridge_set_idle_ff(true);
    const ExecutionShare before = Share();
    EXPECT_EQ(RunAndDescribe(kFrames), stepped);
    const uint64_t replayed = Share().scpu_idle_replayed_cycles - before.scpu_idle_replayed_cycles;
    if (loop.skipped) {
      EXPECT_GT(replayed, 4 * (Share().interp_cycles - before.interp_cycles));
    } else {
      EXPECT_EQ(replayed, 0u);
    }
    interp_bridge_select_idle_loops(nullptr);
  }
  IdleFastForwardStats stats;
  interp_bridge_idle_ff_stats(&stats);
  EXPECT_GT(stats.model_mismatches, 0u);
}

// Waits on the machine's own registers, each listed with its cost as the recompiler lists it: the
// start of vertical blank, the automatic joypad read and the end of vertical blank, and horizontal
// blank.
constexpr const char* kStatusWaits = R"(
           lda #$B1 | sta $4200
  vbstart: lda $4212 | and #$80 | beq vbstart
           inc $16
  joypad:  lda $4212 | lsr | bcs joypad
  vbend:   lda $4212 | bmi vbend
  hblank:  bit $4212 | bvc hblank
           bra vbstart
)";

// The sound CPU's boot handshake, and a program of ours that it then runs, which bumps port 0 every
// so often.
constexpr const char* kPortWaits = R"(
  ipl:     lda $2140 | cmp #$AA | bne ipl
           ldx #$0200 | stx $2142 | lda #$01 | sta $2141 | lda #$CC | sta $2140
  kick:    cmp $2140 | bne kick
           ldx #$0000
  byte:    lda code,x | sta $2141 | txa | sta $2140
  echo:    cmp $2140 | bne echo
           inx | cpx #$000C | bne byte
           ldx #$0200 | stx $2142 | stz $2141 | lda #$0D | sta $2140
  go:      cmp $2140 | bne go
  sound:   lda $2140 | cmp $14 | beq sound
           sta $14 | inc $16 | bra sound
  code:    .byte $AB, $00, $E4, $00, $C4, $F4, $8D, $FF, $FE, $FE, $2F, $F4
)";

// The flags of the interrupts, polled with the IRQ masked: TIMEUP rises at the line IRQ's match,
// RDNMI at the start of vertical blank, whose NMI is taken and leaves the flag set.
constexpr const char* kFlagWaits = R"(
           sei
  timeup:  lda $4211 | bpl timeup
           inc $16
  rdnmi:   lda $4210 | bpl rdnmi
           bra timeup
)";

// The latched vertical counter: for line 200 by its low byte, then for vertical blank's end and
// start by its top bit, which the high byte holds under what the low byte left on the bus. Passes
// this long are skipped only without HDMA, which could stall them part-way.
constexpr const char* kCounterWaits = R"(
           stz $420C
  line:    lda $2137 | lda $213F | lda $213D | cmp #$C8 | bne line
           inc $16
  late:    lda $2137 | lda $213F | lda $213D | lda $213D | and #$01 | beq late
  early:   lda $2137 | lda $213F | lda $213D | lda $213D | lsr | bcs early
           bra line
)";

constexpr uint8_t kClose = IdleLoopStep::kClosingBranch;

constexpr IdleLoopStep Reads(uint8_t opcode, int32_t address, uint8_t offset = 0) {
  return {offset, opcode, 3, 4, 0, 1, kAbsolute, address};
}

// Latches the counters and sets their byte order back.
constexpr IdleLoopStep kLatch = Reads(0xAD, 0x2137), kOrder = Reads(0xAD, 0x213F, 3);

// Then reads both bytes of the vertical counter, tests one and branches.
std::vector<IdleLoopStep> ReadsBothBytes(IdleLoopStep test, IdleLoopStep branch) {
  return {kLatch, kOrder, Reads(0xAD, 0x213D, 6), Reads(0xAD, 0x213D, 9), test, branch};
}
constexpr IdleLoopStep Branch(uint8_t offset, uint8_t opcode) {
  return {offset, opcode, 2, 3, kClose, 0, kNoMemory, 0};
}

struct Wait {
  const char* head;
  std::vector<IdleLoopStep> steps;
};

struct Waits {
  const char* name;
  const char* program;  // Counts in $16 what it has waited for.
  std::vector<Wait> loops;
  int skipped_per_run;  // At least so many cycles skipped for each one run.
};

const Waits kRegisterWaits[] = {
    {"status",
     kStatusWaits,
     {{"vbstart", {Reads(0xAD, 0x4212), {3, 0x29, 2, 2, 0, 0, kNoMemory, 0}, Branch(5, 0xF0)}},
      {"joypad", {Reads(0xAD, 0x4212), {3, 0x4A, 1, 2, 0, 0, kNoMemory, 0}, Branch(4, 0xB0)}},
      {"vbend", {Reads(0xAD, 0x4212), Branch(3, 0x30)}},
      {"hblank", {Reads(0x2C, 0x4212), Branch(3, 0x50)}}},
     20},
    {"ports",
     kPortWaits,
     {{"ipl", {Reads(0xAD, 0x2140), {3, 0xC9, 2, 2, 0, 0, kNoMemory, 0}, Branch(5, 0xD0)}},
      {"kick", {Reads(0xCD, 0x2140), Branch(3, 0xD0)}},
      {"echo", {Reads(0xCD, 0x2140), Branch(3, 0xD0)}},
      {"go", {Reads(0xCD, 0x2140), Branch(3, 0xD0)}},
      {"sound", {Reads(0xAD, 0x2140), {3, 0xC5, 2, 3, kDp, 1, kDirect, 0x14}, Branch(5, 0xF0)}}},
     2},
    {"flags",
     kFlagWaits,
     {{"timeup", {Reads(0xAD, 0x4211), Branch(3, 0x10)}},
      {"rdnmi", {Reads(0xAD, 0x4210), Branch(3, 0x10)}}},
     20},
    {"counters",
     kCounterWaits,
     {{"line",
       {kLatch,
        kOrder,
        Reads(0xAD, 0x213D, 6),
        {9, 0xC9, 2, 2, 0, 0, kNoMemory, 0},
        Branch(11, 0xD0)}},
      {"late", ReadsBothBytes({12, 0x29, 2, 2, 0, 0, kNoMemory, 0}, Branch(14, 0xF0))},
      {"early", ReadsBothBytes({12, 0x4A, 1, 2, 0, 0, kNoMemory, 0}, Branch(13, 0xB0))}},
     20},
};

// The sound unit's memory and ports join work RAM and the registers.
std::string RunAndDescribeWithSound(int frames) {
  std::string history;
  for (int frame = 0; frame < frames; ++frame) {
    history += RunAndDescribe(1);
    const Apu& apu = *g_snes->apu;
    history += Format("  apu=%08X ports=%08X\n", Fnv1a32({apu.ram.data(), apu.ram.size()}),
                      Fnv1a32({apu.out_ports.data(), apu.out_ports.size()}));
  }
  return history;
}

TEST(IdleLoops, WaitsOnRegistersAreSkippedToTheChangeAndTheGuestCannotTell) {
  constexpr int kFrames = 16;
  for (const Waits& waits : kRegisterWaits) {
    SCOPED_TRACE(waits.name);
    TestCartridge cart(std::string(kInterruptsAndHdma) + waits.program);
    std::vector<IdleLoopEntry> entries;
    std::vector<IdleLoopStep> steps;
    for (const Wait& wait : waits.loops) {
      const uint32_t head = cart.label(wait.head);
      const IdleLoopStep& last = wait.steps.back();
      const auto length = static_cast<uint8_t>(last.offset + last.length);
      entries.push_back({head & 0x7FFF, Fnv1a32({&cart.at(head), length}),
                         static_cast<uint32_t>(steps.size()), kM1X0, length,
                         static_cast<uint8_t>(wait.steps.size())});
      steps.insert(steps.end(), wait.steps.begin(), wait.steps.end());
    }
    const IdleLoopTable table{entries.data(), static_cast<uint32_t>(entries.size()), steps.data()};

    // Verify mode checks, after each skip, that what the loop polls has not changed meanwhile.
    const auto boot = [&] {
      BootMachine(cart);
      snes_timing_horizon_set_mode(TimingHorizonMode::kVerify);
    };
    boot();
    const std::string stepped = RunAndDescribeWithSound(kFrames);
    ASSERT_GE(g_ram[0x16], kFrames - 1);

    boot();
    interp_bridge_select_idle_loops(&table);
    interp_bridge_set_idle_ff(true);
    IdleFastForwardStats before;
    interp_bridge_idle_ff_stats(&before);
    const ExecutionShare share = Share();
    EXPECT_EQ(RunAndDescribeWithSound(kFrames), stepped);
    const uint64_t replayed = Share().scpu_idle_replayed_cycles - share.scpu_idle_replayed_cycles;
    const uint64_t run = Share().interp_cycles - share.interp_cycles;
    EXPECT_GT(replayed, waits.skipped_per_run * run);
    IdleFastForwardStats after;
    interp_bridge_idle_ff_stats(&after);
    EXPECT_EQ(after.model_mismatches, before.model_mismatches);
    interp_bridge_select_idle_loops(nullptr);
  }
  BootMachine(TestCartridge());  // With the mode that the environment gives.
}

}  // namespace
