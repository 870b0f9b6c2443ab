// The SPC700 instruction set, over any bus.
//
//   const int cycles = SpcInstruction(spc, bus).Run();
//
// A bus offers Read(address, cycle) and Write(address, value, cycle), where `cycle` is the access's
// place within the instruction. Those cycles are looked up by the number of the access, so the
// order of accesses below is part of the timing: do not add or drop one without spc_timing.h.
#pragma once

#include <cstdint>

#include "apu/spc.h"
#include "apu/spc_timing.h"

inline uint8_t spc_getFlags(const SpcRegisters& r) {
  return r.n << 7 | r.v << 6 | r.p << 5 | r.b << 4 | r.h << 3 | r.i << 2 | r.z << 1 | r.c;
}

inline void spc_setFlags(SpcRegisters& r, uint8_t psw) {
  r.n = psw >> 7 & 1;
  r.v = psw >> 6 & 1;
  r.p = psw >> 5 & 1;
  r.b = psw >> 4 & 1;
  r.h = psw >> 3 & 1;
  r.i = psw >> 2 & 1;
  r.z = psw >> 1 & 1;
  r.c = psw & 1;
}

template <typename Bus>
class SpcInstruction {
 public:
  SpcInstruction(Spc& spc, Bus& bus) : r(spc), bus_(bus) {}

  // Fetches and executes the instruction at PC, and returns its length in cycles.
  int Run() {
    r.instruction_address = r.pc;
    r.opcode = opcode_ = spc_readOpcode();
    cycles_ = cyclesPerOpcode[opcode_];
    Execute();
    r.access_index = accesses_;
    return r.cycles = cycles_;
  }

 private:
  static constexpr uint16_t kStackPage = 0x0100;
  static constexpr uint16_t kUpperPage = 0xFF00;
  static constexpr uint16_t kFirstCallVector = 0xFFDE;  // TCALL 0 and BRK; the others lie below.

  // A value bound for memory.
  struct Move {
    uint16_t address;
    uint8_t value;
  };
  struct WordAddress {
    uint16_t low, high;
  };
  struct BitAddress {
    uint16_t address;
    uint8_t mask;
  };

  void Execute();

  // ---- The bus ----

  uint8_t spc_read(uint16_t address) {
    return bus_.Read(address, SpcAccessCycle(opcode_, accesses_++));
  }
  void spc_write(uint16_t address, uint8_t value) {
    bus_.Write(address, value, SpcAccessCycle(opcode_, accesses_++));
  }
  uint16_t spc_readWord(uint16_t low_address, uint16_t high_address) {
    const uint8_t low = spc_read(low_address);
    return low | spc_read(high_address) << 8;
  }
  uint8_t spc_readOpcode() { return spc_read(r.pc++); }
  uint16_t spc_readOpcodeWord() {
    const uint8_t low = spc_readOpcode();
    return low | spc_readOpcode() << 8;
  }
  void spc_pushByte(uint8_t value) { spc_write(kStackPage | r.sp--, value); }
  uint8_t spc_pullByte() { return spc_read(kStackPage | ++r.sp); }
  void spc_pushWord(uint16_t value) {
    spc_pushByte(value >> 8);
    spc_pushByte(value & 0xFF);
  }
  uint16_t spc_pullWord() {
    const uint8_t low = spc_pullByte();
    return low | spc_pullByte() << 8;
  }
  uint16_t ReadVector(uint16_t address) { return spc_readWord(address, address + 1); }

  // ---- Operands. Whatever is formed from a direct-page address wraps inside the page. ----

  uint16_t Direct(uint8_t offset) const { return r.p << 8 | offset; }
  uint16_t Immediate() { return r.pc++; }
  uint16_t Absolute(uint8_t index = 0) { return spc_readOpcodeWord() + index; }
  uint16_t DirectPointer(uint8_t at) { return spc_readWord(Direct(at), Direct(at + 1)); }
  uint16_t spc_adrDp() { return Direct(spc_readOpcode()); }
  uint16_t spc_adrDpx() { return Direct(spc_readOpcode() + r.x); }
  uint16_t spc_adrDpy() { return Direct(spc_readOpcode() + r.y); }
  uint16_t spc_adrIdx() { return DirectPointer(spc_readOpcode() + r.x); }
  uint16_t spc_adrIdy() { return DirectPointer(spc_readOpcode()) + r.y; }
  Move spc_adrDpDp() {
    const uint8_t value = spc_read(spc_adrDp());
    return {spc_adrDp(), value};
  }
  Move spc_adrDpImm() {
    const uint8_t value = spc_readOpcode();
    return {spc_adrDp(), value};
  }
  Move spc_adrIndInd() { return {Direct(r.x), spc_read(Direct(r.y))}; }
  WordAddress spc_adrDpWord() {
    const uint8_t offset = spc_readOpcode();
    return {Direct(offset), Direct(offset + 1)};
  }
  BitAddress MemoryBit() {
    const uint16_t operand = spc_readOpcodeWord();
    return {static_cast<uint16_t>(operand & 0x1FFF), static_cast<uint8_t>(1 << (operand >> 13))};
  }

  // ---- The arithmetic unit ----

  uint8_t Zn(uint8_t value) {
    r.z = value == 0;
    r.n = value >> 7;
    return value;
  }
  void Compare(uint8_t left, uint8_t right) {
    r.c = left >= right;
    Zn(left - right);
  }
  uint8_t Add(uint8_t left, uint8_t right) {
    const unsigned sum = left + right + r.c;
    r.c = sum > 0xFF;
    r.h = ((left ^ right ^ sum) & 0x10) != 0;
    r.v = (~(left ^ right) & (left ^ sum) & 0x80) != 0;
    return Zn(sum);
  }
  uint8_t Subtract(uint8_t left, uint8_t right) { return Add(left, ~right); }
  uint8_t ShiftLeft(uint8_t value, uint8_t bit_in) {
    r.c = value >> 7;
    return Zn(value << 1 | bit_in);
  }
  uint8_t ShiftRight(uint8_t value, uint8_t bit_in) {
    r.c = value & 1;
    return Zn(value >> 1 | bit_in << 7);
  }

  // ---- Into a register ----

  void spc_or(uint16_t address) { r.a = Zn(r.a | spc_read(address)); }
  void spc_and(uint16_t address) { r.a = Zn(r.a & spc_read(address)); }
  void spc_eor(uint16_t address) { r.a = Zn(r.a ^ spc_read(address)); }
  void spc_adc(uint16_t address) { r.a = Add(r.a, spc_read(address)); }
  void spc_sbc(uint16_t address) { r.a = Subtract(r.a, spc_read(address)); }
  void spc_cmp(uint16_t address) { Compare(r.a, spc_read(address)); }
  void spc_cmpx(uint16_t address) { Compare(r.x, spc_read(address)); }
  void spc_cmpy(uint16_t address) { Compare(r.y, spc_read(address)); }
  void spc_mov(uint16_t address) { r.a = Zn(spc_read(address)); }
  void spc_movx(uint16_t address) { r.x = Zn(spc_read(address)); }
  void spc_movy(uint16_t address) { r.y = Zn(spc_read(address)); }

  // ---- Into memory ----

  void spc_orm(Move m) { spc_write(m.address, Zn(spc_read(m.address) | m.value)); }
  void spc_andm(Move m) { spc_write(m.address, Zn(spc_read(m.address) & m.value)); }
  void spc_eorm(Move m) { spc_write(m.address, Zn(spc_read(m.address) ^ m.value)); }
  void spc_adcm(Move m) { spc_write(m.address, Add(spc_read(m.address), m.value)); }
  void spc_sbcm(Move m) { spc_write(m.address, Subtract(spc_read(m.address), m.value)); }
  void spc_cmpm(Move m) { Compare(spc_read(m.address), m.value); }
  void spc_asl(uint16_t address) { spc_write(address, ShiftLeft(spc_read(address), 0)); }
  void spc_rol(uint16_t address) { spc_write(address, ShiftLeft(spc_read(address), r.c)); }
  void spc_lsr(uint16_t address) { spc_write(address, ShiftRight(spc_read(address), 0)); }
  void spc_ror(uint16_t address) { spc_write(address, ShiftRight(spc_read(address), r.c)); }
  void spc_inc(uint16_t address) { spc_write(address, Zn(spc_read(address) + 1)); }
  void spc_dec(uint16_t address) { spc_write(address, Zn(spc_read(address) - 1)); }
  uint8_t CountDown(uint16_t address) {
    const uint8_t value = spc_read(address) - 1;
    spc_write(address, value);
    return value;
  }

  void Write(Move m) { spc_write(m.address, m.value); }
  // Nearly every store reads its target first, which is enough to clear a timer's counter.
  void Store(Move m) {
    spc_read(m.address);
    Write(m);
  }
  void spc_movs(uint16_t address) { Store({address, r.a}); }
  void spc_movsx(uint16_t address) { Store({address, r.x}); }
  void spc_movsy(uint16_t address) { Store({address, r.y}); }

  // ---- Words ----

  uint16_t Ya() const { return r.y << 8 | r.a; }
  void SetYa(uint16_t value) {
    r.a = value & 0xFF;
    r.y = value >> 8;
  }
  uint16_t ZnWord(uint16_t value) {
    r.z = value == 0;
    r.n = value >> 15;
    return value;
  }
  uint16_t ReadDirectWord() { return DirectPointer(spc_readOpcode()); }
  void StoreYa(WordAddress word) {
    Store({word.low, r.a});
    spc_write(word.high, r.y);
  }
  void spc_incdecw(WordAddress word, int delta) {
    const int low = spc_read(word.low) + delta;
    spc_write(word.low, low & 0xFF);
    spc_write(word.high, ZnWord((spc_read(word.high) << 8) + low) >> 8);
  }
  void CompareWord(uint16_t value) {
    r.c = Ya() >= value;
    ZnWord(Ya() - value);
  }
  // Two byte additions, so H, V, C and N are the high byte's.
  void AddWord(uint16_t value, uint8_t carry) {
    r.c = carry;
    r.a = Add(r.a, value & 0xFF);
    r.y = Add(r.y, value >> 8);
    r.z = Ya() == 0;
  }

  void Multiply() {
    SetYa(r.y * r.a);
    Zn(r.y);
  }
  // The chip's own nine steps of rotate and subtract, which give its odd results on overflow.
  void Divide() {
    constexpr uint32_t kSeventeenBits = 0x1FFFF;
    const uint32_t divisor = r.x << 9;
    uint32_t work = Ya();
    for (int step = 0; step < 9; ++step) {
      work = (work << 1 | work >> 16) & kSeventeenBits;
      if (work >= divisor) work ^= 1;
      if (work & 1) work = (work - divisor) & kSeventeenBits;
    }
    r.h = (r.y & 0xF) >= (r.x & 0xF);
    r.v = work >> 8 & 1;
    r.y = work >> 9;
    r.a = Zn(work & 0xFF);
  }
  void DecimalAdjustAdd() {
    if (r.c || r.a > 0x99) {
      r.a += 0x60;
      r.c = 1;
    }
    if (r.h || (r.a & 0xF) > 9) r.a += 6;
    Zn(r.a);
  }
  void DecimalAdjustSubtract() {
    if (!r.c || r.a > 0x99) {
      r.a -= 0x60;
      r.c = 0;
    }
    if (!r.h || (r.a & 0xF) > 9) r.a -= 6;
    Zn(r.a);
  }

  // ---- Bits ----

  static uint8_t WithBits(uint8_t value, uint8_t mask, bool set) {
    return set ? value | mask : value & ~mask;
  }
  bool ReadDirectBit(int bit) { return spc_read(spc_adrDp()) >> bit & 1; }
  void AssignBit(int bit, bool set) {
    const uint16_t address = spc_adrDp();
    spc_write(address, WithBits(spc_read(address), 1 << bit, set));
  }
  void TestAndAssignBits(bool set) {
    const uint16_t address = Absolute();
    const uint8_t value = spc_read(address);
    Zn(r.a - value);
    spc_write(address, WithBits(value, r.a, set));
  }
  bool ReadMemoryBit() {
    const BitAddress bit = MemoryBit();
    return spc_read(bit.address) & bit.mask;
  }
  void StoreCarryBit() {
    const BitAddress bit = MemoryBit();
    spc_write(bit.address, WithBits(spc_read(bit.address), bit.mask, r.c));
  }
  void FlipMemoryBit() {
    const BitAddress bit = MemoryBit();
    spc_write(bit.address, spc_read(bit.address) ^ bit.mask);
  }

  // ---- Control ----

  uint16_t BranchTarget() {
    const auto displacement = static_cast<int8_t>(spc_readOpcode());
    return r.pc + displacement;
  }
  void BranchIf(bool taken) {
    const uint16_t target = BranchTarget();
    if (!taken) return;
    r.pc = target;
    cycles_ += kBranchTakenCycles;
  }
  void Call(uint16_t target) {
    spc_pushWord(r.pc);
    r.pc = target;
  }
  void TableCall(int entry) {
    spc_pushWord(r.pc);
    r.pc = ReadVector(kFirstCallVector - 2 * entry);
  }
  void Break() {
    spc_pushWord(r.pc);
    spc_pushByte(spc_getFlags(r));
    r.b = 1;
    r.i = 0;
    r.pc = ReadVector(kFirstCallVector);
  }
  void ReturnFromInterrupt() {
    spc_setFlags(r, spc_pullByte());
    r.pc = spc_pullWord();
  }

  Spc& r;  // The registers, named briefly for the sake of the table below.
  Bus& bus_;
  uint8_t opcode_ = 0;
  uint8_t accesses_ = 0;
  uint8_t cycles_ = 0;
};

template <typename Bus>
void SpcInstruction<Bus>::Execute() {
  // clang-format off
  switch (opcode_) {
    // Logic, comparison and addition.
    case 0x04: spc_or(spc_adrDp()); break;                     // OR A,dp
    case 0x05: spc_or(Absolute()); break;                      // OR A,!abs
    case 0x06: spc_or(Direct(r.x)); break;                     // OR A,(X)
    case 0x07: spc_or(spc_adrIdx()); break;                    // OR A,[dp+X]
    case 0x08: spc_or(Immediate()); break;                     // OR A,#imm
    case 0x14: spc_or(spc_adrDpx()); break;                    // OR A,dp+X
    case 0x15: spc_or(Absolute(r.x)); break;                   // OR A,!abs+X
    case 0x16: spc_or(Absolute(r.y)); break;                   // OR A,!abs+Y
    case 0x17: spc_or(spc_adrIdy()); break;                    // OR A,[dp]+Y
    case 0x09: spc_orm(spc_adrDpDp()); break;                  // OR dp,dp
    case 0x18: spc_orm(spc_adrDpImm()); break;                 // OR dp,#imm
    case 0x19: spc_orm(spc_adrIndInd()); break;                // OR (X),(Y)

    case 0x24: spc_and(spc_adrDp()); break;                    // AND A,dp
    case 0x25: spc_and(Absolute()); break;                     // AND A,!abs
    case 0x26: spc_and(Direct(r.x)); break;                    // AND A,(X)
    case 0x27: spc_and(spc_adrIdx()); break;                   // AND A,[dp+X]
    case 0x28: spc_and(Immediate()); break;                    // AND A,#imm
    case 0x34: spc_and(spc_adrDpx()); break;                   // AND A,dp+X
    case 0x35: spc_and(Absolute(r.x)); break;                  // AND A,!abs+X
    case 0x36: spc_and(Absolute(r.y)); break;                  // AND A,!abs+Y
    case 0x37: spc_and(spc_adrIdy()); break;                   // AND A,[dp]+Y
    case 0x29: spc_andm(spc_adrDpDp()); break;                 // AND dp,dp
    case 0x38: spc_andm(spc_adrDpImm()); break;                // AND dp,#imm
    case 0x39: spc_andm(spc_adrIndInd()); break;               // AND (X),(Y)

    case 0x44: spc_eor(spc_adrDp()); break;                    // EOR A,dp
    case 0x45: spc_eor(Absolute()); break;                     // EOR A,!abs
    case 0x46: spc_eor(Direct(r.x)); break;                    // EOR A,(X)
    case 0x47: spc_eor(spc_adrIdx()); break;                   // EOR A,[dp+X]
    case 0x48: spc_eor(Immediate()); break;                    // EOR A,#imm
    case 0x54: spc_eor(spc_adrDpx()); break;                   // EOR A,dp+X
    case 0x55: spc_eor(Absolute(r.x)); break;                  // EOR A,!abs+X
    case 0x56: spc_eor(Absolute(r.y)); break;                  // EOR A,!abs+Y
    case 0x57: spc_eor(spc_adrIdy()); break;                   // EOR A,[dp]+Y
    case 0x49: spc_eorm(spc_adrDpDp()); break;                 // EOR dp,dp
    case 0x58: spc_eorm(spc_adrDpImm()); break;                // EOR dp,#imm
    case 0x59: spc_eorm(spc_adrIndInd()); break;               // EOR (X),(Y)

    case 0x64: spc_cmp(spc_adrDp()); break;                    // CMP A,dp
    case 0x65: spc_cmp(Absolute()); break;                     // CMP A,!abs
    case 0x66: spc_cmp(Direct(r.x)); break;                    // CMP A,(X)
    case 0x67: spc_cmp(spc_adrIdx()); break;                   // CMP A,[dp+X]
    case 0x68: spc_cmp(Immediate()); break;                    // CMP A,#imm
    case 0x74: spc_cmp(spc_adrDpx()); break;                   // CMP A,dp+X
    case 0x75: spc_cmp(Absolute(r.x)); break;                  // CMP A,!abs+X
    case 0x76: spc_cmp(Absolute(r.y)); break;                  // CMP A,!abs+Y
    case 0x77: spc_cmp(spc_adrIdy()); break;                   // CMP A,[dp]+Y
    case 0x69: spc_cmpm(spc_adrDpDp()); break;                 // CMP dp,dp
    case 0x78: spc_cmpm(spc_adrDpImm()); break;                // CMP dp,#imm
    case 0x79: spc_cmpm(spc_adrIndInd()); break;               // CMP (X),(Y)

    case 0x84: spc_adc(spc_adrDp()); break;                    // ADC A,dp
    case 0x85: spc_adc(Absolute()); break;                     // ADC A,!abs
    case 0x86: spc_adc(Direct(r.x)); break;                    // ADC A,(X)
    case 0x87: spc_adc(spc_adrIdx()); break;                   // ADC A,[dp+X]
    case 0x88: spc_adc(Immediate()); break;                    // ADC A,#imm
    case 0x94: spc_adc(spc_adrDpx()); break;                   // ADC A,dp+X
    case 0x95: spc_adc(Absolute(r.x)); break;                  // ADC A,!abs+X
    case 0x96: spc_adc(Absolute(r.y)); break;                  // ADC A,!abs+Y
    case 0x97: spc_adc(spc_adrIdy()); break;                   // ADC A,[dp]+Y
    case 0x89: spc_adcm(spc_adrDpDp()); break;                 // ADC dp,dp
    case 0x98: spc_adcm(spc_adrDpImm()); break;                // ADC dp,#imm
    case 0x99: spc_adcm(spc_adrIndInd()); break;               // ADC (X),(Y)

    case 0xA4: spc_sbc(spc_adrDp()); break;                    // SBC A,dp
    case 0xA5: spc_sbc(Absolute()); break;                     // SBC A,!abs
    case 0xA6: spc_sbc(Direct(r.x)); break;                    // SBC A,(X)
    case 0xA7: spc_sbc(spc_adrIdx()); break;                   // SBC A,[dp+X]
    case 0xA8: spc_sbc(Immediate()); break;                    // SBC A,#imm
    case 0xB4: spc_sbc(spc_adrDpx()); break;                   // SBC A,dp+X
    case 0xB5: spc_sbc(Absolute(r.x)); break;                  // SBC A,!abs+X
    case 0xB6: spc_sbc(Absolute(r.y)); break;                  // SBC A,!abs+Y
    case 0xB7: spc_sbc(spc_adrIdy()); break;                   // SBC A,[dp]+Y
    case 0xA9: spc_sbcm(spc_adrDpDp()); break;                 // SBC dp,dp
    case 0xB8: spc_sbcm(spc_adrDpImm()); break;                // SBC dp,#imm
    case 0xB9: spc_sbcm(spc_adrIndInd()); break;               // SBC (X),(Y)

    case 0xC8: spc_cmpx(Immediate()); break;                   // CMP X,#imm
    case 0x3E: spc_cmpx(spc_adrDp()); break;                   // CMP X,dp
    case 0x1E: spc_cmpx(Absolute()); break;                    // CMP X,!abs
    case 0xAD: spc_cmpy(Immediate()); break;                   // CMP Y,#imm
    case 0x7E: spc_cmpy(spc_adrDp()); break;                   // CMP Y,dp
    case 0x5E: spc_cmpy(Absolute()); break;                    // CMP Y,!abs

    // Loads.
    case 0xE4: spc_mov(spc_adrDp()); break;                    // MOV A,dp
    case 0xE5: spc_mov(Absolute()); break;                     // MOV A,!abs
    case 0xE6: spc_mov(Direct(r.x)); break;                    // MOV A,(X)
    case 0xE7: spc_mov(spc_adrIdx()); break;                   // MOV A,[dp+X]
    case 0xE8: spc_mov(Immediate()); break;                    // MOV A,#imm
    case 0xF4: spc_mov(spc_adrDpx()); break;                   // MOV A,dp+X
    case 0xF5: spc_mov(Absolute(r.x)); break;                  // MOV A,!abs+X
    case 0xF6: spc_mov(Absolute(r.y)); break;                  // MOV A,!abs+Y
    case 0xF7: spc_mov(spc_adrIdy()); break;                   // MOV A,[dp]+Y
    case 0xBF: spc_mov(Direct(r.x++)); break;                  // MOV A,(X)+
    case 0xCD: spc_movx(Immediate()); break;                   // MOV X,#imm
    case 0xF8: spc_movx(spc_adrDp()); break;                   // MOV X,dp
    case 0xF9: spc_movx(spc_adrDpy()); break;                  // MOV X,dp+Y
    case 0xE9: spc_movx(Absolute()); break;                    // MOV X,!abs
    case 0x8D: spc_movy(Immediate()); break;                   // MOV Y,#imm
    case 0xEB: spc_movy(spc_adrDp()); break;                   // MOV Y,dp
    case 0xFB: spc_movy(spc_adrDpx()); break;                  // MOV Y,dp+X
    case 0xEC: spc_movy(Absolute()); break;                    // MOV Y,!abs

    // Stores.
    case 0xC4: spc_movs(spc_adrDp()); break;                   // MOV dp,A
    case 0xC5: spc_movs(Absolute()); break;                    // MOV !abs,A
    case 0xC6: spc_movs(Direct(r.x)); break;                   // MOV (X),A
    case 0xC7: spc_movs(spc_adrIdx()); break;                  // MOV [dp+X],A
    case 0xD4: spc_movs(spc_adrDpx()); break;                  // MOV dp+X,A
    case 0xD5: spc_movs(Absolute(r.x)); break;                 // MOV !abs+X,A
    case 0xD6: spc_movs(Absolute(r.y)); break;                 // MOV !abs+Y,A
    case 0xD7: spc_movs(spc_adrIdy()); break;                  // MOV [dp]+Y,A
    case 0xAF: spc_write(Direct(r.x++), r.a); break;           // MOV (X)+,A
    case 0xD8: spc_movsx(spc_adrDp()); break;                  // MOV dp,X
    case 0xD9: spc_movsx(spc_adrDpy()); break;                 // MOV dp+Y,X
    case 0xC9: spc_movsx(Absolute()); break;                   // MOV !abs,X
    case 0xCB: spc_movsy(spc_adrDp()); break;                  // MOV dp,Y
    case 0xDB: spc_movsy(spc_adrDpx()); break;                 // MOV dp+X,Y
    case 0xCC: spc_movsy(Absolute()); break;                   // MOV !abs,Y
    case 0x8F: Store(spc_adrDpImm()); break;                   // MOV dp,#imm
    case 0xFA: Write(spc_adrDpDp()); break;                    // MOV dp,dp

    // Transfers and the stack.
    case 0x7D: r.a = Zn(r.x); break;                           // MOV A,X
    case 0xDD: r.a = Zn(r.y); break;                           // MOV A,Y
    case 0x5D: r.x = Zn(r.a); break;                           // MOV X,A
    case 0xFD: r.y = Zn(r.a); break;                           // MOV Y,A
    case 0x9D: r.x = Zn(r.sp); break;                          // MOV X,SP
    case 0xBD: r.sp = r.x; break;                              // MOV SP,X
    case 0x0D: spc_pushByte(spc_getFlags(r)); break;           // PUSH PSW
    case 0x2D: spc_pushByte(r.a); break;                       // PUSH A
    case 0x4D: spc_pushByte(r.x); break;                       // PUSH X
    case 0x6D: spc_pushByte(r.y); break;                       // PUSH Y
    case 0x8E: spc_setFlags(r, spc_pullByte()); break;         // POP PSW
    case 0xAE: r.a = spc_pullByte(); break;                    // POP A
    case 0xCE: r.x = spc_pullByte(); break;                    // POP X
    case 0xEE: r.y = spc_pullByte(); break;                    // POP Y

    // Shifts and counting.
    case 0x0B: spc_asl(spc_adrDp()); break;                    // ASL dp
    case 0x1B: spc_asl(spc_adrDpx()); break;                   // ASL dp+X
    case 0x0C: spc_asl(Absolute()); break;                     // ASL !abs
    case 0x1C: r.a = ShiftLeft(r.a, 0); break;                 // ASL A
    case 0x2B: spc_rol(spc_adrDp()); break;                    // ROL dp
    case 0x3B: spc_rol(spc_adrDpx()); break;                   // ROL dp+X
    case 0x2C: spc_rol(Absolute()); break;                     // ROL !abs
    case 0x3C: r.a = ShiftLeft(r.a, r.c); break;               // ROL A
    case 0x4B: spc_lsr(spc_adrDp()); break;                    // LSR dp
    case 0x5B: spc_lsr(spc_adrDpx()); break;                   // LSR dp+X
    case 0x4C: spc_lsr(Absolute()); break;                     // LSR !abs
    case 0x5C: r.a = ShiftRight(r.a, 0); break;                // LSR A
    case 0x6B: spc_ror(spc_adrDp()); break;                    // ROR dp
    case 0x7B: spc_ror(spc_adrDpx()); break;                   // ROR dp+X
    case 0x6C: spc_ror(Absolute()); break;                     // ROR !abs
    case 0x7C: r.a = ShiftRight(r.a, r.c); break;              // ROR A
    case 0x8B: spc_dec(spc_adrDp()); break;                    // DEC dp
    case 0x9B: spc_dec(spc_adrDpx()); break;                   // DEC dp+X
    case 0x8C: spc_dec(Absolute()); break;                     // DEC !abs
    case 0x9C: r.a = Zn(r.a - 1); break;                       // DEC A
    case 0xAB: spc_inc(spc_adrDp()); break;                    // INC dp
    case 0xBB: spc_inc(spc_adrDpx()); break;                   // INC dp+X
    case 0xAC: spc_inc(Absolute()); break;                     // INC !abs
    case 0xBC: r.a = Zn(r.a + 1); break;                       // INC A
    case 0x1D: r.x = Zn(r.x - 1); break;                       // DEC X
    case 0x3D: r.x = Zn(r.x + 1); break;                       // INC X
    case 0xDC: r.y = Zn(r.y - 1); break;                       // DEC Y
    case 0xFC: r.y = Zn(r.y + 1); break;                       // INC Y

    // Words, and the rest of the arithmetic.
    case 0x1A: spc_incdecw(spc_adrDpWord(), -1); break;        // DECW dp
    case 0x3A: spc_incdecw(spc_adrDpWord(), +1); break;        // INCW dp
    case 0x5A: CompareWord(ReadDirectWord()); break;           // CMPW YA,dp
    case 0x7A: AddWord(ReadDirectWord(), 0); break;            // ADDW YA,dp
    case 0x9A: AddWord(~ReadDirectWord(), 1); break;           // SUBW YA,dp
    case 0xBA: SetYa(ZnWord(ReadDirectWord())); break;         // MOVW YA,dp
    case 0xDA: StoreYa(spc_adrDpWord()); break;                // MOVW dp,YA
    case 0xCF: Multiply(); break;                              // MUL YA
    case 0x9E: Divide(); break;                                // DIV YA,X
    case 0xDF: DecimalAdjustAdd(); break;                      // DAA A
    case 0xBE: DecimalAdjustSubtract(); break;                 // DAS A
    case 0x9F: r.a = Zn(r.a << 4 | r.a >> 4); break;           // XCN A

    // Bits.
    case 0x02: AssignBit(0, true); break;                      // SET1 dp.0
    case 0x22: AssignBit(1, true); break;                      // SET1 dp.1
    case 0x42: AssignBit(2, true); break;                      // SET1 dp.2
    case 0x62: AssignBit(3, true); break;                      // SET1 dp.3
    case 0x82: AssignBit(4, true); break;                      // SET1 dp.4
    case 0xA2: AssignBit(5, true); break;                      // SET1 dp.5
    case 0xC2: AssignBit(6, true); break;                      // SET1 dp.6
    case 0xE2: AssignBit(7, true); break;                      // SET1 dp.7
    case 0x12: AssignBit(0, false); break;                     // CLR1 dp.0
    case 0x32: AssignBit(1, false); break;                     // CLR1 dp.1
    case 0x52: AssignBit(2, false); break;                     // CLR1 dp.2
    case 0x72: AssignBit(3, false); break;                     // CLR1 dp.3
    case 0x92: AssignBit(4, false); break;                     // CLR1 dp.4
    case 0xB2: AssignBit(5, false); break;                     // CLR1 dp.5
    case 0xD2: AssignBit(6, false); break;                     // CLR1 dp.6
    case 0xF2: AssignBit(7, false); break;                     // CLR1 dp.7
    case 0x0E: TestAndAssignBits(true); break;                 // TSET1 !abs
    case 0x4E: TestAndAssignBits(false); break;                // TCLR1 !abs
    case 0x0A: r.c |= ReadMemoryBit(); break;                  // OR1 C,m.b
    case 0x2A: r.c |= !ReadMemoryBit(); break;                 // OR1 C,/m.b
    case 0x4A: r.c &= ReadMemoryBit(); break;                  // AND1 C,m.b
    case 0x6A: r.c &= !ReadMemoryBit(); break;                 // AND1 C,/m.b
    case 0x8A: r.c ^= ReadMemoryBit(); break;                  // EOR1 C,m.b
    case 0xAA: r.c = ReadMemoryBit(); break;                   // MOV1 C,m.b
    case 0xCA: StoreCarryBit(); break;                         // MOV1 m.b,C
    case 0xEA: FlipMemoryBit(); break;                         // NOT1 m.b

    // Flags.
    case 0x60: r.c = 0; break;                                 // CLRC
    case 0x80: r.c = 1; break;                                 // SETC
    case 0xED: r.c = !r.c; break;                              // NOTC
    case 0xE0: r.v = r.h = 0; break;                           // CLRV
    case 0x20: r.p = 0; break;                                 // CLRP
    case 0x40: r.p = 1; break;                                 // SETP
    case 0xA0: r.i = 1; break;                                 // EI
    case 0xC0: r.i = 0; break;                                 // DI

    // Branches.
    case 0x10: BranchIf(!r.n); break;                          // BPL
    case 0x30: BranchIf(r.n); break;                           // BMI
    case 0x50: BranchIf(!r.v); break;                          // BVC
    case 0x70: BranchIf(r.v); break;                           // BVS
    case 0x90: BranchIf(!r.c); break;                          // BCC
    case 0xB0: BranchIf(r.c); break;                           // BCS
    case 0xD0: BranchIf(!r.z); break;                          // BNE
    case 0xF0: BranchIf(r.z); break;                           // BEQ
    case 0x2F: r.pc = BranchTarget(); break;                   // BRA
    case 0x2E: BranchIf(spc_read(spc_adrDp()) != r.a); break;  // CBNE dp
    case 0xDE: BranchIf(spc_read(spc_adrDpx()) != r.a); break; // CBNE dp+X
    case 0x6E: BranchIf(CountDown(spc_adrDp()) != 0); break;   // DBNZ dp
    case 0xFE: BranchIf(--r.y != 0); break;                    // DBNZ Y
    case 0x03: BranchIf(ReadDirectBit(0)); break;              // BBS dp.0
    case 0x23: BranchIf(ReadDirectBit(1)); break;              // BBS dp.1
    case 0x43: BranchIf(ReadDirectBit(2)); break;              // BBS dp.2
    case 0x63: BranchIf(ReadDirectBit(3)); break;              // BBS dp.3
    case 0x83: BranchIf(ReadDirectBit(4)); break;              // BBS dp.4
    case 0xA3: BranchIf(ReadDirectBit(5)); break;              // BBS dp.5
    case 0xC3: BranchIf(ReadDirectBit(6)); break;              // BBS dp.6
    case 0xE3: BranchIf(ReadDirectBit(7)); break;              // BBS dp.7
    case 0x13: BranchIf(!ReadDirectBit(0)); break;             // BBC dp.0
    case 0x33: BranchIf(!ReadDirectBit(1)); break;             // BBC dp.1
    case 0x53: BranchIf(!ReadDirectBit(2)); break;             // BBC dp.2
    case 0x73: BranchIf(!ReadDirectBit(3)); break;             // BBC dp.3
    case 0x93: BranchIf(!ReadDirectBit(4)); break;             // BBC dp.4
    case 0xB3: BranchIf(!ReadDirectBit(5)); break;             // BBC dp.5
    case 0xD3: BranchIf(!ReadDirectBit(6)); break;             // BBC dp.6
    case 0xF3: BranchIf(!ReadDirectBit(7)); break;             // BBC dp.7

    // Jumps, calls and returns.
    case 0x5F: r.pc = Absolute(); break;                       // JMP !abs
    case 0x1F: r.pc = ReadVector(Absolute(r.x)); break;        // JMP [!abs+X]
    case 0x3F: Call(Absolute()); break;                        // CALL !abs
    case 0x4F: Call(kUpperPage | spc_readOpcode()); break;     // PCALL up
    case 0x0F: Break(); break;                                 // BRK
    case 0x6F: r.pc = spc_pullWord(); break;                   // RET
    case 0x7F: ReturnFromInterrupt(); break;                   // RETI
    case 0x01: case 0x11: case 0x21: case 0x31:
    case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1:
    case 0xC1: case 0xD1: case 0xE1: case 0xF1:
      TableCall(opcode_ >> 4); break;                          // TCALL n

    case 0x00: break;                                          // NOP
    case 0xEF: r.halted = 1; break;                            // SLEEP
    case 0xFF: r.halted = 1; break;                            // STOP
  }
  // clang-format on
}
