// The 65816's instruction set: the one table that the interpreter, the recompiler and the traces
// all read. kOpcodes says what each opcode is; the rest is derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// clang-format off
enum class Mnemonic : uint8_t {
  kAdc, kAnd, kAsl, kBcc, kBcs, kBeq, kBit, kBmi, kBne, kBpl, kBra, kBrk, kBrl, kBvc, kBvs, kClc,
  kCld, kCli, kClv, kCmp, kCop, kCpx, kCpy, kDec, kDex, kDey, kEor, kInc, kInx, kIny, kJml, kJmp,
  kJsl, kJsr, kLda, kLdx, kLdy, kLsr, kMvn, kMvp, kNop, kOra, kPea, kPei, kPer, kPha, kPhb, kPhd,
  kPhk, kPhp, kPhx, kPhy, kPla, kPlb, kPld, kPlp, kPlx, kPly, kRep, kRol, kRor, kRti, kRtl, kRts,
  kSbc, kSec, kSed, kSei, kSep, kSta, kStp, kStx, kSty, kStz, kTax, kTay, kTcd, kTcs, kTdc, kTrb,
  kTsb, kTsc, kTsx, kTxa, kTxs, kTxy, kTya, kTyx, kWai, kWdm, kXba, kXce,
};

// In the order of the enumeration, four characters to a name.
inline constexpr std::string_view kMnemonicNames =
    "ADC AND ASL BCC BCS BEQ BIT BMI BNE BPL BRA BRK BRL BVC BVS CLC "
    "CLD CLI CLV CMP COP CPX CPY DEC DEX DEY EOR INC INX INY JML JMP "
    "JSL JSR LDA LDX LDY LSR MVN MVP NOP ORA PEA PEI PER PHA PHB PHD "
    "PHK PHP PHX PHY PLA PLB PLD PLP PLX PLY REP ROL ROR RTI RTL RTS "
    "SBC SEC SED SEI SEP STA STP STX STY STZ TAX TAY TCD TCS TDC TRB "
    "TSB TSC TSX TXA TXS TXY TYA TYX WAI WDM XBA XCE ";
// clang-format on

constexpr std::string_view mnemonic_name(Mnemonic mnemonic) {
  return kMnemonicNames.substr(static_cast<size_t>(mnemonic) * 4, 3);
}

// In order of operand size, which opcode_length() relies on.
enum class AddrMode : uint8_t {
  kImplied,
  kAccumulator,           // A
  kImmediateM,            // #const, as wide as the accumulator
  kImmediateX,            // #const, as wide as the index registers
  kImmediate8,            // #const, always one byte
  kDirect,                // dp
  kDirectX,               // dp,X
  kDirectY,               // dp,Y
  kIndirect,              // (dp)
  kIndirectX,             // (dp,X)
  kIndirectY,             // (dp),Y
  kIndirectLong,          // [dp]
  kIndirectLongY,         // [dp],Y
  kStack,                 // sr,S
  kStackIndirectY,        // (sr,S),Y
  kRelative,              // one-byte displacement
  kAbsolute,              // addr
  kAbsoluteX,             // addr,X
  kAbsoluteY,             // addr,Y
  kAbsoluteIndirect,      // (addr)
  kAbsoluteIndirectX,     // (addr,X)
  kAbsoluteIndirectLong,  // [addr]
  kRelativeLong,          // two-byte displacement
  kBlockMove,             // destination bank, then source bank
  kLong,                  // long
  kLongX,                 // long,X
};

struct Opcode {
  Mnemonic mnemonic;
  AddrMode mode;
  // With 8-bit registers, in emulation mode, a page-aligned direct page, no page crossed by an
  // index and a conditional branch not taken.
  uint8_t cycles;
};

inline constexpr std::array<Opcode, 256> kOpcodes = [] {
  using enum Mnemonic;
  using enum AddrMode;
  // clang-format off
  return std::array<Opcode, 256>{{
      /* 00 */ {kBrk, kImmediate8, 7},              {kOra, kIndirectX, 6},
      /* 02 */ {kCop, kImmediate8, 7},              {kOra, kStack, 4},
      /* 04 */ {kTsb, kDirect, 5},                  {kOra, kDirect, 3},
      /* 06 */ {kAsl, kDirect, 5},                  {kOra, kIndirectLong, 6},
      /* 08 */ {kPhp, kImplied, 3},                 {kOra, kImmediateM, 2},
      /* 0A */ {kAsl, kAccumulator, 2},             {kPhd, kImplied, 4},
      /* 0C */ {kTsb, kAbsolute, 6},                {kOra, kAbsolute, 4},
      /* 0E */ {kAsl, kAbsolute, 6},                {kOra, kLong, 5},
      /* 10 */ {kBpl, kRelative, 2},                {kOra, kIndirectY, 5},
      /* 12 */ {kOra, kIndirect, 5},                {kOra, kStackIndirectY, 7},
      /* 14 */ {kTrb, kDirect, 5},                  {kOra, kDirectX, 4},
      /* 16 */ {kAsl, kDirectX, 6},                 {kOra, kIndirectLongY, 6},
      /* 18 */ {kClc, kImplied, 2},                 {kOra, kAbsoluteY, 4},
      /* 1A */ {kInc, kAccumulator, 2},             {kTcs, kImplied, 2},
      /* 1C */ {kTrb, kAbsolute, 6},                {kOra, kAbsoluteX, 4},
      /* 1E */ {kAsl, kAbsoluteX, 7},               {kOra, kLongX, 5},
      /* 20 */ {kJsr, kAbsolute, 6},                {kAnd, kIndirectX, 6},
      /* 22 */ {kJsl, kLong, 8},                    {kAnd, kStack, 4},
      /* 24 */ {kBit, kDirect, 3},                  {kAnd, kDirect, 3},
      /* 26 */ {kRol, kDirect, 5},                  {kAnd, kIndirectLong, 6},
      /* 28 */ {kPlp, kImplied, 4},                 {kAnd, kImmediateM, 2},
      /* 2A */ {kRol, kAccumulator, 2},             {kPld, kImplied, 5},
      /* 2C */ {kBit, kAbsolute, 4},                {kAnd, kAbsolute, 4},
      /* 2E */ {kRol, kAbsolute, 6},                {kAnd, kLong, 5},
      /* 30 */ {kBmi, kRelative, 2},                {kAnd, kIndirectY, 5},
      /* 32 */ {kAnd, kIndirect, 5},                {kAnd, kStackIndirectY, 7},
      /* 34 */ {kBit, kDirectX, 4},                 {kAnd, kDirectX, 4},
      /* 36 */ {kRol, kDirectX, 6},                 {kAnd, kIndirectLongY, 6},
      /* 38 */ {kSec, kImplied, 2},                 {kAnd, kAbsoluteY, 4},
      /* 3A */ {kDec, kAccumulator, 2},             {kTsc, kImplied, 2},
      /* 3C */ {kBit, kAbsoluteX, 4},               {kAnd, kAbsoluteX, 4},
      /* 3E */ {kRol, kAbsoluteX, 7},               {kAnd, kLongX, 5},
      /* 40 */ {kRti, kImplied, 6},                 {kEor, kIndirectX, 6},
      /* 42 */ {kWdm, kImmediate8, 2},              {kEor, kStack, 4},
      /* 44 */ {kMvp, kBlockMove, 7},               {kEor, kDirect, 3},
      /* 46 */ {kLsr, kDirect, 5},                  {kEor, kIndirectLong, 6},
      /* 48 */ {kPha, kImplied, 3},                 {kEor, kImmediateM, 2},
      /* 4A */ {kLsr, kAccumulator, 2},             {kPhk, kImplied, 3},
      /* 4C */ {kJmp, kAbsolute, 3},                {kEor, kAbsolute, 4},
      /* 4E */ {kLsr, kAbsolute, 6},                {kEor, kLong, 5},
      /* 50 */ {kBvc, kRelative, 2},                {kEor, kIndirectY, 5},
      /* 52 */ {kEor, kIndirect, 5},                {kEor, kStackIndirectY, 7},
      /* 54 */ {kMvn, kBlockMove, 7},               {kEor, kDirectX, 4},
      /* 56 */ {kLsr, kDirectX, 6},                 {kEor, kIndirectLongY, 6},
      /* 58 */ {kCli, kImplied, 2},                 {kEor, kAbsoluteY, 4},
      /* 5A */ {kPhy, kImplied, 3},                 {kTcd, kImplied, 2},
      /* 5C */ {kJml, kLong, 4},                    {kEor, kAbsoluteX, 4},
      /* 5E */ {kLsr, kAbsoluteX, 7},               {kEor, kLongX, 5},
      /* 60 */ {kRts, kImplied, 6},                 {kAdc, kIndirectX, 6},
      /* 62 */ {kPer, kRelativeLong, 6},            {kAdc, kStack, 4},
      /* 64 */ {kStz, kDirect, 3},                  {kAdc, kDirect, 3},
      /* 66 */ {kRor, kDirect, 5},                  {kAdc, kIndirectLong, 6},
      /* 68 */ {kPla, kImplied, 4},                 {kAdc, kImmediateM, 2},
      /* 6A */ {kRor, kAccumulator, 2},             {kRtl, kImplied, 6},
      /* 6C */ {kJmp, kAbsoluteIndirect, 5},        {kAdc, kAbsolute, 4},
      /* 6E */ {kRor, kAbsolute, 6},                {kAdc, kLong, 5},
      /* 70 */ {kBvs, kRelative, 2},                {kAdc, kIndirectY, 5},
      /* 72 */ {kAdc, kIndirect, 5},                {kAdc, kStackIndirectY, 7},
      /* 74 */ {kStz, kDirectX, 4},                 {kAdc, kDirectX, 4},
      /* 76 */ {kRor, kDirectX, 6},                 {kAdc, kIndirectLongY, 6},
      /* 78 */ {kSei, kImplied, 2},                 {kAdc, kAbsoluteY, 4},
      /* 7A */ {kPly, kImplied, 4},                 {kTdc, kImplied, 2},
      /* 7C */ {kJmp, kAbsoluteIndirectX, 6},       {kAdc, kAbsoluteX, 4},
      /* 7E */ {kRor, kAbsoluteX, 7},               {kAdc, kLongX, 5},
      /* 80 */ {kBra, kRelative, 3},                {kSta, kIndirectX, 6},
      /* 82 */ {kBrl, kRelativeLong, 4},            {kSta, kStack, 4},
      /* 84 */ {kSty, kDirect, 3},                  {kSta, kDirect, 3},
      /* 86 */ {kStx, kDirect, 3},                  {kSta, kIndirectLong, 6},
      /* 88 */ {kDey, kImplied, 2},                 {kBit, kImmediateM, 2},
      /* 8A */ {kTxa, kImplied, 2},                 {kPhb, kImplied, 3},
      /* 8C */ {kSty, kAbsolute, 4},                {kSta, kAbsolute, 4},
      /* 8E */ {kStx, kAbsolute, 4},                {kSta, kLong, 5},
      /* 90 */ {kBcc, kRelative, 2},                {kSta, kIndirectY, 6},
      /* 92 */ {kSta, kIndirect, 5},                {kSta, kStackIndirectY, 7},
      /* 94 */ {kSty, kDirectX, 4},                 {kSta, kDirectX, 4},
      /* 96 */ {kStx, kDirectY, 4},                 {kSta, kIndirectLongY, 6},
      /* 98 */ {kTya, kImplied, 2},                 {kSta, kAbsoluteY, 5},
      /* 9A */ {kTxs, kImplied, 2},                 {kTxy, kImplied, 2},
      /* 9C */ {kStz, kAbsolute, 4},                {kSta, kAbsoluteX, 5},
      /* 9E */ {kStz, kAbsoluteX, 5},               {kSta, kLongX, 5},
      /* A0 */ {kLdy, kImmediateX, 2},              {kLda, kIndirectX, 6},
      /* A2 */ {kLdx, kImmediateX, 2},              {kLda, kStack, 4},
      /* A4 */ {kLdy, kDirect, 3},                  {kLda, kDirect, 3},
      /* A6 */ {kLdx, kDirect, 3},                  {kLda, kIndirectLong, 6},
      /* A8 */ {kTay, kImplied, 2},                 {kLda, kImmediateM, 2},
      /* AA */ {kTax, kImplied, 2},                 {kPlb, kImplied, 4},
      /* AC */ {kLdy, kAbsolute, 4},                {kLda, kAbsolute, 4},
      /* AE */ {kLdx, kAbsolute, 4},                {kLda, kLong, 5},
      /* B0 */ {kBcs, kRelative, 2},                {kLda, kIndirectY, 5},
      /* B2 */ {kLda, kIndirect, 5},                {kLda, kStackIndirectY, 7},
      /* B4 */ {kLdy, kDirectX, 4},                 {kLda, kDirectX, 4},
      /* B6 */ {kLdx, kDirectY, 4},                 {kLda, kIndirectLongY, 6},
      /* B8 */ {kClv, kImplied, 2},                 {kLda, kAbsoluteY, 4},
      /* BA */ {kTsx, kImplied, 2},                 {kTyx, kImplied, 2},
      /* BC */ {kLdy, kAbsoluteX, 4},               {kLda, kAbsoluteX, 4},
      /* BE */ {kLdx, kAbsoluteY, 4},               {kLda, kLongX, 5},
      /* C0 */ {kCpy, kImmediateX, 2},              {kCmp, kIndirectX, 6},
      /* C2 */ {kRep, kImmediate8, 3},              {kCmp, kStack, 4},
      /* C4 */ {kCpy, kDirect, 3},                  {kCmp, kDirect, 3},
      /* C6 */ {kDec, kDirect, 5},                  {kCmp, kIndirectLong, 6},
      /* C8 */ {kIny, kImplied, 2},                 {kCmp, kImmediateM, 2},
      /* CA */ {kDex, kImplied, 2},                 {kWai, kImplied, 3},
      /* CC */ {kCpy, kAbsolute, 4},                {kCmp, kAbsolute, 4},
      /* CE */ {kDec, kAbsolute, 6},                {kCmp, kLong, 5},
      /* D0 */ {kBne, kRelative, 2},                {kCmp, kIndirectY, 5},
      /* D2 */ {kCmp, kIndirect, 5},                {kCmp, kStackIndirectY, 7},
      /* D4 */ {kPei, kDirect, 6},                  {kCmp, kDirectX, 4},
      /* D6 */ {kDec, kDirectX, 6},                 {kCmp, kIndirectLongY, 6},
      /* D8 */ {kCld, kImplied, 2},                 {kCmp, kAbsoluteY, 4},
      /* DA */ {kPhx, kImplied, 3},                 {kStp, kImplied, 3},
      /* DC */ {kJml, kAbsoluteIndirectLong, 6},    {kCmp, kAbsoluteX, 4},
      /* DE */ {kDec, kAbsoluteX, 7},               {kCmp, kLongX, 5},
      /* E0 */ {kCpx, kImmediateX, 2},              {kSbc, kIndirectX, 6},
      /* E2 */ {kSep, kImmediate8, 3},              {kSbc, kStack, 4},
      /* E4 */ {kCpx, kDirect, 3},                  {kSbc, kDirect, 3},
      /* E6 */ {kInc, kDirect, 5},                  {kSbc, kIndirectLong, 6},
      /* E8 */ {kInx, kImplied, 2},                 {kSbc, kImmediateM, 2},
      /* EA */ {kNop, kImplied, 2},                 {kXba, kImplied, 3},
      /* EC */ {kCpx, kAbsolute, 4},                {kSbc, kAbsolute, 4},
      /* EE */ {kInc, kAbsolute, 6},                {kSbc, kLong, 5},
      /* F0 */ {kBeq, kRelative, 2},                {kSbc, kIndirectY, 5},
      /* F2 */ {kSbc, kIndirect, 5},                {kSbc, kStackIndirectY, 7},
      /* F4 */ {kPea, kAbsolute, 5},                {kSbc, kDirectX, 4},
      /* F6 */ {kInc, kDirectX, 6},                 {kSbc, kIndirectLongY, 6},
      /* F8 */ {kSed, kImplied, 2},                 {kSbc, kAbsoluteY, 4},
      /* FA */ {kPlx, kImplied, 4},                 {kXce, kImplied, 2},
      /* FC */ {kJsr, kAbsoluteIndirectX, 8},       {kSbc, kAbsoluteX, 4},
      /* FE */ {kInc, kAbsoluteX, 7},               {kSbc, kLongX, 5},
  }};
  // clang-format on
}();

// The opcode of an instruction, for code that looks for one: opcode_of(Mnemonic::kRts).
consteval uint8_t opcode_of(Mnemonic mnemonic, AddrMode mode = AddrMode::kImplied) {
  size_t opcode = 0;
  while (kOpcodes.at(opcode).mnemonic != mnemonic || kOpcodes.at(opcode).mode != mode) ++opcode;
  return static_cast<uint8_t>(opcode);
}

// Bytes of the instruction under the width flags `m` and `x` (set means 8-bit).
constexpr int opcode_length(uint8_t opcode, bool m, bool x) {
  const AddrMode mode = kOpcodes[opcode].mode;
  if (mode <= AddrMode::kAccumulator) return 1;
  if (mode == AddrMode::kImmediateM) return m ? 2 : 3;
  if (mode == AddrMode::kImmediateX) return x ? 2 : 3;
  if (mode <= AddrMode::kRelative) return 2;
  return mode <= AddrMode::kBlockMove ? 3 : 4;
}

// What an instruction does with the data that its addressing mode names.
enum class DataAccess : uint8_t { kNone, kRead, kWrite, kModify };

constexpr DataAccess data_access(Mnemonic mnemonic) {
  using enum Mnemonic;
  // clang-format off
  switch (mnemonic) {
    case kAdc: case kAnd: case kBit: case kCmp: case kCpx: case kCpy:
    case kEor: case kLda: case kLdx: case kLdy: case kOra: case kSbc:
      return DataAccess::kRead;
    case kSta: case kStx: case kSty: case kStz:
      return DataAccess::kWrite;
    case kAsl: case kDec: case kInc: case kLsr: case kRol: case kRor: case kTrb: case kTsb:
      return DataAccess::kModify;
    default:
      return DataAccess::kNone;
  }
  // clang-format on
}

// The flag that sets the width of an instruction's data or result.
enum class WidthFlag : uint8_t { kNone, kM, kX };

constexpr WidthFlag width_flag(Mnemonic mnemonic) {
  using enum Mnemonic;
  // clang-format off
  switch (mnemonic) {
    case kCpx: case kCpy: case kLdx: case kLdy: case kStx: case kSty:
    case kDex: case kDey: case kInx: case kIny: case kPhx: case kPhy: case kPlx: case kPly:
    case kTax: case kTay: case kTsx: case kTxy: case kTyx:
      return WidthFlag::kX;
    case kPha: case kPla: case kTxa: case kTya:
      return WidthFlag::kM;
    default:
      return data_access(mnemonic) == DataAccess::kNone ? WidthFlag::kNone : WidthFlag::kM;
  }
  // clang-format on
}

// How an instruction can leave the straight line. The values are those of the trace's edge kinds.
enum class Flow : uint8_t { kNone, kBranch, kJump, kCall, kReturn, kVector };

constexpr Flow control_flow(Mnemonic mnemonic) {
  using enum Mnemonic;
  // clang-format off
  switch (mnemonic) {
    case kBcc: case kBcs: case kBeq: case kBmi: case kBne: case kBpl: case kBvc: case kBvs:
    case kBra: case kBrl:            return Flow::kBranch;
    case kJmp: case kJml:            return Flow::kJump;
    case kJsr: case kJsl:            return Flow::kCall;
    case kRts: case kRtl: case kRti: return Flow::kReturn;
    case kBrk: case kCop:            return Flow::kVector;
    default:                         return Flow::kNone;
  }
  // clang-format on
}

// Internal cycles straight after the opcode fetch.
constexpr int idle_cycles_after_opcode(uint8_t opcode) {
  using enum Mnemonic;
  if (kOpcodes[opcode].mode > AddrMode::kAccumulator) return 0;
  // clang-format off
  switch (kOpcodes[opcode].mnemonic) {
    case kPla: case kPlb: case kPld: case kPlp: case kPlx: case kPly:
    case kRti: case kRtl: case kRts: case kStp: case kWai: case kXba:
      return 2;
    default:
      return 1;
  }
  // clang-format on
}

// Internal cycles that end the instruction.
constexpr int idle_cycles_at_end(uint8_t opcode) {
  using enum Mnemonic;
  // clang-format off
  switch (kOpcodes[opcode].mnemonic) {
    case kMvn: case kMvp:                                  return 2;
    case kBra: case kBrl: case kRep: case kRts: case kSep: return 1;
    default:                                               return 0;
  }
  // clang-format on
}

// Master clocks of an internal cycle of the S-CPU.
inline constexpr uint32_t kIdleCycleClocks = 6;

// Where the vectors lie in bank $00.
struct InterruptVector {
  uint16_t native, emulation;
};
inline constexpr InterruptVector kCopVector{0xFFE4, 0xFFF4};
inline constexpr InterruptVector kBrkVector{0xFFE6, 0xFFFE};
inline constexpr InterruptVector kNmiVector{0xFFEA, 0xFFFA};
inline constexpr InterruptVector kIrqVector{0xFFEE, 0xFFFE};
inline constexpr uint16_t kResetVector = 0xFFFC;
