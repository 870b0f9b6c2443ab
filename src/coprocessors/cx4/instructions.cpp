// The CX4's instruction set.
//
// Bits 15-10 of a word choose the operation, bits 9-8 a shift of A, a byte lane or a variant, and
// the low byte is a register number or a constant.
#include <algorithm>
#include <utility>

#include "coprocessors/cx4/cx4_internal.h"

using namespace cx4;

namespace {

// From kCmpReversed on, most come in pairs: the even one takes a register, the odd one a constant.
enum Operation {
  kJmp = 2,  // Then the same on Z, C, N and V.
  kWait = 7,
  kSkip = 9,
  kJsr,  // Likewise.
  kRts = 15,
  kIncMar,
  kCmpReversed = 18,
  kCmp = 20,
  kSignExtend = 22,
  kLoad = 24,
  kReadRam = 26,
  kReadRom = 28,
  kLoadPage = 31,
  kAdd,
  kSubReversed = 34,
  kSub = 36,
  kMul = 38,
  kXnor = 40,
  kXor = 42,
  kAnd = 44,
  kOr = 46,
  kShr = 48,
  kAsr = 50,
  kRor = 52,
  kShl = 54,
  kStore = 56,
  kWriteRam = 58,
  kSwap = 60,
  kClear = 62,
  kHalt,
};

// 0x50 to 0x5F read the constants below, and from 0x60 up the low four bits pick a general
// register.
enum RegisterNumber {
  kMulHigh = 0x01,
  kMulLow,
  kMdr,
  kRom = 0x08,
  kRam = 0x0C,
  kMar = 0x13,
  kDpr = 0x1C,
  kPc = 0x20,
  kP = 0x28,
  kRomBus = 0x2E,
  kRamBus,
  kFirstConstant = 0x50,
  kFirstGpr = 0x60,
};
constexpr uint32_t kConstants[] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                   0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                   0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Counts interpreted instructions across all chips. A job that runs natively returns before the
// count is raised.
uint64_t s_cx4_instructions;

// --- Registers

uint32_t* PlainRegister(Cx4Registers& regs, int number) {
  // Null means that the number needs masking, joining or a bus transfer, or that it stores
  // nothing; the callers then go through their own switch.
  switch (number) {
    case kMdr: return &regs.mdr;
    case kRom: return &regs.rom;
    case kRam: return &regs.ram;
    case kMar: return &regs.mar;
    case kDpr: return &regs.dpr;
    // Operands have seven bits, so 0x70 to 0x7F repeat 0x60 to 0x6F: 0x73 is GPR 3.
    default: return number >= kFirstGpr ? &regs.gpr[number & 15] : nullptr;
  }
}

// Only records the transfer, with the address that MAR holds now; the program carries on meanwhile
// and can use kWait to let the remaining cycles pass. A wait setting of 3 makes it 4 cycles.
void StartTransfer(Cx4& chip, int number, bool writing) {
  const uint8_t cycles = 1 + (number == kRomBus ? chip.io.rom_wait : chip.io.ram_wait);
  chip.io.bus = {1, !writing, writing, cycles, chip.regs.mar};
}

// Not a pure read: naming either bus register starts a transfer, and the value handed back is 0.
uint32_t cx4_read_register(Cx4& chip, int number) {
  Cx4Registers& regs = chip.regs;
  if (const uint32_t* plain = PlainRegister(regs, number)) return *plain;
  switch (number) {
    case kMulHigh: return regs.mul >> 24 & kMask;
    case kMulLow: return regs.mul & kMask;
    case kPc: return regs.pc;
    case kP: return regs.p;
    case kRomBus:
    case kRamBus: StartTransfer(chip, number, false); return 0;
    // Numbers from 0x60 up have returned already, so just 0x50 to 0x5F reach the table: 0x5E gives
    // 0x000100. Other unknown numbers read as 0.
    default: return number >= kFirstConstant ? kConstants[number & 15] : 0;
  }
}

// Values must already fit in 24 bits, as plain registers and the low half of the product are
// stored without a mask. Writes to constants or unknown numbers are dropped.
void cx4_write_register(Cx4& chip, int number, uint32_t value) {
  Cx4Registers& regs = chip.regs;
  if (uint32_t* plain = PlainRegister(regs, number)) *plain = value;
  switch (number) {
    // Each half of the 48-bit product is replaced without disturbing the other.
    case kMulHigh: regs.mul = uint64_t{value} << 24 | (regs.mul & kMask); break;
    case kMulLow: regs.mul = regs.mul >> 24 << 24 | value; break;
    case kPc: regs.pc = Byte(value, 0); break;
    case kP: regs.p = value & kBankMask; break;
    case kRomBus:
    case kRamBus: StartTransfer(chip, number, true); break;
  }
}

// --- Arithmetic

uint32_t SetNz(Cx4Registers& regs, uint64_t result) {
  // The mask comes first, so a carry or borrow above bit 23 cannot upset Z or N.
  result &= kMask;
  regs.n = result >= kSignBit;
  regs.z = result == 0;
  return static_cast<uint32_t>(result);
}

// Subtraction too takes its V from the rule for addition.
uint32_t SetFlags(Cx4Registers& regs, uint32_t x, uint32_t y, uint32_t result, bool carry) {
  regs.c = carry;
  // V is set when x and y share a sign that the result lacks. 0x7FFFFF + 1 sets it, and by the
  // same rule so does 1 - 2.
  regs.v = ((x ^ result) & ~(x ^ y) & kSignBit) != 0;
  return SetNz(regs, result);
}
uint32_t alg_add(Cx4Registers& regs, uint32_t x, uint32_t y) {
  // Two 24-bit values add up to at most 0x1FFFFFE, so the carry is still visible in 32 bits.
  return SetFlags(regs, x, y, x + y, x + y > kMask);
}
uint32_t alg_sub(Cx4Registers& regs, uint32_t x, uint32_t y) {
  // C means that there was no borrow: equal operands set it.
  return SetFlags(regs, x, y, x - y, x >= y);
}

// Flags follow each operation except the multiplication, which leaves them as they were. The
// comparisons set flags and throw the difference away.
void Calculate(Cx4& chip, int operation, int variant, uint8_t low) {
  constexpr int kShifts[] = {0, 1, 8, 16};
  Cx4Registers& regs = chip.regs;
  // Must be read just once, since a bus register as operand starts a transfer.
  const uint32_t operand = operation & 1 ? low : cx4_read_register(chip, low & 0x7F);
  // With variant 2, an A of 0x012345 takes part as 0x234500. A itself is not changed, and the
  // shift and rotate cases below use it unshifted.
  const uint32_t shifted = regs.a << kShifts[variant] & kMask;
  // Counts wrap at 32, and 25 to 31 then become 0: an operand of 0x2A shifts by 10, while 27
  // leaves A alone but still sets N and Z.
  const uint32_t count = operand % 32 > 24 ? 0 : operand % 32;
  switch (operation & ~1) {
    case kCmpReversed: alg_sub(regs, operand, shifted); break;
    case kCmp: alg_sub(regs, shifted, operand); break;
    case kAdd: regs.a = alg_add(regs, shifted, operand); break;
    case kSubReversed: regs.a = alg_sub(regs, operand, shifted); break;
    case kSub: regs.a = alg_sub(regs, shifted, operand); break;
    // The signed product is kept as 48 bits: 0xFFFFFF times 2 is -2, stored as 0xFFFFFFFFFFFE.
    case kMul: regs.mul = Signed(regs.a) * Signed(operand) & 0xFFFF'FFFF'FFFF; break;
    case kXnor: regs.a = SetNz(regs, shifted ^ ~operand); break;
    case kXor: regs.a = SetNz(regs, shifted ^ operand); break;
    case kAnd: regs.a = SetNz(regs, shifted & operand); break;
    case kOr: regs.a = SetNz(regs, shifted | operand); break;
    case kShr: regs.a = SetNz(regs, regs.a >> count); break;
    case kAsr: regs.a = SetNz(regs, Signed(regs.a) >> count); break;
    // SetNz trims what spills above bit 23. By 8, 0x123456 becomes 0x561234.
    case kRor: regs.a = SetNz(regs, regs.a >> count | regs.a << (24 - count)); break;
    case kShl: regs.a = SetNz(regs, regs.a << count); break;
  }
}

void Load(Cx4& chip, bool constant, int variant, uint8_t low) {
  Cx4Registers& regs = chip.regs;
  uint32_t* const targets[] = {&regs.a, &regs.mdr, &regs.mar};
  // Variant 3 has no entry in the targets and must be caught here. It loads P, from a constant or
  // a general register but not from the other registers.
  if (variant == 3)
    regs.p = constant ? low : regs.gpr[low & 15] & kBankMask;
  else
    *targets[variant] = constant ? low : cx4_read_register(chip, low & 0x7F);
}

// --- Control

// A program that runs off page 0 goes on in the bank that P names; page 1 is the end.
void AdvancePc(Cx4& chip) {
  if (++chip.regs.pc != 0) return;
  // The exchange moves to page 1 even when the program then halts. Having been on page 1 already,
  // or finding it locked, ends the program.
  if (std::exchange(chip.io.cache_page, 1) == 1 || chip.io.cache_lock[1]) return Halt(chip);
  chip.regs.pb = chip.regs.p;
  if (!cx4_cache(chip)) Halt(chip);
}

// Conditions count from 0 for always, then Z, C, N, V. A jump not taken returns early, without the
// two extra cycles or a push.
void insn_jmp(Cx4& chip, int condition, bool call, uint16_t word) {
  constexpr uint16_t kFar = 0x200;
  Cx4Registers& regs = chip.regs;
  const uint8_t taken[] = {1, regs.z, regs.c, regs.n, regs.v};
  if (!taken[condition]) return;
  if (call) {
    // The oldest entry falls off the end, so deep nesting loses return addresses instead of
    // failing.
    std::shift_right(chip.stack.begin(), chip.stack.end(), 1);
    // PC has already moved past the call, so this is the return address. It must be saved before
    // PB changes below: PB 8 and PC 0x12 give 0x812.
    chip.stack[0] = regs.pb << 8 | regs.pc;
  }
  if (word & kFar) regs.pb = regs.p;
  regs.pc = Byte(word, 0);
  cx4_step(chip, 2);
}

// Zeros move in at the bottom, so returning more often than the stack can answer leads to bank 0,
// PC 0.
void Return(Cx4& chip) {
  chip.regs.pb = chip.stack[0] >> 8 & kBankMask;
  chip.regs.pc = Byte(chip.stack[0], 0);
  std::shift_left(chip.stack.begin(), chip.stack.end(), 1);
  chip.stack.back() = 0;
  cx4_step(chip, 2);
}

// Skipping is one more AdvancePc, so it can cross into page 1 or halt the chip just as ordinary
// progress can.
void insn_skip(Cx4& chip, int flag, int wanted) {
  const uint8_t flags[] = {chip.regs.v, chip.regs.c, chip.regs.z, chip.regs.n};
  if (flags[flag] != wanted) return;
  AdvancePc(chip);
  cx4_step(chip, 1);
}

void cx4_execute_opcode(Cx4& chip, uint16_t word) {
  Cx4Registers& regs = chip.regs;
  const int operation = word >> 10;
  // For example, 0x8162 is kAdd with variant 1 and register 0x62: A becomes A x 2 + GPR 2.
  const uint8_t variant = word >> 8 & 3, low = Byte(word, 0);
  if (operation >= kJmp && operation < kWait) return insn_jmp(chip, operation - kJmp, false, word);
  if (operation >= kJsr && operation < kRts) return insn_jmp(chip, operation - kJsr, true, word);
  if ((operation >= kCmpReversed && operation < kSignExtend) ||
      (operation >= kAdd && operation < kStore))
    return Calculate(chip, operation, variant, low);

  const uint32_t ram_address = operation & 1 ? regs.dpr + low : regs.a;
  // An operation without a case has no effect beyond the cycle already charged.
  switch (operation) {
    case kWait:
      // Steps by exactly what the transfer has left; without one, waiting costs nothing extra.
      if (chip.io.bus.enable) cx4_step(chip, chip.io.bus.pending);
      break;
    case kSkip: insn_skip(chip, variant, low & 1); break;
    case kRts: Return(chip); break;
    case kIncMar: regs.mar = (regs.mar + 1) & kMask; break;
    case kSignExtend:
      // Widens 8 or 16 bits to 24: 0x000080 becomes 0xFFFF80. Other variants touch neither A nor
      // the flags.
      if (variant == 1) regs.a = SetNz(regs, static_cast<int8_t>(regs.a));
      if (variant == 2) regs.a = SetNz(regs, static_cast<int16_t>(regs.a));
      break;
    case kLoad:
    case kLoad + 1: Load(chip, operation & 1, variant, low); break;
    case kReadRam:
    case kReadRam + 1:
      if (variant < 3) insn_rdram(chip, variant, ram_address);
      break;
    case kReadRom: insn_rdrom(chip, regs.a); break;
    case kReadRom + 1: insn_rdrom(chip, word); break;
    case kLoadPage:
      // The upper byte takes 7 bits, and each variant leaves the other byte of P alone.
      if (variant < 2) SetByte(regs.p, variant, variant ? low & 0x7F : low);
      break;
    case kStore:
      if (variant < 2) cx4_write_register(chip, low & 0x7F, variant ? regs.mdr : regs.a);
      break;
    case kWriteRam:
    case kWriteRam + 1:
      if (variant < 3) insn_wrram(chip, variant, ram_address);
      break;
    case kSwap: std::swap(regs.a, regs.gpr[low & 15]); break;
    case kClear: regs.a = regs.ram = regs.dpr = regs.p = 0; break;
    case kHalt: Halt(chip); break;
  }
}

}  // namespace

void cx4::cx4_execute(Cx4& chip) {
  if (!cx4_cache(chip)) return Halt(chip);
  // OfferNativeJob clears the pending mark, so a start is offered once. If it accepts, the whole
  // program is done and the chip halted.
  if (chip.start.pending && OfferNativeJob(chip)) return;
  // Fetched before AdvancePc, which may change the page, PB and PC.
  const uint16_t word = chip.cache[chip.io.cache_page][chip.regs.pc];
  if (chip.observer)
    chip.instruction_address = chip.io.cache_address[chip.io.cache_page] + 2 * chip.regs.pc;
  // Goes before the operation, so that a jump can overwrite PC and a call pushes the address of
  // the next word.
  AdvancePc(chip);
  cx4_step(chip, 1);
  ++s_cx4_instructions;
  cx4_execute_opcode(chip, word);
}

uint64_t cx4_interpreted_instructions() { return s_cx4_instructions; }
