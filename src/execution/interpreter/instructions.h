// What each 65816 instruction does, cycle by cycle, on any registers and any bus.
//
// Instructions<Port>::Execute<opcode>() runs the rest of an instruction whose opcode has been
// fetched. Every cycle is one call to the port, in the chip's order, so the cycle count is simply
// the number of calls. A port supplies:
//
//   regs()                              a record with A, X, Y, DB and the flags c, z, v, n, i, d, e
//   pc() pb() sp() dp() m() x()         references to the rest
//   Fetch()                             the byte at PB:PC, moving PC on
//   Read(address)  Write(address, byte)  Idle()
//   ReadWord(low, high, &word)  WriteWord(low, high, word, high_first)   false to go byte by byte
//   Wait()  Stop()  ReportsBrk()
//
// In emulation mode the stack stays within page 1, and the direct page never wraps within a page.
#pragma once

#include <cstdint>
#include <utility>

#include "execution/interpreter/alu.h"
#include "execution/interpreter/cpu_state.h"
#include "execution/interpreter/interp816.h"
#include "execution/interpreter/opcodes.h"

extern OperandOverride g_operand_override;
// Reports the first few BRKs of the process.
void interp816_report_brk(uint32_t pc24, bool m, bool x, bool e, uint16_t sp);

// Holds only a port reference and a cycle count; the registers stay with the port. Execute()
// settles the width once, as a choice of T, and the helpers below it then take their masks, flags
// and byte counts from T.
template <typename Port>
class Instructions {
 public:
  explicit Instructions(Port& port) : port_(port) {}

  // Since construction.
  uint32_t cycles() const { return cycles_; }

  // The caller has already fetched the opcode, so PC points at the first operand byte here and
  // that one cycle is not in cycles().
  template <uint8_t kOpcode>
  void Execute() {
    constexpr Opcode kOp = kOpcodes[kOpcode];
    constexpr WidthFlag kWidth = width_flag(kOp.mnemonic);
    for (int i = 0; i < idle_cycles_after_opcode(kOpcode); ++i) Idle();
    if constexpr (control_flow(kOp.mnemonic) != Flow::kNone) {
      Transfer<kOp.mnemonic, kOp.mode>();
    } else if constexpr (kWidth == WidthFlag::kNone) {
      Unsized<kOp.mnemonic>();
    } else if (kWidth == WidthFlag::kM ? port_.m() : port_.x()) {
      Sized<kOp.mnemonic, kOp.mode, uint8_t>();
    } else {
      Sized<kOp.mnemonic, kOp.mode, uint16_t>();
    }
    for (int i = 0; i < idle_cycles_at_end(kOpcode); ++i) Idle();
  }

  // Pushes the return address and `status`, and goes through the vector.
  void Interrupt(InterruptVector vector, uint8_t status) {
    // Native mode saves four bytes, emulation mode three without the bank; ReturnFromInterrupt()
    // tests the same flag, so both must agree on the layout.
    if (!r().e) Push(port_.pb());
    Push(port_.pc());
    Push(status);
    r().i = 1;
    r().d = 0;
    port_.pb() = 0;
    port_.pc() = ReadPointer(0, r().e ? vector.emulation : vector.native);
  }

  // Shifts the flags without masking, so each must be 0 or 1: a 2 in Z would land in I's bit. With
  // N, M, X and C set the result is 0xB1.
  uint8_t Status() {
    return static_cast<uint8_t>(r().n << 7 | r().v << 6 | port_.m() << 5 | port_.x() << 4 |
                                r().d << 3 | r().i << 2 | r().z << 1 | r().c);
  }

  // REP, SEP, PLP, RTI and XCE all change the flags through here, so the rules that tie M, X and E
  // to the registers are kept in one place.
  void SetStatus(uint8_t status) {
    if (r().e) {
      status |= kFlagM | kFlagX;
      // Matters when XCE has just set E: an SP of 0x1FF0 becomes 0x01F0.
      SetStackPointer(port_.sp());
    }
    r().c = (status & kFlagC) != 0;
    r().z = (status & kFlagZ) != 0;
    r().i = (status & kFlagI) != 0;
    r().d = (status & kFlagD) != 0;
    port_.x() = (status & kFlagX) != 0;
    port_.m() = (status & kFlagM) != 0;
    r().v = (status & kFlagV) != 0;
    r().n = (status & kFlagN) != 0;
    NarrowIndexRegisters();
  }

 private:
  using enum Mnemonic;
  using enum AddrMode;

  // Where the two bytes of an operand lie.
  struct Address {
    uint32_t low, high;
  };
  // Takes a sum that may exceed 16 bits. Offset 0xFFFF puts the high byte at 0x0000, still in bank
  // 0.
  static Address InBankZero(uint32_t offset) { return {offset & 0xFFFF, (offset + 1) & 0xFFFF}; }
  // Carries into the next bank: 0x7EFFFF is followed by 0x7F0000, and 0xFFFFFF by 0.
  static Address Linear(uint32_t address) {
    return {address & kAddressMask, (address + 1) & kAddressMask};
  }

  auto& r() { return port_.regs(); }
  uint32_t ProgramAddress() { return uint32_t{port_.pb()} << 16 | port_.pc(); }
  uint32_t InDataBank(uint16_t offset) { return uint32_t{r().DB} << 16 | offset; }

  void NarrowIndexRegisters() {
    if (!port_.x()) return;
    r().X &= 0xFF;
    r().Y &= 0xFF;
  }

  // Bus cycles

  void Idle() {
    ++cycles_;
    port_.Idle();
  }

  template <alu::Word T = uint8_t>
  T Fetch() {
    if constexpr (sizeof(T) == 1) {
      ++cycles_;
      return port_.Fetch();
    } else {
      // Named first because the operands of | have no fixed order of evaluation, and each fetch
      // moves PC.
      const uint8_t low = Fetch();
      return static_cast<T>(low | Fetch() << 8);
    }
  }

  uint32_t FetchLong() {
    const uint16_t offset = Fetch<uint16_t>();
    return uint32_t{Fetch()} << 16 | offset;
  }

  uint8_t ReadByte(uint32_t address) {
    ++cycles_;
    return port_.Read(address);
  }

  void WriteByte(uint32_t address, uint8_t value) {
    ++cycles_;
    port_.Write(address, value);
  }

  template <alu::Word T>
  T Read(Address at) {
    if constexpr (sizeof(T) == 1) {
      return ReadByte(at.low);
    } else if (uint16_t word; port_.ReadWord(at.low, at.high, &word)) {
      // Counts what two ReadByte() calls would. A port that returns false must not have touched
      // the bus, as both bytes are then read one by one.
      cycles_ += 2;
      return word;
    } else {
      const uint8_t low = ReadByte(at.low);
      return static_cast<T>(low | ReadByte(at.high) << 8);
    }
  }

  template <alu::Word T>
  void Write(Address at, T value, bool high_first) {
    const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
    if constexpr (sizeof(T) == 1) {
      WriteByte(at.low, low);
    } else if (port_.WriteWord(at.low, at.high, value, high_first)) {
      cycles_ += 2;
    } else if (high_first) {
      // Read-modify-write instructions store the high byte first, like pushes; plain stores go low
      // byte first.
      WriteByte(at.high, high);
      WriteByte(at.low, low);
    } else {
      WriteByte(at.low, low);
      WriteByte(at.high, high);
    }
  }

  // Pointers wrap within their bank.
  uint16_t ReadPointer(uint8_t bank, uint32_t offset) {
    // `offset` may be past 0xFFFF after indexing, and each byte's offset is cut to 16 bits by
    // itself: at 0xFFFF the high byte comes from offset 0 of the same bank.
    const uint8_t low = ReadByte(uint32_t{bank} << 16 | offset_of(offset));
    return static_cast<uint16_t>(low | ReadByte(uint32_t{bank} << 16 | offset_of(offset + 1)) << 8);
  }

  uint32_t ReadLongPointer(uint32_t offset) {
    const uint16_t pointer = ReadPointer(0, offset);
    return uint32_t{ReadByte(offset_of(offset + 2))} << 16 | pointer;
  }

  // The stack

  void SetStackPointer(uint32_t value) {
    // `value` may have stepped outside 16 bits or page 1. In emulation mode 0x00FF, one below
    // 0x0100, becomes 0x01FF; in native mode 0 - 1 becomes 0xFFFF.
    port_.sp() = static_cast<uint16_t>(r().e ? 0x100 | (value & 0xFF) : value);
  }

  template <alu::Word T>
  void Push(T value) {
    if constexpr (sizeof(T) == 2) Push(static_cast<uint8_t>(value >> 8));
    const uint16_t top = port_.sp();
    WriteByte(top, static_cast<uint8_t>(value));
    // SP names the next free byte, so it moves after the write, and once per byte: a word pushed
    // at 0x0100 in emulation mode continues at 0x01FF.
    SetStackPointer(top - 1u);
  }

  template <alu::Word T = uint8_t>
  T Pull() {
    SetStackPointer(port_.sp() + 1u);
    const uint8_t low = ReadByte(port_.sp());
    if constexpr (sizeof(T) == 1)
      return low;
    else
      return static_cast<T>(low | Pull() << 8);
  }

  // Addressing modes

  uint32_t DirectOffset() {
    const uint32_t offset = port_.dp() + Fetch();
    if (port_.dp() & 0xFF) Idle();
    return offset;
  }

  uint32_t DirectOffset(uint16_t index) {
    const uint32_t offset = DirectOffset() + index;
    Idle();
    return offset;
  }

  uint32_t StackOffset() {
    const uint32_t offset = port_.sp() + Fetch();
    Idle();
    return offset;
  }

  // Only a read with an 8-bit index that stays in its page saves the cycle for the carry.
  Address Indexed(uint16_t base, uint16_t index, DataAccess access) {
    // 0xF0 in the base's low byte plus an index of 0x10 makes 0x100 and costs the cycle; plus 0x0F
    // makes 0xFF and does not. Writes and modifies pay it in both cases.
    if (access != DataAccess::kRead || !port_.x() || (base & 0xFF) + index > 0xFF) Idle();
    return Linear(InDataBank(base) + index);
  }

  Address StackIndirectY() {
    const uint16_t pointer = ReadPointer(0, StackOffset());
    // Adding Y costs a cycle even when no page is crossed, unlike a read through Indexed().
    Idle();
    return Linear(InDataBank(pointer) + r().Y);
  }

  // clang-format off
  template <AddrMode kMode>
  Address Locate([[maybe_unused]] DataAccess access) {
    // Fetches the operand bytes, follows the mode's pointer and spends its idle cycles, so one
    // instruction may call this only once. Operands in the direct page or on the stack wrap within
    // bank 0; the other modes give linear addresses that run on into the next bank.
    if constexpr (kMode == kDirect)         return InBankZero(DirectOffset());
    if constexpr (kMode == kDirectX)        return InBankZero(DirectOffset(r().X));
    if constexpr (kMode == kDirectY)        return InBankZero(DirectOffset(r().Y));
    if constexpr (kMode == kIndirect)       return Linear(InDataBank(ReadPointer(0, DirectOffset())));
    if constexpr (kMode == kIndirectX)      return Linear(InDataBank(ReadPointer(0, DirectOffset(r().X))));
    if constexpr (kMode == kIndirectY)      return Indexed(ReadPointer(0, DirectOffset()), r().Y, access);
    if constexpr (kMode == kIndirectLong)   return Linear(ReadLongPointer(DirectOffset()));
    if constexpr (kMode == kIndirectLongY)  return Linear(ReadLongPointer(DirectOffset()) + r().Y);
    if constexpr (kMode == kStack)          return InBankZero(StackOffset());
    if constexpr (kMode == kStackIndirectY) return StackIndirectY();
    if constexpr (kMode == kAbsolute)       return Linear(InDataBank(Fetch<uint16_t>()));
    if constexpr (kMode == kAbsoluteX)      return Indexed(Fetch<uint16_t>(), r().X, access);
    if constexpr (kMode == kAbsoluteY)      return Indexed(Fetch<uint16_t>(), r().Y, access);
    if constexpr (kMode == kLong)           return Linear(FetchLong());
    if constexpr (kMode == kLongX)          return Linear(FetchLong() + r().X);
  }
  // clang-format on

  // An overridden operand does not come over the bus, so its cycles are internal ones.
  template <alu::Word T>
  T Immediate() {
    uint16_t value;
    // PC is at the operand, so one back is the opcode: the override is asked by instruction
    // address.
    if (!g_operand_override || !g_operand_override(advance_in_bank(ProgramAddress(), -1), &value))
        [[likely]]
      return Fetch<T>();
    // Keeps the instruction's cycle count as it would be with fetched bytes.
    for (size_t i = 0; i < sizeof(T); ++i) Idle();
    // Skips the operand in the code, which would otherwise be run as the next opcode.
    port_.pc() = static_cast<uint16_t>(port_.pc() + sizeof(T));
    return static_cast<T>(value);
  }

  // Instructions that are as wide as the accumulator or the index registers

  template <Mnemonic kOp, AddrMode kMode, alu::Word T>
  void Sized() {
    constexpr DataAccess kAccess = data_access(kOp);
    if constexpr (kAccess == DataAccess::kNone) {
      Move<kOp, T>();
    } else if constexpr (kMode == kAccumulator) {
      // Narrowed first, so that an 8-bit shift takes its carry from bit 7 or bit 0 and leaves A's
      // high byte alone.
      alu::StoreA(r().A, Modified<kOp>(static_cast<T>(r().A)));
    } else if constexpr (kOp == kBit && kMode == kImmediateM) {
      alu::BitImmediate(r(), static_cast<T>(r().A), Immediate<T>());
    } else if constexpr (kMode == kImmediateM || kMode == kImmediateX) {
      Consume<kOp>(Immediate<T>());
    } else if constexpr (kAccess == DataAccess::kRead) {
      Consume<kOp>(Read<T>(Locate<kMode>(kAccess)));
    } else if constexpr (kAccess == DataAccess::kWrite) {
      // A write other than STA, STX and STY stores 0, as STZ does.
      const uint16_t value = kOp == kSta ? r().A : kOp == kStx ? r().X : kOp == kSty ? r().Y : 0;
      Write(Locate<kMode>(kAccess), static_cast<T>(value), false);
    } else {
      // Located once and used for both accesses; a second Locate() would fetch operand bytes from
      // the following instruction.
      const Address at = Locate<kMode>(kAccess);
      const T value = Read<T>(at);
      Idle();
      Write(at, Modified<kOp>(value), true);
    }
  }

  template <alu::Word T>
  void LoadA(uint32_t value) {
    alu::StoreA(r().A, alu::Load(r(), static_cast<T>(value)));
  }

  template <alu::Word T>
  void LoadInto(uint16_t& reg, uint32_t value) {
    // Replaces the whole register, unlike LoadA(): an 8-bit result clears the high byte, which X
    // and Y need while they are narrow.
    reg = alu::Load(r(), static_cast<T>(value));
  }

  // clang-format off
  template <Mnemonic kOp, alu::Word T>
  void Consume(T operand) {
    [[maybe_unused]] const auto a = static_cast<T>(r().A);
    if constexpr (kOp == kLda) LoadA<T>(operand);
    if constexpr (kOp == kLdx) LoadInto<T>(r().X, operand);
    if constexpr (kOp == kLdy) LoadInto<T>(r().Y, operand);
    if constexpr (kOp == kOra) LoadA<T>(a | operand);
    if constexpr (kOp == kAnd) LoadA<T>(a & operand);
    if constexpr (kOp == kEor) LoadA<T>(a ^ operand);
    if constexpr (kOp == kAdc) alu::StoreA(r().A, alu::Adc(r(), a, operand));
    if constexpr (kOp == kSbc) alu::StoreA(r().A, alu::Sbc(r(), a, operand));
    if constexpr (kOp == kBit) alu::Bit(r(), a, operand);
    if constexpr (kOp == kCmp) alu::Compare(r(), a, operand);
    if constexpr (kOp == kCpx) alu::Compare(r(), static_cast<T>(r().X), operand);
    if constexpr (kOp == kCpy) alu::Compare(r(), static_cast<T>(r().Y), operand);
  }

  template <Mnemonic kOp, alu::Word T>
  T Modified(T value) {
    if constexpr (kOp == kAsl) return alu::Asl(r(), value);
    if constexpr (kOp == kLsr) return alu::Lsr(r(), value);
    if constexpr (kOp == kRol) return alu::Rol(r(), value);
    if constexpr (kOp == kRor) return alu::Ror(r(), value);
    if constexpr (kOp == kInc) return alu::Inc(r(), value);
    if constexpr (kOp == kDec) return alu::Dec(r(), value);
    // Z comes from A & value, not from the result, and N stays untouched.
    if constexpr (kOp == kTsb) return alu::Tsb(r(), static_cast<T>(r().A), value);
    if constexpr (kOp == kTrb) return alu::Trb(r(), static_cast<T>(r().A), value);
  }

  template <Mnemonic kOp, alu::Word T>
  void Move() {
    // The sum is cut to T by LoadInto(): an 8-bit INX of 0xFF gives 0x00 with Z set.
    if constexpr (kOp == kInx) LoadInto<T>(r().X, r().X + 1u);
    if constexpr (kOp == kIny) LoadInto<T>(r().Y, r().Y + 1u);
    if constexpr (kOp == kDex) LoadInto<T>(r().X, r().X - 1u);
    if constexpr (kOp == kDey) LoadInto<T>(r().Y, r().Y - 1u);
    if constexpr (kOp == kTax) LoadInto<T>(r().X, r().A);
    if constexpr (kOp == kTay) LoadInto<T>(r().Y, r().A);
    if constexpr (kOp == kTsx) LoadInto<T>(r().X, port_.sp());
    if constexpr (kOp == kTxy) LoadInto<T>(r().Y, r().X);
    if constexpr (kOp == kTyx) LoadInto<T>(r().X, r().Y);
    if constexpr (kOp == kTxa) LoadA<T>(r().X);
    if constexpr (kOp == kTya) LoadA<T>(r().Y);
    if constexpr (kOp == kPha) Push(static_cast<T>(r().A));
    if constexpr (kOp == kPhx) Push(static_cast<T>(r().X));
    if constexpr (kOp == kPhy) Push(static_cast<T>(r().Y));
    if constexpr (kOp == kPla) LoadA<T>(Pull<T>());
    if constexpr (kOp == kPlx) LoadInto<T>(r().X, Pull<T>());
    if constexpr (kOp == kPly) LoadInto<T>(r().Y, Pull<T>());
  }

  // Instructions of one width

  template <Mnemonic kOp>
  void Unsized() {
    if constexpr (kOp == kClc || kOp == kSec) r().c = kOp == kSec;
    if constexpr (kOp == kCld || kOp == kSed) r().d = kOp == kSed;
    if constexpr (kOp == kCli || kOp == kSei) r().i = kOp == kSei;
    if constexpr (kOp == kClv) r().v = 0;
    if constexpr (kOp == kRep) SetStatus(Status() & ~Fetch());
    if constexpr (kOp == kSep) SetStatus(Status() | Fetch());
    if constexpr (kOp == kXce) ExchangeCarryAndEmulation();
    if constexpr (kOp == kXba) ExchangeAccumulatorHalves();
    // These transfers move 16 bits whatever M says. The ones into SP set no flags.
    if constexpr (kOp == kTcd) LoadInto<uint16_t>(port_.dp(), r().A);
    if constexpr (kOp == kTdc) LoadA<uint16_t>(port_.dp());
    if constexpr (kOp == kTsc) LoadA<uint16_t>(port_.sp());
    if constexpr (kOp == kTcs) SetStackPointer(r().A);
    if constexpr (kOp == kTxs) SetStackPointer(r().X);
    if constexpr (kOp == kPhb) Push(r().DB);
    if constexpr (kOp == kPhd) Push(port_.dp());
    if constexpr (kOp == kPhk) Push(port_.pb());
    if constexpr (kOp == kPhp) Push(Status());
    if constexpr (kOp == kPlb) r().DB = alu::Load(r(), Pull());
    if constexpr (kOp == kPld) LoadInto<uint16_t>(port_.dp(), Pull<uint16_t>());
    if constexpr (kOp == kPlp) SetStatus(Pull());
    if constexpr (kOp == kPea) PushEffectiveAbsolute();
    if constexpr (kOp == kPei) Push(ReadPointer(0, DirectOffset()));
    if constexpr (kOp == kPer) PushEffectiveRelative();
    if constexpr (kOp == kMvn) MoveOneByte(+1);
    if constexpr (kOp == kMvp) MoveOneByte(-1);
    if constexpr (kOp == kWdm) Fetch();
    if constexpr (kOp == kWai) port_.Wait();
    if constexpr (kOp == kStp) port_.Stop();
  }
  // clang-format on

  void ExchangeCarryAndEmulation() {
    std::swap(r().c, r().e);
    // Writes the status back unchanged to apply the new mode: entering emulation forces M and X,
    // narrows the index registers and moves SP to page 1. On leaving it, M and X stay set.
    SetStatus(Status());
  }

  void ExchangeAccumulatorHalves() {
    r().A = static_cast<uint16_t>(r().A >> 8 | r().A << 8);
    // The flags come from the new low byte, whatever M says: 0x8000 becomes 0x0080, with N set and
    // Z clear.
    alu::Load(r(), static_cast<uint8_t>(r().A));
  }

  void PushEffectiveAbsolute() { Push(Fetch<uint16_t>()); }

  void PushEffectiveRelative() {
    const uint16_t displacement = Fetch<uint16_t>();
    Idle();
    // Relative to the next instruction, as PC is past the operand. A displacement of 0xFFFE counts
    // as -2 through the wrap to 16 bits.
    Push(static_cast<uint16_t>(port_.pc() + displacement));
  }

  // A block move is fetched anew for every byte, so that interrupts can come between them.
  void MoveOneByte(int step) {
    // The destination bank comes first in the instruction, and DB keeps it after the move.
    r().DB = Fetch();
    const uint8_t source_bank = Fetch();
    WriteByte(InDataBank(r().Y), ReadByte(uint32_t{source_bank} << 16 | r().X));
    r().X = static_cast<uint16_t>(r().X + step);
    r().Y = static_cast<uint16_t>(r().Y + step);
    // With narrow index registers 0xFF + 1 goes back to 0, so the move stays within the first page
    // of its bank.
    NarrowIndexRegisters();
    // A is the number of bytes less one, in 16 bits whatever M says: 2 moves three bytes. PC goes
    // back to the opcode until the count passes 0, which leaves A at 0xFFFF.
    if (r().A-- != 0) MoveProgramCounter(-3);
  }

  // Control transfers

  // clang-format off
  template <Mnemonic kOp, AddrMode kMode>
  void Transfer() {
    // One expression serves both branches of a pair: for BPL the right side is 0, for BMI 1. It
    // relies on the flags being exactly 0 or 1.
    if constexpr (kOp == kBpl || kOp == kBmi) BranchIf(r().n == (kOp == kBmi));
    if constexpr (kOp == kBvc || kOp == kBvs) BranchIf(r().v == (kOp == kBvs));
    if constexpr (kOp == kBcc || kOp == kBcs) BranchIf(r().c == (kOp == kBcs));
    if constexpr (kOp == kBne || kOp == kBeq) BranchIf(r().z == (kOp == kBeq));
    if constexpr (kOp == kBra) MoveProgramCounter(static_cast<int8_t>(Fetch()));
    if constexpr (kOp == kBrl) MoveProgramCounter(Fetch<uint16_t>());

    if constexpr (kOp == kJmp && kMode == kAbsolute)             port_.pc() = Fetch<uint16_t>();
    if constexpr (kOp == kJmp && kMode == kAbsoluteIndirect)     port_.pc() = ReadPointer(0, Fetch<uint16_t>());
    if constexpr (kOp == kJmp && kMode == kAbsoluteIndirectX)    JumpThroughTable(Fetch<uint16_t>());
    if constexpr (kOp == kJml && kMode == kLong)                 JumpLong(FetchLong());
    if constexpr (kOp == kJml && kMode == kAbsoluteIndirectLong) JumpLong(ReadLongPointer(Fetch<uint16_t>()));
    if constexpr (kOp == kJsr && kMode == kAbsolute)             Call();
    if constexpr (kOp == kJsr && kMode == kAbsoluteIndirectX)    CallThroughTable();
    if constexpr (kOp == kJsl)                                   CallLong();

    if constexpr (kOp == kRts || kOp == kRtl) port_.pc() = static_cast<uint16_t>(Pull<uint16_t>() + 1);
    if constexpr (kOp == kRtl) port_.pb() = Pull();
    if constexpr (kOp == kRti) ReturnFromInterrupt();
    if constexpr (kOp == kBrk) Break();
    if constexpr (kOp == kCop) Coprocessor();
  }
  // clang-format on

  void MoveProgramCounter(int bytes) { port_.pc() = static_cast<uint16_t>(port_.pc() + bytes); }

  void BranchIf(bool taken) {
    const auto displacement = static_cast<int8_t>(Fetch());
    if (!taken) return;
    Idle();
    MoveProgramCounter(displacement);
  }

  void JumpLong(uint32_t target) {
    port_.pb() = bank_of(target);
    port_.pc() = offset_of(target);
  }

  void JumpThroughTable(uint16_t table) {
    Idle();
    port_.pc() = ReadPointer(port_.pb(), uint32_t{table} + r().X);
  }

  // A call pushes the address of its own last byte.
  void Call() {
    const uint16_t target = Fetch<uint16_t>();
    Idle();
    // A JSR at 0x8000 has PC at 0x8003 here and pushes 0x8002; RTS adds the one back.
    Push(static_cast<uint16_t>(port_.pc() - 1));
    port_.pc() = target;
  }

  void CallThroughTable() {
    const uint8_t low = Fetch();
    // The chip pushes between the two operand bytes. PC is then at the last byte already, so
    // nothing is subtracted.
    Push(port_.pc());
    JumpThroughTable(static_cast<uint16_t>(low | Fetch() << 8));
  }

  void CallLong() {
    const uint16_t target = Fetch<uint16_t>();
    // The caller's bank has to be pushed before JumpLong() replaces it, and the chip does so
    // before it fetches the target's bank.
    Push(port_.pb());
    Idle();
    const uint8_t bank = Fetch();
    Push(static_cast<uint16_t>(port_.pc() - 1));
    JumpLong(uint32_t{bank} << 16 | target);
  }

  void ReturnFromInterrupt() {
    SetStatus(Pull());
    // No 1 is added: interrupts push the address of the instruction to resume at.
    port_.pc() = Pull<uint16_t>();
    if (!r().e) port_.pb() = Pull();
  }

  void Break() {
    if (port_.ReportsBrk())
      interp816_report_brk(advance_in_bank(ProgramAddress(), -1), port_.m(), port_.x(), r().e,
                           port_.sp());
    // Steps over the byte after the opcode, so RTI resumes two bytes after the start of the BRK.
    Fetch();
    Interrupt(kBrkVector, r().e ? Status() | kFlagX : Status());
  }

  void Coprocessor() {
    Fetch();
    Interrupt(kCopVector, Status());
  }

  Port& port_;
  uint32_t cycles_ = 0;
};

// A table of `Handler<opcode>::Run` for all 256 opcodes.
template <template <uint8_t> typename Handler>
constexpr auto MakeOpcodeTable() {
  // Expands the handlers in opcode order, so the opcode is the index. Every Run needs the same
  // signature for the array's type to be deduced.
  return []<size_t... kOpcode>(std::index_sequence<kOpcode...>) {
    return std::array{&Handler<kOpcode>::Run...};
  }
  (std::make_index_sequence<256>{});
}
