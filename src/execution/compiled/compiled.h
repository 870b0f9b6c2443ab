// What a generated routine is made of. The recompiler writes, for each entry point and widths:
//
//   RecompResult stat_008150_M1X0(CpuState* cpu) {
//     static constexpr Routine kSelf{"stat_008150_M1X0", stat_008150_M1X0, 0x008150};
//     Activation a(cpu);
//     if (const uint32_t key = EnterRoutine(cpu, kSelf)) switch (key) {
//       case Key(0x8150, kM1X0): goto L8150_M1X0;
//       ...
//       default: return NoLabel(cpu, key);
//     }
//   L8150_M1X0:  // LDA $20
//     if (!a.Step<0xA5, kM1X0>(0x008150, 0x20)) return Left();
//     ...
//
// A guest call is a host call. A routine may stop before any instruction: to yield at a deadline,
// or to hand the instruction to the interpreter. It keeps nothing that is not in CpuState or on the
// recomp call stack, so it can be resumed at any label, and the interpreter can always take over.
//
// The live widths at a label are always those that it was compiled for: after PLP and after a call,
// where they could be anything, the routine tests them. A `site` is an instruction's address in the
// bank that it was compiled for; the routine may be running in that bank's mirror.
#pragma once

#include <cstdint>

#include "execution/compiled/compiled_instruction.h"
#include "execution/program/program_tables.h"

namespace compiled {

struct Routine {
  const char* name;
  CompiledRoutine code;
  uint32_t entry;
  // Of the data after its call, which it reads and returns past. A caller that goes on after that
  // data says so by CallerSkips() just before the call.
  uint16_t bytes_past = 0;
};

// Taken by the next routine's prologue. Any other caller, such as the interpreter or a call through
// a pointer, goes on right after its call; a return past the data is then a return elsewhere.
extern uint16_t g_caller_skips;
inline void CallerSkips(uint16_t bytes) { g_caller_skips = bytes; }

// Names a label. Never 0, which stands for the routine's beginning.
inline constexpr uint32_t kKeyBit = 1u << 18;
constexpr uint32_t Key(uint16_t pc, uint8_t widths) { return kKeyBit | uint32_t{pc} << 2 | widths; }

// What Hook() answers when it is not a declared target.
inline constexpr uint32_t kHookRunsInstruction = 0x10000, kHookLeft = 0x10001;

// Opens the routine's level. Returns 0, a Key() to resume at, or a value that is no key when the
// activation has been handed to the interpreter. One that returns past the data after its call
// takes what its caller said of that; no other looks.
template <bool kReturnsPast = false>
uint32_t EnterRoutine(CpuState* cpu, const Routine& routine);
extern template uint32_t EnterRoutine<false>(CpuState* cpu, const Routine& routine);
extern template uint32_t EnterRoutine<true>(CpuState* cpu, const Routine& routine);
// One whole instruction with its boundary; the opcode is in the top byte of `site`. One that
// touches the I/O area is run in place by the interpreter's step where it can be.
bool StepOutOfLine(CpuState* cpu, uint32_t site, uint32_t operand);
// The result of an activation that one of the two has ended.
extern RecompResult g_exit_result;

// Runs the hook armed at the site. Returns a target, kHookRunsInstruction or kHookLeft.
uint32_t Hook(CpuState* cpu, uint32_t site);
// Runs a callee that has no routine, its return address pushed.
RecompResult CallInterpreted(CpuState* cpu, uint16_t target, uint32_t site);
// A jump or a call through a pointer (JMP (a), JMP (a,X), JML [a], JSR (a,X)), whose opcode is in
// the top byte of `site`, with its boundary: run where it stands by the interpreter's step, as an
// access to the I/O area is. False when the activation has ended instead: return Left(). Else the
// routine goes on by JumpThrough() or CallThrough(), to where the pointer led.
bool StepThroughPointer(CpuState* cpu, uint32_t site, uint32_t operand);
// A block move (MVN, MVP), whose opcode is in the top byte of `site`, run byte after byte by the
// interpreter's step, each byte with the boundary of an instruction. A deadline or an interrupt
// between two bytes yields at the move's own label, where it goes on. True once the move is done;
// false when the activation has ended instead: return Left().
bool StepBlockMove(CpuState* cpu, uint32_t site, uint32_t operand);
// A declared operand site's instruction, whose opcode is in the top byte of `site`, with its
// boundary: run where it stands by the interpreter's step, which applies an operand that a mod has
// set, as an access to the I/O area is run. False when the activation has ended instead, the
// instruction handed back where that step cannot run: return Left().
bool StepOperandSite(CpuState* cpu, uint32_t site, uint32_t operand);
// Where the last of them led, in the live bank.
extern uint32_t g_pointed;
// The routine there takes over the frame, or the interpreter does where there is none.
RecompResult JumpThrough(CpuState* cpu, uint32_t site);
// The routine there is called, its return address pushed, or the interpreter runs the callee.
RecompResult CallThrough(CpuState* cpu, uint32_t site);

// The ways out. Each closes the level, and the routine returns the result.

// The resume switch has no case for `key`.
RecompResult NoLabel(CpuState* cpu, uint32_t key);
// The whole of an RTS or an RTL.
RecompResult Rts(CpuState* cpu, uint32_t site);
RecompResult Rtl(CpuState* cpu, uint32_t site);
// The whole of an instruction that has no compiled form.
RecompResult HandBack(CpuState* cpu, uint32_t site);
// The whole of an RTI, or of a WAI, which stops the slice and resumes the routine after it. Each is
// run by the interpreter's step, as an access to the I/O area is, and the run that entered the
// routine goes on from there as it would after interpreting it; outside such a run it is handed
// back.
RecompResult Rti(CpuState* cpu, uint32_t site);
RecompResult Wai(CpuState* cpu, uint32_t site);
// The same where the routine has a label at the instruction after the WAI, under its widths: the
// frame that it parks goes on there with no label to look up.
RecompResult WaiBeforeLabel(CpuState* cpu, uint32_t site);
// A jump: the routine there, or the interpreter, takes over the frame.
RecompResult TailCall(CpuState* cpu, CompiledRoutine target);
// The same into the middle of `target`, at its label at `label` under the live widths, where the
// routine's code goes on as `target`'s does: routines that hold the same code there meet.
RecompResult TailCallAt(CpuState* cpu, CompiledRoutine target, uint16_t label);
RecompResult TailInterpreted(CpuState* cpu, uint16_t target, uint32_t site);
// The same after a call or a PLP at `site` that left widths with no code at `target`.
RecompResult ContinueInterpreted(CpuState* cpu, uint16_t target, uint32_t site);
// A loop from `head` that only polls memory or a register is going round again. If
// ShouldSkipWait(), which it is once the loop has gone round a few times, the interpreter
// fast-forwards it and resumes the routine where it ends.
bool ShouldSkipWait(uint16_t head);
RecompResult SkipWait(CpuState* cpu, uint16_t head, uint8_t length, uint32_t site);
// A callee has answered that this frame is over too.
RecompResult PassUp(RecompResult callee_result);

// The part of a routine that is worth keeping in host registers.
class Activation {
 public:
  VG_INLINE explicit Activation(CpuState* cpu) : cpu_(cpu) { Refresh(); }

  // After a call, which may have switched FastROM.
  VG_INLINE void Refresh() {
    bank_ = bus_address(cpu_->PB, 0);
    fetch_speed_ = 8 - 2 * (cpu_->PB >> 7 & g_memsel);
  }

  VG_INLINE bool Has(uint8_t widths) const {
    return cpu_->m == widths >> 1 && cpu_->x == (widths & 1);
  }

  // Runs one instruction. False when the activation has ended instead: return Left().
  template <uint8_t kOpcode, uint8_t kWidths>
  VG_INLINE bool Step(uint32_t site, uint32_t operand = 0) {
    Instruction<kOpcode, kWidths, InlineBus> instruction(cpu_, offset_of(site), operand,
                                                         fetch_speed_);
    if (cpu_->master >= g_next_attention || !instruction.Find()) [[unlikely]]
      return StepOutOfLine(cpu_, uint32_t{kOpcode} << 24 | site, operand) && Refreshed();
    cpu_->insn_master = cpu_->master;
    g_last_instruction_pc24 = bank_ + offset_of(site);
    instruction.Run();
    return true;
  }

  uint64_t fetch_speed() const { return fetch_speed_; }

 private:
  // An instruction run out of line may have written MEMSEL.
  VG_INLINE bool Refreshed() {
    Refresh();
    return true;
  }

  CpuState* const cpu_;
  uint32_t bank_;
  uint64_t fetch_speed_;
};

VG_INLINE RecompResult Left() { return g_exit_result; }

}  // namespace compiled
