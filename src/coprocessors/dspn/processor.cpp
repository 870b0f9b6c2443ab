// The uPD77C25's four instruction formats, one cycle each.
#include "coprocessors/dspn/dspn.h"

namespace {

constexpr unsigned kPcMask = 0x7FF, kRpMask = 0x3FF;
constexpr unsigned kToDp = 4, kToRp = 5;

// The values are the instruction's own operation codes, so the order is fixed. RunAlu() also
// relies on it: kSub to kInc are the arithmetic ones, and among them the odd values add.
enum Alu {
  kNop,
  kOr,
  kAnd,
  kXor,
  kSub,
  kAdd,
  kSbb,
  kAdc,
  kDec,
  kInc,
  kNot,
  kShr1,
  kShl1,
  kShl2,
  kShl4,
  kXchg
};

constexpr uint16_t Word(unsigned value) { return static_cast<uint16_t>(value); }

void WriteStatus(DspRegisters& r, uint16_t value) {
  const auto bit = [value](int n) { return (value >> n & 1) != 0; };
  // Tested against the old drc, so a switch from bytes to words starts at a low half. RQM and drs
  // have no writable bit here.
  if (r.drc) r.drs = 0;
  r.p0 = bit(0);
  r.p1 = bit(1);
  r.ei = bit(7);
  r.sic = bit(8);
  r.soc = bit(9);
  r.drc = bit(10);
  r.dma = bit(11);
  r.usf0 = bit(13);
  r.usf1 = bit(14);
}

uint16_t ReadSource(DspN* dsp, unsigned source) {
  DspRegisters& r = dsp->regs;
  switch (source) {
    case 0: return r.trb;
    case 1: return r.a;
    case 2: return r.b;
    case 3: return r.tr;
    case 4: return r.dp;
    case 5: return r.rp;
    case 6: return dsp->data_rom[r.rp];
    // The limit to use after an overflow: 0x7FFF + 1 gives 0x8000 and sets S1, so this reads
    // 0x7FFF.
    case 7: return dsp->flags[0].s1 ? 0x7FFF : 0x8000;
    // This source also asks the S-CPU for the next transfer; source 9 reads the same register
    // without asking.
    case 8: r.rqm = 1; return r.dr;
    case 9: return r.dr;
    case 10: return dsp1_status_word(r);
    case 11:
    case 12: return r.si;
    case 13: return r.k;
    case 14: return r.l;
    default: return dsp->data_ram[r.dp];
  }
}

void dsp1_ld(DspN* dsp, unsigned destination, uint16_t value) {
  DspRegisters& r = dsp->regs;
  switch (destination) {
    case 1: r.a = value; break;
    case 2: r.b = value; break;
    case 3: r.tr = value; break;
    case kToDp: r.dp = value & 0xFF; break;
    case kToRp: r.rp = value & kRpMask; break;
    case 6:
      r.dr = value;
      r.rqm = 1;
      break;
    case 7: WriteStatus(r, value); break;
    case 8:
    case 9: r.so = value; break;
    case 10: r.k = value; break;
    case 11:
      // Destinations 11 and 12 fill both multiplier inputs in one instruction, one of them
      // straight from memory.
      r.k = value;
      r.l = dsp->data_rom[r.rp];
      break;
    case 12:
      r.l = value;
      r.k = dsp->data_ram[r.dp | 0x40];
      break;
    case 13: r.l = value; break;
    case 14: r.trb = value; break;
    case 15: dsp->data_ram[r.dp] = value; break;
    default: break;
  }
}

// Results may run past 16 bits; the caller cuts them. Left shifts by 2 and 4 fill with ones, the
// right shift keeps the sign (0x8002 gives 0xC001), and the default swaps bytes (0x1234 gives
// 0x3412).
unsigned AluResult(unsigned operation, unsigned q, unsigned p, unsigned carry) {
  switch (operation) {
    case kOr: return q | p;
    case kAnd: return q & p;
    case kXor: return q ^ p;
    case kSub:
    case kDec: return q - p;
    case kAdd:
    case kInc: return q + p;
    case kSbb: return q - p - carry;
    case kAdc: return q + p + carry;
    case kNot: return ~q;
    case kShr1: return q >> 1 | (q & 0x8000);
    case kShl1: return q << 1 | carry;
    case kShl2: return q << 2 | 3;
    case kShl4: return q << 4 | 15;
    default: return q << 8 | q >> 8;
  }
}

// The carry that goes in is the other accumulator's.
void RunAlu(DspN* dsp, unsigned operation, bool on_b, uint16_t p) {
  uint16_t& accumulator = on_b ? dsp->regs.b : dsp->regs.a;
  DspFlags& f = dsp->flags[on_b];
  if (operation == kDec || operation == kInc) p = 1;
  const uint16_t q = accumulator;
  const uint16_t r = accumulator = Word(AluResult(operation, q, p, dsp->flags[!on_b].c != 0));
  f.s0 = r >= 0x8000;
  f.z = r == 0;
  // Uses OV1 from before this operation, so S1 keeps the direction of the first overflow until OV1
  // clears.
  if (!f.ov1) f.s1 = f.s0;
  if (operation >= kSub && operation <= kInc) {
    // Bit 15 is set when the sign came out wrong. For 0x7FFF + 1 = 0x8000 it is 0x8001, so OV0 is
    // set; q ^ p ^ r holds the carry into bit 15, and the overflow turns that into the carry out,
    // here 0.
    const int overflow = (r ^ q) & (p ^ (operation & 1 ? r : q));
    f.ov0 = overflow >= 0x8000;
    f.c = (q ^ p ^ r ^ overflow) >= 0x8000;
    // A second overflow in the opposite direction cancels the first; one in the same direction
    // leaves OV1 set.
    f.ov1 = f.ov0 && f.ov1 ? f.s0 == f.s1 : f.ov0 || f.ov1;
  } else {
    f.c = operation == kShr1 ? q & 1 : operation == kShl1 && q >= 0x8000;
    f.ov0 = f.ov1 = 0;
  }
}

void dsp1_op(DspN* dsp, uint32_t word) {
  DspRegisters& r = dsp->regs;
  // Read before the ALU runs, so a move from an accumulator gets its old value. The load comes
  // last and wins if both write the same accumulator.
  const uint16_t value = ReadSource(dsp, word >> 4 & 15);
  if (const unsigned operation = word >> 16 & 15; operation != kNop) {
    const uint16_t operands[] = {dsp->data_ram[r.dp], value, r.m, r.n};
    RunAlu(dsp, operation, word >> 15 & 1, operands[word >> 20 & 3]);
  }
  const unsigned destination = word & 15;
  dsp1_ld(dsp, destination, value);
  if (destination != kToDp) {
    const unsigned low[] = {r.dp, r.dp + 1u, r.dp - 1u, 0};
    // Only the low digit steps, without a carry, and the high digit is XORed: 0x1F plus one with a
    // mask of 3 gives 0x10, then 0x20. A freshly loaded DP is left alone.
    r.dp = Word(((r.dp & 0xF0u) | (low[word >> 13 & 3] & 15)) ^ (word >> 5 & 0xF0));
  }
  if (word & 0x100 && destination != kToRp) r.rp = (r.rp - 1u) & kRpMask;
}

bool ConditionHolds(const DspN* dsp, unsigned code) {
  const DspRegisters& r = dsp->regs;
  const bool wanted = code & 2;
  // Bit 1 is the wanted value, bit 2 the accumulator, bits 3 to 5 the flag. Code 0x08A thus jumps
  // when A's Z is set. The range keeps the flag index below 6.
  if (code >= 0x080 && code <= 0x0AE && !(code & 1)) {
    const DspFlags& f = dsp->flags[code >> 2 & 1];
    const uint8_t tested[] = {f.c, f.z, f.ov0, f.ov1, f.s0, f.s1};
    return (tested[code >> 3 & 7] != 0) == wanted;
  }
  switch (code) {
    case 0x0B0: return (r.dp & 15) == 0;
    case 0x0B1: return (r.dp & 15) != 0;
    case 0x0B2: return (r.dp & 15) == 15;
    case 0x0B3: return (r.dp & 15) != 15;
    case 0x0B4:
    case 0x0B6: return (r.siack != 0) == wanted;
    case 0x0B8:
    case 0x0BA: return (r.soack != 0) == wanted;
    case 0x0BC:
    case 0x0BE: return (r.rqm != 0) == wanted;
    // These two jump always; an unknown code does not jump.
    default: return code == 0x100 || code == 0x101;
  }
}

void Jump(DspN* dsp, uint32_t word) {
  DspRegisters& r = dsp->regs;
  const unsigned code = word >> 13 & 0x1FF;
  const bool is_call = code == 0x140 || code == 0x141;
  if (is_call) {
    // dsp1_step() has already moved PC on, so this is the instruction after the call. A 17th
    // nested call overwrites the oldest entry.
    r.stack[r.sp] = r.pc;
    r.sp = (r.sp + 1) & 15;
  }
  if (code == 0) r.pc = r.so & kPcMask;
  if (is_call || ConditionHolds(dsp, code)) r.pc = word >> 2 & kPcMask;
}

}  // namespace

uint16_t dsp1_status_word(const DspRegisters& r) {
  const auto at = [](bool flag, int bit) { return unsigned{flag} << bit; };
  return Word(at(r.rqm, 15) | at(r.usf1, 14) | at(r.usf0, 13) | at(r.drs && !r.drc, 12) |
              at(r.dma, 11) | at(r.drc, 10) | at(r.soc, 9) | at(r.sic, 8) | at(r.ei, 7) |
              at(r.p1, 1) | at(r.p0, 0));
}

void dsp1_step(DspN* dsp) {
  DspRegisters& r = dsp->regs;
  const uint32_t word = dsp->program_rom[r.pc];
  r.pc = (r.pc + 1u) & kPcMask;
  switch (word >> 22) {
    case 0: dsp1_op(dsp, word); break;
    case 1:
      // The operation is carried out before the return address is popped.
      dsp1_op(dsp, word);
      r.sp = (r.sp - 1) & 15;
      r.pc = r.stack[r.sp] & kPcMask;
      break;
    case 2: Jump(dsp, word); break;
    default: dsp1_ld(dsp, word & 15, Word(word >> 6)); break;
  }
  // Redone after each instruction, so M and N are ready for the next one. 0x4000 times itself
  // gives M = 0x2000 and N = 0; 0x8000 times itself wraps to M = 0x8000.
  const auto product = static_cast<uint32_t>(static_cast<int16_t>(r.k) * static_cast<int16_t>(r.l));
  r.m = Word(product >> 15);
  r.n = Word(product << 1);
  ++dsp->executed_cycles;
}
