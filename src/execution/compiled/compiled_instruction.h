// What one compiled instruction does: its guard, its charge and its effect.
//
// The opcode and the register widths are template arguments and the operand is a constant at every
// use, so each instruction folds to a few host instructions. A transfer does only its work on the
// registers and the stack here; the generated routine then makes the jump.
//
// Results, clocks and the open-bus byte are the interpreter's, to the cycle.
#pragma once

#include <cstdint>
#include <type_traits>

#include "execution/bridge/boundary.h"
#include "execution/compiled/compiled_bus.h"
#include "execution/interpreter/alu.h"
#include "execution/interpreter/instruction_form.h"

namespace compiled {

// Where the last RTS or RTL goes.
extern uint32_t g_return_target;

// An object serves one instruction. Find() must return true before Run() is called, since Run()
// uses the places and the pointer value that Find() leaves in the fields and checks nothing again.
// After a refusal the object can be dropped, and the same instruction built on another bus.
template <uint8_t kOpcode, uint8_t kWidths, typename Bus>
class Instruction {
 public:
  // `fetch_speed` is the master clocks of one byte of the program.
  VG_INLINE Instruction(CpuState* cpu, uint16_t pc, uint32_t operand, uint64_t fetch_speed)
      : cpu_(*cpu), bus_(cpu), pc_(pc), operand_(operand), fetch_speed_(fetch_speed) {}

  // False, with nothing changed, when the bus refuses one of the accesses.
  VG_INLINE bool Find() {
    if constexpr (kForm.stack_bytes != 0) {
      // S names the next free byte, so a pull starts at S + 1 and a push ends at S. With S =
      // 0x01FF, a two-byte push has its lowest byte at 0x01FF + 1 - 2 = 0x01FE.
      const uint16_t lowest = kPulls ? cpu_.S + 1 : cpu_.S + 1 - kForm.stack_bytes;
      if (!bus_.template FindInBank0<kForm.stack_bytes>(lowest, stack_)) return false;
    }
    if constexpr (kForm.pointer_bytes() != 0) {
      // The pointer has to be seen before it is read, which only work RAM allows.
      const uint16_t address = Bank0Address();
      // The same limit as in InlineBus::FindInBank0(), so on that bus the call below cannot
      // refuse. A three-byte pointer may start at 0x1FFD at the highest.
      if (address > kLowRamSize - kForm.pointer_bytes()) return false;
      bus_.template FindInBank0<kForm.pointer_bytes()>(address, pointer_);
      // Reads behind the bus's back, so no time passes and the open-bus byte stays as it was if
      // the data is then refused. Run() makes the read that counts.
      base_ = LoadBytes<kForm.pointer_bytes()>(cpu_.wram + address);
    }
    // Direct-page and stack data stays in bank 0, while the rest may lie in any bank. A
    // read-modify-write asks for a writable page, because one place serves both its read and its
    // write.
    if constexpr (kAccess == DataAccess::kNone)
      return true;
    else if constexpr (kMode <= AddrMode::kDirectY || kMode == AddrMode::kStack)
      return bus_.template FindInBank0<kForm.width>(Bank0Address(), data_);
    else
      return bus_.template Find<kForm.width, kAccess != DataAccess::kRead>(FarAddress(), data_);
  }

  VG_INLINE void Run() {
    Charge();
    Fetch();
    if constexpr (kForm.pointer_bytes() != 0) bus_.template Read<kForm.pointer_bytes()>(pointer_);

    // Goes by the mnemonic and not by kAccess, which is kNone for an immediate or accumulator
    // operand: those still have to reach Use() and Modify().
    if constexpr (data_access(kMnemonic) == DataAccess::kRead)
      Use(ReadOperand());
    else if constexpr (data_access(kMnemonic) == DataAccess::kWrite)
      bus_.template Write<kForm.width, WriteOrder::kLowFirst>(data_, StoredValue());
    else if constexpr (data_access(kMnemonic) == DataAccess::kModify)
      Modify();
    else if constexpr (kPulls)
      Pull();
    else if constexpr (kForm.stack_bytes != 0)
      Push();
    else
      Implied();
    // InlineBus has kept the advancing clock to itself until here; without this call the
    // instruction would take no time.
    bus_.Finish();
  }

 private:
  using enum Mnemonic;

  static constexpr InstructionForm kForm = instruction_form(kOpcode, kWidths);
  static constexpr Mnemonic kMnemonic = kForm.mnemonic;
  static constexpr AddrMode kMode = kForm.mode;
  static constexpr DataAccess kAccess = kForm.memory_access();
  // Relies on the pull mnemonics standing together in the enum, from kPla to kPly.
  static constexpr bool kPulls =
      (kMnemonic >= kPla && kMnemonic <= kPly) || kMnemonic == kRts || kMnemonic == kRtl;
  static_assert(kForm.lowered());

  using T = std::conditional_t<kForm.width == 2, uint16_t, uint8_t>;

  // Addressing

  VG_INLINE uint32_t Index() const {
    using enum AddrMode;
    // Only indexes that are added to the final address count here. For kIndirectX, X helps to find
    // the pointer instead, in Bank0Address(), and this returns 0.
    if constexpr (kMode == kAbsoluteX || kMode == kLongX) return cpu_.X;
    if constexpr (kMode == kAbsoluteY || kMode == kIndirectY || kMode == kIndirectLongY ||
                  kMode == kStackIndirectY)
      return cpu_.Y;
    return 0;
  }

  // Of the data on the direct page or the stack, or of the pointer there.
  VG_INLINE uint16_t Bank0Address() const {
    using enum AddrMode;
    // The 16-bit result wraps the sum within bank 0: D = 0xFFF0 with operand 0x20 gives 0x0010.
    if constexpr (kMode == kStack || kMode == kStackIndirectY) return cpu_.S + operand_;
    if constexpr (kMode == kDirectX || kMode == kIndirectX) return cpu_.D + operand_ + cpu_.X;
    if constexpr (kMode == kDirectY) return cpu_.D + operand_ + cpu_.Y;
    return cpu_.D + operand_;
  }

  VG_INLINE uint32_t FarAddress() const {
    // Long operands and three-byte pointers bring their own bank; DB supplies it for the others.
    // The comparison relies on the long modes coming last in the enum.
    constexpr bool kNamesBank = kMode >= AddrMode::kLong || kForm.pointer_bytes() == 3;
    const uint32_t bank = kNamesBank ? 0 : uint32_t{cpu_.DB} << 16;
    // The index is added to the whole address, so it can carry into the next bank: DB = 0x7E, base
    // 0xFFFF and X = 1 give 0x7F0000.
    return ((bank | base_) + Index()) & kAddressMask;
  }

  // Time

  VG_INLINE void Charge() {
    uint32_t extra = 0;
    if constexpr (kForm.direct_page_cycle) extra += (cpu_.D & 0xFF) != 0;
    // For an 8-bit index this is 0 or 1: base 0x12F0 with X = 0x20 gives 0x110 >> 8 = 1. The base
    // is already the pointer's value in the indirect modes, as Find() has read it.
    if constexpr (kForm.page_cross_cycle) extra += ((base_ & 0xFF) + Index()) >> 8;
    cpu_.cycles += kForm.cycles;
    // Covers the program bytes and the idle cycles only. InlineBus adds the time of each data,
    // pointer and stack access as it is made. `cycles` counts CPU cycles, the bus master clocks.
    bus_.Charge(kForm.length * fetch_speed_ + kForm.internal_cycles * kIdleCycleClocks);
    if (extra != 0) [[unlikely]]
      ChargeExtra(extra);
  }

  // The last byte fetched stays on the bus, unless an access is sure to replace it.
  VG_INLINE void Fetch() {
    // InlineBus sets the open-bus byte on every access, so storing it here first would be wasted.
    // On PacedBus it must be stored, as a read there may return it. For a three-byte instruction
    // with operand 0x1234 it is 0x12.
    if constexpr (Bus::kAlwaysDriven && (kAccess != DataAccess::kNone || kForm.stack_bytes != 0))
      return;
    else if constexpr (kForm.length == 1)
      cpu_.open_bus = kOpcode;
    else
      cpu_.open_bus = static_cast<uint8_t>(operand_ >> 8 * (kForm.length - 2));
  }

  VG_INLINE void ChargeExtra(uint32_t cycles) {
    cpu_.cycles += cycles;
    bus_.Charge(cycles * kIdleCycleClocks);
  }

  // Data

  VG_INLINE T A() const { return static_cast<T>(cpu_.A); }
  VG_INLINE T Load(uint32_t value) { return alu::Load(cpu_, static_cast<T>(value)); }
  // For D and S, which are 16 bits wide whatever the live widths are.
  VG_INLINE uint16_t LoadWide(uint32_t value) {
    return alu::Load(cpu_, static_cast<uint16_t>(value));
  }
  // Copies only as many bytes as T has, so in 8-bit mode the high byte of A survives: 0x1234
  // loaded with 0x56 becomes 0x1256. This needs a little-endian host.
  VG_INLINE void SetA(T value) { std::memcpy(&cpu_.A, &value, sizeof value); }

  VG_INLINE T ReadOperand() {
    if constexpr (kAccess == DataAccess::kNone)
      return static_cast<T>(operand_);
    else
      return static_cast<T>(bus_.template Read<kForm.width>(data_));
  }

  VG_INLINE void Use(T value) {
    if constexpr (kMnemonic == kLda) SetA(Load(value));
    // Unlike A, an index register is assigned whole, so an 8-bit load clears its high byte.
    if constexpr (kMnemonic == kLdx) cpu_.X = Load(value);
    if constexpr (kMnemonic == kLdy) cpu_.Y = Load(value);
    if constexpr (kMnemonic == kAnd) SetA(Load(A() & value));
    if constexpr (kMnemonic == kOra) SetA(Load(A() | value));
    if constexpr (kMnemonic == kEor) SetA(Load(A() ^ value));
    if constexpr (kMnemonic == kAdc) SetA(alu::Adc(cpu_, A(), value));
    if constexpr (kMnemonic == kSbc) SetA(alu::Sbc(cpu_, A(), value));
    if constexpr (kMnemonic == kCmp) alu::Compare(cpu_, A(), value);
    if constexpr (kMnemonic == kCpx) alu::Compare(cpu_, static_cast<T>(cpu_.X), value);
    if constexpr (kMnemonic == kCpy) alu::Compare(cpu_, static_cast<T>(cpu_.Y), value);
    if constexpr (kMnemonic == kBit && kAccess == DataAccess::kRead) alu::Bit(cpu_, A(), value);
    if constexpr (kMnemonic == kBit && kAccess == DataAccess::kNone)
      alu::BitImmediate(cpu_, A(), value);
  }

  // Of a store or a push.
  VG_INLINE uint32_t StoredValue() const {
    // A call pushes the address of its own last byte, and the return adds 1. A three-byte JSR at
    // 0x8150 pushes 0x8152, and RTS then goes to 0x8153.
    const uint16_t next = pc_ + kForm.length, last = next - 1;
    if constexpr (kMnemonic == kSta || kMnemonic == kPha) return cpu_.A;
    if constexpr (kMnemonic == kStx || kMnemonic == kPhx) return cpu_.X;
    if constexpr (kMnemonic == kSty || kMnemonic == kPhy) return cpu_.Y;
    if constexpr (kMnemonic == kPhb) return cpu_.DB;
    if constexpr (kMnemonic == kPhd) return cpu_.D;
    if constexpr (kMnemonic == kPhk) return cpu_.PB;
    if constexpr (kMnemonic == kPhp) return cpu_.P;
    if constexpr (kMnemonic == kPea || kMnemonic == kPei) return base_;
    // May exceed 16 bits; the two-byte push drops the carry.
    if constexpr (kMnemonic == kPer) return next + operand_;
    if constexpr (kMnemonic == kJsr) return last;
    if constexpr (kMnemonic == kJsl) return bus_address(cpu_.PB, last);
    return 0;
  }

  VG_INLINE T Modified(T value) {
    if constexpr (kMnemonic == kAsl) return alu::Asl(cpu_, value);
    if constexpr (kMnemonic == kLsr) return alu::Lsr(cpu_, value);
    if constexpr (kMnemonic == kRol) return alu::Rol(cpu_, value);
    if constexpr (kMnemonic == kRor) return alu::Ror(cpu_, value);
    if constexpr (kMnemonic == kInc) return alu::Inc(cpu_, value);
    if constexpr (kMnemonic == kDec) return alu::Dec(cpu_, value);
    if constexpr (kMnemonic == kTsb) return alu::Tsb(cpu_, A(), value);
    if constexpr (kMnemonic == kTrb) return alu::Trb(cpu_, A(), value);
  }

  VG_INLINE void Modify() {
    if constexpr (kMode == AddrMode::kAccumulator)
      SetA(Modified(A()));
    else
      bus_.template Write<kForm.width, WriteOrder::kHighFirst>(data_, Modified(ReadOperand()));
  }

  // The stack

  VG_INLINE void Push() {
    // The flags live in fields of their own, so P has to be brought up to date before it is
    // pushed.
    if constexpr (kMnemonic == kPhp) cpu_mirrors_to_p(&cpu_);
    // Taken before PB changes below, since JSL pushes the caller's bank. Moving S first does no
    // harm, because Find() has already fixed the place.
    const uint32_t value = StoredValue();
    cpu_.S -= kForm.stack_bytes;
    if constexpr (kMnemonic == kJsr || kMnemonic == kJsl) cpu_.hrv = kForm.stack_bytes;
    if constexpr (kMnemonic == kJsl) cpu_.PB = bank_of(operand_);
    bus_.template Write<kForm.stack_bytes, WriteOrder::kHighFirst>(stack_, value);
  }

  VG_INLINE void Pull() {
    const uint32_t value = bus_.template Read<kForm.stack_bytes>(stack_);
    cpu_.S += kForm.stack_bytes;
    if constexpr (kMnemonic == kPla) SetA(Load(value));
    if constexpr (kMnemonic == kPlx) cpu_.X = Load(value);
    if constexpr (kMnemonic == kPly) cpu_.Y = Load(value);
    if constexpr (kMnemonic == kPlb) cpu_.DB = Load(value);
    if constexpr (kMnemonic == kPld) cpu_.D = LoadWide(value);
    if constexpr (kMnemonic == kPlp) {
      interp_bridge_irq_poll_sampled(&cpu_, cpu_.i);
      cpu_.P = static_cast<uint8_t>(value);
      cpu_p_to_mirrors(&cpu_);
    }
    // PB must be set before the target is formed from it. The 1 is added to the offset alone, so a
    // pulled 0x7EFFFF leads to 0x7E0000 and not into the next bank.
    if constexpr (kMnemonic == kRtl) cpu_.PB = bank_of(value);
    if constexpr (kMnemonic == kRts || kMnemonic == kRtl)
      g_return_target = bus_address(cpu_.PB, offset_of(value + 1));
  }

  // Registers and flags

  VG_INLINE void SetFlags(uint32_t bits, bool value) {
    if (bits & kFlagI) interp_bridge_irq_poll_sampled(&cpu_, cpu_.i);
    if (bits & kFlagC) cpu_.c = value;
    if (bits & kFlagZ) cpu_.z = value;
    if (bits & kFlagI) cpu_.i = value;
    if (bits & kFlagD) cpu_.d = value;
    if (bits & kFlagX) cpu_.x = value;
    if (bits & kFlagM) cpu_.m = value;
    if (bits & kFlagV) cpu_.v = value;
    if (bits & kFlagN) cpu_.n = value;
    // Keeps the rule that the index registers have a zero high byte while x is set: 0x1234 becomes
    // 0x34. Setting m leaves A whole.
    if ((bits & kFlagX) && value) {
      cpu_.X &= 0xFF;
      cpu_.Y &= 0xFF;
    }
  }

  VG_INLINE bool BranchTaken() const {
    // Each pair shares one test: for BPL the right side is true, so it is taken when n is clear;
    // for BMI it is false, so n must be set.
    if constexpr (kMnemonic == kBpl || kMnemonic == kBmi) return !cpu_.n == (kMnemonic == kBpl);
    if constexpr (kMnemonic == kBvc || kMnemonic == kBvs) return !cpu_.v == (kMnemonic == kBvc);
    if constexpr (kMnemonic == kBcc || kMnemonic == kBcs) return !cpu_.c == (kMnemonic == kBcc);
    if constexpr (kMnemonic == kBne || kMnemonic == kBeq) return !cpu_.z == (kMnemonic == kBne);
  }

  VG_INLINE void Implied() {
    // Load() narrows the sum to the register's width, so an 8-bit 0xFF goes round to 0.
    if constexpr (kMnemonic == kInx) cpu_.X = Load(cpu_.X + 1);
    if constexpr (kMnemonic == kIny) cpu_.Y = Load(cpu_.Y + 1);
    if constexpr (kMnemonic == kDex) cpu_.X = Load(cpu_.X - 1);
    if constexpr (kMnemonic == kDey) cpu_.Y = Load(cpu_.Y - 1);
    if constexpr (kMnemonic == kTax) cpu_.X = Load(cpu_.A);
    if constexpr (kMnemonic == kTay) cpu_.Y = Load(cpu_.A);
    if constexpr (kMnemonic == kTsx) cpu_.X = Load(cpu_.S);
    if constexpr (kMnemonic == kTxy) cpu_.Y = Load(cpu_.X);
    if constexpr (kMnemonic == kTyx) cpu_.X = Load(cpu_.Y);
    if constexpr (kMnemonic == kTxa) SetA(Load(cpu_.X));
    if constexpr (kMnemonic == kTya) SetA(Load(cpu_.Y));
    if constexpr (kMnemonic == kTcd) cpu_.D = LoadWide(cpu_.A);
    if constexpr (kMnemonic == kTdc) cpu_.A = LoadWide(cpu_.D);
    if constexpr (kMnemonic == kTsc) cpu_.A = LoadWide(cpu_.S);
    // Transfers into S bypass Load(), as they leave the flags alone.
    if constexpr (kMnemonic == kTcs) cpu_.S = cpu_.A;
    if constexpr (kMnemonic == kTxs) cpu_.S = cpu_.X;
    // Load() is called for the flags only and its result is dropped; the swap, such as 0x1234 to
    // 0x3412, is stored in A whole.
    if constexpr (kMnemonic == kXba)
      Load(cpu_.A = static_cast<uint16_t>(cpu_.A << 8 | cpu_.A >> 8));
    if constexpr (kMnemonic == kClc || kMnemonic == kSec) SetFlags(kFlagC, kMnemonic == kSec);
    if constexpr (kMnemonic == kCld || kMnemonic == kSed) SetFlags(kFlagD, kMnemonic == kSed);
    if constexpr (kMnemonic == kCli || kMnemonic == kSei) SetFlags(kFlagI, kMnemonic == kSei);
    if constexpr (kMnemonic == kRep || kMnemonic == kSep) SetFlags(operand_, kMnemonic == kSep);
    if constexpr (kMnemonic == kClv) SetFlags(kFlagV, false);
    if constexpr (kMnemonic == kJml) cpu_.PB = bank_of(operand_);
    if constexpr (kForm.conditional())
      if (BranchTaken()) ChargeExtra(1);
  }

  CpuState& cpu_;
  Bus bus_;
  const uint16_t pc_;
  const uint32_t operand_;
  const uint64_t fetch_speed_;
  // Initialized from operand_, which therefore has to be declared before it.
  uint32_t base_ = operand_;  // Or the pointer that the operand leads to; before any index.
  typename Bus::Place stack_{}, pointer_{}, data_{};
};

}  // namespace compiled
