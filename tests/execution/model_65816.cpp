/*
 * Executes one 65816 instruction on plain integers. ModelStep copies the registers into a Model,
 * which fetches the opcode, looks up its base cycles and chooses a handler by bit pattern, falling
 * back to a switch for the irregular opcodes; the registers are then copied back, while memory is
 * written in place. Operand fetches advance the PC and addressing helpers add cycles as they go,
 * so the order of those calls matters. Addition and subtraction go through ModelAdd, which works
 * on whole numbers.
 */
#include "execution/model_65816.h"

#include <string_view>
#include <utility>

// An unwritten byte is a hash of address and seed, so copies with the same seed agree without
// storing anything. Reading never inserts, which keeps `written` a record of stores alone.
uint8_t ModelMemory::Read(uint32_t address) const {
  const auto found = written.find(address);
  if (found != written.end()) return found->second;
  const uint32_t mixed = (address + seed) * 0x9E3779B1u;
  return static_cast<uint8_t>((mixed ^ mixed >> 15) * 0x85EBCA6Bu >> 24);
}

namespace {

enum Flag { kC = 1, kZ = 2, kI = 4, kD = 8, kX = 16, kM = 32, kV = 64, kN = 128 };

// One digit per opcode, the high nibble choosing the row. Counts assume 8-bit registers, a zero
// low byte in D, no page crossing, an untaken branch and emulation mode; the helpers add the rest.
// LDA immediate, 0xA9, is 2 here and becomes 3 when A is 16 bits wide.
constexpr std::string_view kBaseCycles =
    "7674535632246465"
    "2557546624226475"
    "6684335642254465"
    "2557446624224475"
    "6624735632233465"
    "2557746624324475"
    "6664335642265465"
    "2557446624426475"
    "3644333622234445"
    "2657444625224555"
    "2624333622244445"
    "2557444624224445"
    "2634335622234465"
    "2557646624336475"
    "2634335622234465"
    "2557546624428475";

// Two's complement reading: with 8 bits, 0xFF gives -1 and 0x7F stays 127.
int Signed(int value, int bits) { return value >= 1 << (bits - 1) ? value - (1 << bits) : value; }
int FromBcd(int value) { return value ? FromBcd(value >> 4) * 10 + (value & 15) : 0; }
int ToBcd(int value) { return value ? ToBcd(value / 10) << 4 | value % 10 : 0; }

// Registers are ints, so whoever changes one must mask it back into range. A keeps all 16 bits
// even when M makes it 8 bits wide; X and Y lose their high bytes.
struct Model : ModelRegisters {
  ModelMemory& memory;
  int cycles = 0;
  int op = 0;

  // An address, and how far a carry out of it goes.
  struct Place {
    int address, wrap;
    // Only the bits in `wrap` take the carry. The byte after 0x01FFFF is 0x010000 with wrap
    // 0xFFFF, but 0x020000 with 0xFFFFFF.
    int Byte(int n) const { return (address & ~wrap) | ((address + n) & wrap); }
  };
  static Place Bank0(int address) { return {address & 0xFFFF, 0xFFFF}; }
  static Place Far(int address) { return {address & 0xFFFFFF, 0xFFFFFF}; }

  int SizeM() const { return p & kM ? 1 : 2; }
  int SizeX() const { return p & kX ? 1 : 2; }
  static int Mask(int size) { return (1 << 8 * size) - 1; }
  void Set(int flag, bool on) { p = on ? p | flag : p & ~flag; }

  int Nz(int value, int size) {
    value &= Mask(size);
    Set(kZ, value == 0);
    Set(kN, value >> (8 * size - 1));
    return value;
  }
  // In 8-bit mode the high byte survives: A=0x1234 given 0xFF becomes 0x12FF.
  void SetA(int value) { a = (a & ~Mask(SizeM())) | Nz(value, SizeM()); }
  // Emulation pins the stack to page 1, so 0x100 minus one becomes 0x1FF.
  void SetS(int value) { s = e ? 0x100 | (value & 0xFF) : value & 0xFFFF; }
  // Sets P first because the index sizes are read from it. Emulation forces M and X on, an 8-bit X
  // flag discards the index high bytes, and SetS reapplies the stack page if the mode has just
  // changed.
  void SetP(int value) {
    p = e ? value | kM | kX : value;
    x &= Mask(SizeX());
    y &= Mask(SizeX());
    SetS(s);
  }

  int Load(Place at, int size) {
    int value = 0;
    for (int n = 0; n < size; ++n) value |= memory.Read(at.Byte(n)) << 8 * n;
    return value;
  }
  void Store(Place at, int value, int size) {
    for (int n = 0; n < size; ++n)
      memory.written[at.Byte(n)] = static_cast<uint8_t>(value >> 8 * n);
  }
  // Returns the place before PC moves and steps PC past it, wrapping in the bank. Returning a
  // place lets an immediate be loaded like any other operand.
  Place Inline(int size) { return {pb << 16 | std::exchange(pc, (pc + size) & 0xFFFF), 0xFFFF}; }
  int Operand(int size) { return Load(Inline(size), size); }
  void Push(int value, int size) {
    // The decrement precedes the shift, so the high byte goes first: 0x1234 puts 0x12 at S and
    // 0x34 at S-1. Stepping S per byte applies the emulation wrap between bytes.
    while (size-- > 0) {
      Store(Bank0(s), value >> 8 * size, 1);
      SetS(s - 1);
    }
  }
  int Pull(int size) {
    int value = 0;
    for (int n = 0; n < size; ++n) {
      SetS(s + 1);
      value |= memory.Read(s) << 8 * n;
    }
    return value;
  }

  Place Dp(int index = 0) {
    // A nonzero low byte in D costs one cycle, whatever the mode.
    cycles += (d & 0xFF) != 0;
    return Bank0(d + Operand(1) + index);
  }
  Place Data(int offset, int index = 0, bool read = false) {
    // Indexed reads pay a cycle if the index is 16 bits wide or the sum leaves the page, as 0x10F0
    // + 0x20 = 0x1110 does. Stores pass read = false because their base count already includes it.
    cycles += read && (SizeX() == 2 || (offset + index) >> 8 != offset >> 8);
    return Far((db << 16) + offset + index);
  }

  // ORA AND EOR ADC STA LDA CMP SBC, with the mode in the low five bits.
  void Accumulator() {
    const int size = SizeM();
    const bool read = op >> 5 != 4;
    Place at{};
    switch (op & 31) {
      case 0x01: at = Data(Load(Dp(x), 2)); break;
      case 0x03: at = Bank0(s + Operand(1)); break;
      case 0x05: at = Dp(); break;
      case 0x07: at = Far(Load(Dp(), 3)); break;
      case 0x09: at = Inline(size); break;
      case 0x0D: at = Data(Operand(2)); break;
      case 0x0F: at = Far(Operand(3)); break;
      case 0x11: at = Data(Load(Dp(), 2), y, read); break;
      case 0x12: at = Data(Load(Dp(), 2)); break;
      case 0x13: at = Data(Load(Bank0(s + Operand(1)), 2), y); break;
      case 0x15: at = Dp(x); break;
      case 0x17: at = Far(Load(Dp(), 3) + y); break;
      case 0x19: at = Data(Operand(2), y, read); break;
      case 0x1D: at = Data(Operand(2), x, read); break;
      case 0x1F: at = Far(Operand(3) + x); break;
    }
    cycles += size - 1;
    const int value = Load(at, size);
    // 0x89 sits where an immediate store would be and is BIT, which changes only Z. It has to
    // leave before case 4 below, which would write to the instruction stream.
    if (op == 0x89) return Set(kZ, (a & value) == 0);
    switch (op >> 5) {
      case 0: return SetA(a | value);
      case 1: return SetA(a & value);
      case 2: return SetA(a ^ value);
      case 4: return Store(at, a, size);
      case 5: return SetA(value);
      case 6: return Compare(a & Mask(size), value, size);
    }
    // Groups 3 (ADC) and 7 (SBC) drop out of the switch to here.
    const ModelSum sum = ModelAdd(a & Mask(size), value, p & kC, op >> 5 == 7, p & kD, 8 * size);
    Set(kC, sum.carry);
    Set(kV, sum.overflow);
    SetA(sum.result);
  }

  void Compare(int reg, int value, int size) {
    // Carry means no borrow. Comparing 0x10 with 0x20 clears C, and the difference masks to 0xF0,
    // which sets N.
    Set(kC, reg >= value);
    Nz(reg - value, size);
  }

  // Direct or absolute by bit 3, indexed by bit 4.
  Place Simple(int index, bool read) {
    if (!(op & 0x10)) return op & 8 ? Data(Operand(2)) : Dp();
    return op & 8 ? Data(Operand(2), index, read) : Dp(index);
  }

  // ASL ROL LSR ROR . . DEC INC
  int Shifted(int value, int kind) {
    // kC is bit 0, so `kind & 1 & p` yields the old carry for the rotates and 0 for the shifts. It
    // is taken before C is overwritten below.
    const int top = 8 * SizeM() - 1, carry = kind & 1 & p;
    if (kind >= 6) return Nz(value + (kind == 7 ? 1 : -1), SizeM());
    Set(kC, kind < 2 ? value >> top & 1 : value & 1);
    // A right shift masks first, or bit 8 of a 16-bit A would slide into an 8-bit result: 0x0100
    // would give 0x80 instead of 0.
    return Nz(kind < 2 ? value << 1 | carry : (value & Mask(SizeM())) >> 1 | carry << top, SizeM());
  }

  void Modify() {
    const bool tests_bits = (op & 3) == 0;
    // For TSB and TRB bit 4 selects the operation, not indexing, so Simple cannot decode their
    // address.
    const Place at = !tests_bits ? Simple(x, false) : op & 8 ? Data(Operand(2)) : Dp();
    const int value = Load(at, SizeM());
    // A 16-bit operand costs one more cycle to read and one more to write.
    cycles += 2 * (SizeM() - 1);
    if (tests_bits) Set(kZ, (a & value) == 0);
    Store(at, !tests_bits ? Shifted(value, op >> 5) : op & 0x10 ? value & ~a : value | a, SizeM());
  }

  int IndexOperand(int index) {
    cycles += SizeX() - 1;
    return (op & 0x0C) == 0 ? Operand(SizeX()) : Load(Simple(index, true), SizeX());
  }
  int Sized(int size) {
    // Charges the extra cycle of a 16-bit transfer and hands the size back, for use inside an
    // argument list.
    cycles += size - 1;
    return size;
  }
  void Jump(int target) {
    pb = target >> 16;
    pc = target & 0xFFFF;
  }
  int TableEntry() { return Load({pb << 16 | ((Operand(2) + x) & 0xFFFF), 0xFFFF}, 2); }
  void Call(int target, int size) {
    // Pushes the address of the instruction's last byte, which is why RTS and RTL add 1 after
    // pulling. JSL at 0x8000 pushes 00, 80, 03.
    Push(pb << 16 | ((pc - 1) & 0xFFFF), size);
    Jump(size == 3 ? target : pb << 16 | target);
  }
  void Branch(int displacement) { pc = (pc + displacement) & 0xFFFF; }

  void SoftwareInterrupt(int vector) {
    Operand(1);
    cycles += !e;
    Push(pb << 16 | pc, e ? 2 : 3);
    Push(p, 1);
    p = (p | kI) & ~kD;
    Jump(Load(Bank0(vector), 2));
  }

  void BlockMove(int step) {
    // The first operand is the destination bank and stays in DB, so it must be set before Data(y)
    // uses it. One step moves one byte, then PC goes back three to the opcode until A wraps from 0
    // to 0xFFFF: A=2 moves three bytes.
    db = Operand(1);
    Store(Data(y), memory.Read(Operand(1) << 16 | x), 1);
    x = (x + step) & Mask(SizeX());
    y = (y + step) & Mask(SizeX());
    a = (a - 1) & 0xFFFF;
    if (a != 0xFFFF) Branch(-3);
  }

  void Step() {
    op = Operand(1);
    cycles = kBaseCycles[op] - '0';
    // Takes the odd opcodes outside column B, plus the (dp) forms at 0x12, 0x32 and so on.
    if (((op & 1) && (op & 15) != 11) || (op & 31) == 0x12) return Accumulator();
    // Excludes 0x80 to 0xBF, where this column holds STX and LDX; the second test matches 0x04,
    // 0x0C, 0x14 and 0x1C.
    if (((op & 7) == 6 && op >> 6 != 2) || (op & 0xE7) == 0x04) return Modify();
    if ((op & 31) == 0x10) {
      const int displacement = Signed(Operand(1), 8), flags[] = {kN, kV, kC, kZ};
      // The top two bits name the flag and bit 5 the value it must have: 0xD0 selects Z and
      // branches when it is clear. The displacement is already fetched, so PC passes it either
      // way.
      if (((p & flags[op >> 6]) != 0) != (op >> 5 & 1)) return;
      ++cycles;
      return Branch(displacement);
    }
    Other();
  }

  // clang-format off
  void Other() {
    int t;
    switch (op) {
      case 0x0A: case 0x2A: case 0x4A: case 0x6A: SetA(Shifted(a, op >> 5)); break;
      case 0x1A: SetA(a + 1); break;
      case 0x3A: SetA(a - 1); break;
      case 0x24: case 0x2C: case 0x34: case 0x3C:
        t = Load(Simple(x, true), Sized(SizeM()));
        // Nz sets Z from the operand alone, so the real Z, from A & t, has to be set after it.
        Nz(t, SizeM()); Set(kV, t >> (8 * SizeM() - 2) & 1); Set(kZ, (a & t) == 0); break;
      case 0x64: case 0x74: case 0x9E: Store(Simple(x, false), 0, Sized(SizeM())); break;
      // Bit 4 is set although this form is not indexed, so Simple would wrongly add X.
      case 0x9C: Store(Data(Operand(2)), 0, Sized(SizeM())); break;
      case 0x84: case 0x8C: case 0x94: Store(Simple(x, false), y, Sized(SizeX())); break;
      case 0x86: case 0x8E: case 0x96: Store(Simple(y, false), x, Sized(SizeX())); break;
      case 0xA0: case 0xA4: case 0xAC: case 0xB4: case 0xBC: y = Nz(IndexOperand(x), SizeX()); break;
      case 0xA2: case 0xA6: case 0xAE: case 0xB6: case 0xBE: x = Nz(IndexOperand(y), SizeX()); break;
      case 0xC0: case 0xC4: case 0xCC: Compare(y, IndexOperand(0), SizeX()); break;
      case 0xE0: case 0xE4: case 0xEC: Compare(x, IndexOperand(0), SizeX()); break;
      case 0xE8: x = Nz(x + 1, SizeX()); break;
      case 0xCA: x = Nz(x - 1, SizeX()); break;
      case 0xC8: y = Nz(y + 1, SizeX()); break;
      case 0x88: y = Nz(y - 1, SizeX()); break;
      case 0xAA: x = Nz(a, SizeX()); break;
      case 0xA8: y = Nz(a, SizeX()); break;
      case 0xBA: x = Nz(s, SizeX()); break;
      case 0x9B: y = Nz(x, SizeX()); break;
      case 0xBB: x = Nz(y, SizeX()); break;
      case 0x8A: SetA(x); break;
      case 0x98: SetA(y); break;
      case 0x9A: SetS(x); break;
      case 0x1B: SetS(a); break;
      case 0x3B: a = Nz(s, 2); break;
      case 0x5B: d = Nz(a, 2); break;
      case 0x7B: a = Nz(d, 2); break;
      // N and Z follow the new low byte, whatever the width of A.
      case 0xEB: a = (a >> 8 | a << 8) & 0xFFFF; Nz(a, 1); break;
      case 0x18: case 0x38: Set(kC, op & 0x20); break;
      case 0x58: case 0x78: Set(kI, op & 0x20); break;
      case 0xD8: case 0xF8: Set(kD, op & 0x20); break;
      case 0xB8: Set(kV, false); break;
      case 0xC2: SetP(p & ~Operand(1)); break;
      case 0xE2: SetP(p | Operand(1)); break;
      // Swaps C and E. SetP comes last, because it applies the new mode to the widths and the
      // stack.
      case 0xFB: t = e; e = p & kC; Set(kC, t); SetP(p); break;
      case 0x48: Push(a, Sized(SizeM())); break;
      case 0xDA: Push(x, Sized(SizeX())); break;
      case 0x5A: Push(y, Sized(SizeX())); break;
      case 0x08: Push(p, 1); break;
      case 0x8B: Push(db, 1); break;
      case 0x4B: Push(pb, 1); break;
      case 0x0B: Push(d, 2); break;
      case 0xF4: Push(Operand(2), 2); break;
      case 0xD4: Push(Load(Dp(), 2), 2); break;
      // The operand is fetched in its own statement, because the sum needs PC after the fetch and
      // `pc + Operand(2)` leaves that order open.
      case 0x62: t = Operand(2); Push(pc + t, 2); break;
      case 0x68: SetA(Pull(Sized(SizeM()))); break;
      case 0xFA: x = Nz(Pull(Sized(SizeX())), SizeX()); break;
      case 0x7A: y = Nz(Pull(Sized(SizeX())), SizeX()); break;
      case 0x28: SetP(Pull(1)); break;
      case 0xAB: db = Nz(Pull(1), 1); break;
      case 0x2B: d = Nz(Pull(2), 2); break;
      case 0x80: Branch(Signed(Operand(1), 8)); break;
      case 0x82: Branch(Operand(2)); break;
      case 0x4C: pc = Operand(2); break;
      case 0x6C: pc = Load(Bank0(Operand(2)), 2); break;
      case 0x7C: pc = TableEntry(); break;
      case 0x5C: Jump(Operand(3)); break;
      case 0xDC: Jump(Load(Bank0(Operand(2)), 3)); break;
      case 0x20: Call(Operand(2), 2); break;
      case 0xFC: Call(TableEntry(), 2); break;
      case 0x22: Call(Operand(3), 3); break;
      case 0x60: pc = Pull(2); Branch(1); break;
      case 0x6B: Jump(Pull(3)); Branch(1); break;
      // Emulation pulls no bank and keeps the current one. The pulled P takes effect first.
      case 0x40: SetP(Pull(1)); cycles += !e; Jump(e ? pb << 16 | Pull(2) : Pull(3)); break;
      case 0x00: SoftwareInterrupt(e ? 0xFFFE : 0xFFE6); break;
      case 0x02: SoftwareInterrupt(e ? 0xFFF4 : 0xFFE4); break;
      case 0x54: BlockMove(+1); break;
      case 0x44: BlockMove(-1); break;
      case 0x42: Operand(1); break;
      case 0xEA: case 0xCB: case 0xDB: break;
      // No instruction can take -1 cycles, so an opcode without a case shows up in the comparison.
      default: cycles = -1;
    }
  }
  // clang-format on
};

}  // namespace

int ModelStep(ModelRegisters& registers, ModelMemory& memory) {
  Model model{registers, memory};
  model.Step();
  // Copies back only the register part of the model.
  registers = model;
  return model.cycles;
}

ModelSum ModelAdd(int a, int b, bool carry, bool subtract, bool decimal, int bits) {
  const auto combine = [&](int left, int right) {
    return subtract ? left - right - !carry : left + right + carry;
  };
  const auto overflows = [](int sum, int width) {
    // The signed sum overflows if reading its low bits as signed changes it: 0x50 + 0x50 is 160,
    // but 0xA0 reads as -96.
    return sum != Signed(sum & ((1 << width) - 1), width);
  };
  if (!decimal) {
    const int sum = combine(a, b);
    return {sum & ((1 << bits) - 1), subtract ? sum >= 0 : sum >> bits != 0,
            overflows(combine(Signed(a, bits), Signed(b, bits)), bits)};
  }
  const int modulus = bits == 8 ? 100 : 10000, sum = combine(FromBcd(a), FromBcd(b));
  // `rest` masks off the top digit, so `low` shows whether the lower digits carry or borrow into
  // it.
  const int rest = (1 << (bits - 4)) - 1, low = combine(FromBcd(a & rest), FromBcd(b & rest));
  const int top_a = Signed(a >> (bits - 4), 4), top_b = Signed(b >> (bits - 4), 4);
  // Top digits count as signed 4-bit numbers: 0x79 + 0x10 gives 7 + 1 = 8, which exceeds 7 and
  // overflows.
  const int top = subtract ? top_a - top_b - (low < 0) : top_a + top_b + (low >= modulus / 10);
  // Adding the modulus keeps the remainder from going negative: 0 - 1 without borrow is -1, which
  // becomes 99, stored as 0x99 with carry clear.
  return {ToBcd((sum + modulus) % modulus), subtract ? sum >= 0 : sum >= modulus,
          overflows(top, 4)};
}
