// Waits on the machine's own registers: loops that poll HVBJOY, RDNMI, TIMEUP, an APU port or the
// latched vertical counter.
//
// A pass of such a loop leaves everything as it found it for as long as the bits that decide
// anything read the same. Those bits change only at known moments: HVBJOY at the edges of blanking
// and of the automatic joypad read, RDNMI when vertical blank begins, TIMEUP when the IRQ fires
// (which ends every fast-forward anyway), and an APU port when the sound CPU writes it, which is
// found by running the APU ahead to just in front of that write. idle_loops.cpp charges the passes
// that end before the first such moment, and the interpreter runs the one that may see it.
//
// The vertical counter that a pass latches changes at every line, a dozen passes or so, so a wait
// on it is followed further: the pass is worked out for each line to come, and the passes are
// charged up to the first line on which it would not go round as the watched one did, or would
// leave a register that the next pass reads otherwise. A pass that latches the counters leaves the
// horizontal one behind where it stood, but a loop that reads that one is no wait, and the pass
// run after a skip latches both again before reading either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "execution/idle/idle_replay.h"
#include "execution/program/program_tables.h"

// Whether a loop may wait on a read of this register, at `offset` in a system bank: RDNMI, TIMEUP,
// HVBJOY, the four APU ports with their mirrors, and the counters' latch, the vertical counter and
// STAT78, which sets the counters' byte order back.
constexpr bool idle_poll_is_apu_port(uint16_t offset) { return (offset & 0xFFC0) == 0x2140; }
constexpr bool idle_poll_register(uint16_t offset) {
  return (offset >= 0x4210 && offset <= 0x4212) || idle_poll_is_apu_port(offset) ||
         offset == 0x2137 || offset == 0x213D || offset == 0x213F;
}
// RDIO, which a loop that waits on HVBJOY reads beside it when it reads a word. It holds what was
// last written to WRIO, so it reads the same for as long as nothing writes.
constexpr bool idle_poll_reads_steady(uint16_t offset) { return offset == 0x4213; }

// A byte that a listed step reads from such a register.
struct IdlePollRead {
  uint32_t address;
  uint8_t step;
  uint8_t byte;  // 1 for the high byte of a word.
};

// The master clock that no pass begun from now on may reach if what it reads is to be what the
// pass just watched read. `steps` are the loop's, `pass` the watched pass, which began at
// `pass_start`. At most `until`; 0 when nothing can be skipped, or not `fewest_passes` beyond the
// next, and then `retry_at` is the clock before which trying again is no use, or 0. May run the
// APU ahead.
uint64_t idle_polls_steady_until(std::span<const IdleLoopStep> steps,
                                 std::span<const IdleStep> pass,
                                 std::span<const IdlePollRead> reads, uint64_t pass_start,
                                 uint64_t until, uint64_t fewest_passes, uint64_t* retry_at);

// The most reads of registers that a wait's pass may make and still be looked at.
inline constexpr size_t kIdleMostPollReads = 16;

// How far into a pass each of its reads comes, and whether all of them are known exactly.
struct IdleReadLags {
  std::array<uint64_t, kIdleMostPollReads> lag{};
  bool exact = false;
  uint64_t Latest(size_t reads) const;
};

// The same for a wait on the APU's ports whose watched pass compiled code has just run, with no
// fewest passes: the reads of the ports are taken to lag the start of a pass by as much as they
// did in the watched one, rather than by the most that they could, so that the last pass that may
// not see the sound CPU's write is found exactly. `lags` says what was found; `given` lags, known
// exactly from an earlier look, are used instead.
uint64_t idle_polls_ports_steady_until(std::span<const IdleLoopStep> steps,
                                       std::span<const IdleStep> pass,
                                       std::span<const IdlePollRead> reads, uint64_t pass_start,
                                       uint64_t until, uint64_t* retry_at, IdleReadLags* lags,
                                       bool given);

// Whether the loop's only branch closes it and all of its reads are the polls `reads`.
bool idle_polls_pass_is_straight(std::span<const IdleLoopStep> steps,
                                 std::span<const IdlePollRead> reads);
// For such a loop: whether a pass begun now, at the head, would come back with every register as it
// is, reading what the last reads of the polled registers saw. False for any step other than loads,
// compares, tests and shifts of the accumulator.
bool idle_polls_pass_goes_round(std::span<const IdleLoopStep> steps, std::span<const IdleStep> pass,
                                std::span<const IdlePollRead> reads);

// Forgets what was worked out of the loops of the table that was in use.
void idle_polls_forget();

// Under KORVANE_TIMING_HORIZON=verify, after the passes up to that clock have been charged: every
// register that the last call relied on must still read as the watched pass read it. Ends the
// program when one does not.
void idle_polls_verify();
// The same for a wait on the APU's ports, whose passes were charged up to the one that began at
// `pass_start`: each port read as that pass read it, however near the answer comes after.
void idle_polls_verify_ports_of_pass(uint64_t pass_start);
