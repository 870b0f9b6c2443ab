// The GSU's instructions.
//
// One byte is always fetched ahead, so the instruction after a jump still runs. Prefixes choose the
// source and destination registers (R0 otherwise) and, by ALT1 and ALT2, among an opcode's
// meanings.
#include <utility>

#include "coprocessors/superfx/gsu_internal.h"

namespace gsu {
namespace {

// Registers with a second job.
enum : unsigned {
  kPlotX = 1,
  kPlotY = 2,
  kProductLow = 4,
  kMultiplier = 6,
  kMergeHigh = 7,
  kMergeLow = 8,
  kLink = 11,
  kLoopCount = 12,
  kLoopStart = 13,
  kRomPointer = 14,
  kPc = 15,
};

constexpr uint8_t kFastMultiplier = 0x20;  // CFGR.

// One object serves one opcode byte, and a prefix counts as one. ALT1 and ALT2 are copied at
// construction, so they hold the state left by the prefixes before it.
class Instruction {
 public:
  explicit Instruction(SuperFx& gsu)
      : gsu_(gsu), regs_(gsu.regs), alt1_(Flag(kGsuAlt1)), alt2_(Flag(kGsuAlt2)) {}

  void Run() {
    // These marks are cleared first so that the end of Run can tell whether this instruction wrote
    // R14 or R15.
    regs_.r[kRomPointer].written = regs_.r[kPc].written = 0;
    if (gsu_.job.start_address == (uint32_t{regs_.pbr} << 16 | R(kPc))) gsu_.job.start_address = 0;
    // The byte fetched last time is run, and the one at R15 takes its place. While an opcode at
    // $8000 runs, R15 is therefore $8001.
    const uint8_t opcode = std::exchange(regs_.pipeline, read_opcode(R(kPc)));
    if (!PrefixOrBranch(opcode)) {
      Execute(opcode >> 4, opcode & 15);
      // Prefixes last for one real instruction. Only PrefixOrBranch returns early enough to keep
      // them.
      regs_.sfr &= ~(kGsuAlt1 | kGsuAlt2 | kGsuWith);
      regs_.source = regs_.destination = 0;
    }
    if (regs_.r[kRomPointer].written) StartRomLoad(regs_);
    // A jump has already set R15 to its target, which must be fetched next and not skipped.
    if (!regs_.r[kPc].written) ++regs_.r[kPc].value;
  }

 private:
  // --- Registers and flags

  uint16_t R(unsigned n) const { return regs_.r[n].value; }
  uint16_t Source() const { return R(regs_.source); }
  uint16_t Set(unsigned n, unsigned value) {
    regs_.r[n].written = 1;
    return regs_.r[n].value = static_cast<uint16_t>(value);
  }
  uint16_t Store(unsigned value) { return Set(regs_.destination, value); }

  bool Flag(uint16_t flag) const { return regs_.sfr & flag; }
  void SetFlag(uint16_t flag, bool on) { regs_.sfr = on ? regs_.sfr | flag : regs_.sfr & ~flag; }
  // Byte results pass $80, so that the sign comes from bit 7.
  void SetSignAndZero(uint16_t value, uint16_t sign_bit = 0x8000) {
    SetFlag(kGsuSign, value & sign_bit);
    SetFlag(kGsuZero, value == 0);
  }
  void Result(unsigned value, uint16_t sign_bit = 0x8000) {
    SetSignAndZero(Store(value), sign_bit);
  }
  void Shifted(unsigned value, bool carry) {
    SetFlag(kGsuCarry, carry);
    Result(value);
  }

  // --- Memory

  void WaitForRom() { step_clocks(gsu_, regs_.rom_delay); }
  void WaitForRam() { step_clocks(gsu_, regs_.ram_delay); }

  uint8_t FetchUncached(uint16_t address) {
    step_clocks(gsu_, AccessClocks(regs_));
    return Read(gsu_, regs_.pbr, address);
  }

  uint8_t read_opcode(uint16_t address) {
    // The subtraction wraps at 16 bits, so an address below the cache base gives a large index and
    // counts as a miss.
    const uint16_t index = address - regs_.cbr;
    if (index >= regs_.cache.size()) {
      // Waits for the buffer that uses the same memory, ROM below bank $60 and RAM above, before
      // fetching.
      regs_.pbr < 0x60 ? WaitForRom() : WaitForRam();
      return FetchUncached(address);
    }
    // Marks the line valid and tests its old state in one step. A miss loads all 16 bytes at full
    // cost; later fetches from the line take one cycle. Index and address can be rounded down
    // alike because MoveCache keeps the base a multiple of 16.
    if (std::exchange(regs_.cache_valid[index / 16], 1)) {
      step_clocks(gsu_, CycleClocks(regs_));
    } else {
      for (int i = 0; i < 16; ++i)
        regs_.cache[(index & ~15) + i] = FetchUncached((address & ~15) + i);
    }
    return regs_.cache[index];
  }

  // R15 is changed directly, not through Set, so it is not marked as written and Run still steps
  // past the operand.
  uint8_t Operand() { return std::exchange(regs_.pipeline, read_opcode(++regs_.r[kPc].value)); }
  uint16_t WordOperand() {
    const uint8_t low = Operand();
    return low | Operand() << 8;
  }

  void MoveCache(uint16_t address) {
    regs_.cbr = address & 0xFFF0;
    regs_.cache_valid = {};
  }

  uint8_t RomByte() {
    WaitForRom();
    return regs_.rom_buffer;
  }

  uint16_t Load(uint16_t address, bool word = true) {
    // A write may still be queued, and must land before the memory is read.
    WaitForRam();
    const uint32_t at = kRamBase + (regs_.rambr << 16) + (regs_.last_ram_address = address);
    // The high byte is at the address with bit 0 flipped, so a word at $0001 has its high byte at
    // $0000. Save does the same.
    return ReadRam(gsu_, at) | (word ? ReadRam(gsu_, at ^ 1) << 8 : 0);
  }

  void QueueWrite(uint16_t address, uint8_t value) {
    // The buffer holds a single byte, so the second half of a word waits for the first.
    WaitForRam();
    regs_.ram_buffer_address = address;
    regs_.ram_buffer = value;
    regs_.ram_delay = AccessClocks(regs_);
  }

  void Save(uint16_t address, uint16_t value, bool word = true) {
    QueueWrite(regs_.last_ram_address = address, static_cast<uint8_t>(value));
    if (word) QueueWrite(address ^ 1, value >> 8);
  }

  // --- Decoding

  // These leave the prefixes in force.
  bool PrefixOrBranch(uint8_t opcode) {
    const uint8_t n = opcode & 15;
    if (opcode >= 0x05 && opcode <= 0x0F) {
      const auto distance = static_cast<int8_t>(Operand());
      // R15 is now at the byte after the operand, and the distance counts from there. A branch at
      // $8000 with distance $10 goes to $8012, after the instruction byte at $8002 has run.
      if (BranchTaken(opcode)) Set(kPc, R(kPc) + distance);
    } else if (opcode >= 0x3D && opcode <= 0x3F) {  // ALT1, ALT2, ALT3
      // The low two bits of the opcode become the two ALT flags, added to those already set.
      regs_.sfr = (regs_.sfr & ~kGsuWith) | (opcode & 3) * kGsuAlt1;
    } else if (opcode >> 4 == 0x2) {  // WITH
      // With this flag set, the TO and FROM opcodes fall through to Execute, where they are MOVE
      // and MOVES.
      regs_.source = regs_.destination = n;
      regs_.sfr |= kGsuWith;
    } else if (opcode >> 4 == 0x1 && !Flag(kGsuWith)) {  // TO
      regs_.destination = n;
    } else if (opcode >> 4 == 0xB && !Flag(kGsuWith)) {  // FROM
      regs_.source = n;
    } else {
      return false;
    }
    return true;
  }

  // After BRA they come in pairs: BGE BLT, BNE BEQ, BPL BMI, BCC BCS, BVC BVS.
  bool BranchTaken(uint8_t opcode) const {
    const bool conditions[] = {Flag(kGsuSign) != Flag(kGsuOverflow), Flag(kGsuZero), Flag(kGsuSign),
                               Flag(kGsuCarry), Flag(kGsuOverflow)};
    // Each pair shares a condition, and the odd opcode wants it true: $09 takes entry 1 and
    // branches on zero. BRA is tested first because its index would be -1.
    return opcode == 0x05 || conditions[opcode / 2 - 3] == (opcode & 1);
  }

  void Execute(unsigned row, unsigned n) {
    const uint16_t a = Source();
    const uint16_t b = alt2_ ? n : R(n);  // For the arithmetic rows.
    switch (row) {
      case 0x0: return Control(n);
      case 0x1: Set(n, a); return;                               // MOVE
      case 0x3: return n < 12 ? Save(R(n), a, !alt1_) : Loop();  // STW, STB
      case 0x4:
        if (n >= 12) return PixelsAndBytes(n);
        Store(Load(R(n), !alt1_));  // LDW, LDB
        return;
      case 0x5: Store(Add(a, b, alt1_ && Flag(kGsuCarry))); return;  // ADD, ADC
      case 0x6:
        // Subtraction adds the complement plus a carry, so carry set means no borrow: 5 - 3 gives
        // 2 with carry, 3 - 5 gives $FFFE without. A compare drops the result and keeps the flags.
        if (alt1_ && alt2_)
          Add(a, ~R(n), true);  // CMP
        else
          Store(Add(a, ~b, !alt1_ || Flag(kGsuCarry)));  // SUB, SBC
        return;
      case 0x7: return n ? Result(a & (alt1_ ? ~b : b)) : Merge();  // AND, BIC
      case 0x8: return MultiplyBytes(a, b);
      case 0x9: return JumpsAndShifts(n);
      case 0xA:
        // The short form doubles its byte, so it reaches even addresses from 0 to 510.
        if (alt1_ || alt2_) return LoadOrSave(n, Operand() * 2);  // LMS, SMS
        Set(n, static_cast<int8_t>(Operand()));                   // IBT
        return;
      case 0xB:  // MOVES
        SetFlag(kGsuOverflow, R(n) & 0x80);
        return Result(R(n));
      case 0xC: return n ? Result(alt1_ ? a ^ b : a | b) : Result(a >> 8, 0x80);    // OR, XOR; HIB
      // These act on Rn itself, whatever the prefixes chose. Set marks R14 as written, so stepping
      // it also fetches the next ROM byte.
      case 0xD: return n < 15 ? SetSignAndZero(Set(n, R(n) + 1)) : ColourOrBank();  // INC
      case 0xE: return n < 15 ? SetSignAndZero(Set(n, R(n) - 1)) : GetByte();       // DEC
      case 0xF:
        if (alt1_ || alt2_) return LoadOrSave(n, WordOperand());  // LM, SM
        Set(n, WordOperand());                                    // IWT
        return;
    }
  }

  // --- Instructions

  void Control(unsigned n) {
    const uint16_t a = Source();
    switch (n) {
      case 0: return Stop(gsu_);
      case 2:  // CACHE
        // The cache is emptied only if its base changes, so a loop that passes CACHE again keeps
        // its lines.
        if (regs_.cbr != (R(kPc) & 0xFFF0)) MoveCache(R(kPc));
        return;
      case 3: return Shifted(a >> 1, a & 1);                         // LSR
      case 4: return Shifted(a << 1 | Flag(kGsuCarry), a & 0x8000);  // ROL
    }
  }

  void Loop() {
    SetSignAndZero(Set(kLoopCount, R(kLoopCount) - 1));
    // The count is lowered before the test: 3 gives three passes, and 0 wraps to $FFFF and gives
    // 65536.
    if (R(kLoopCount)) Set(kPc, R(kLoopStart));
  }

  void PixelsAndBytes(unsigned n) {
    const uint16_t a = Source();
    const auto x = static_cast<uint8_t>(R(kPlotX)), y = static_cast<uint8_t>(R(kPlotY));
    switch (n) {
      case 0xC:
        if (alt1_) return Result(ReadPixel(gsu_, x, y));  // RPIX
        Plot(gsu_, x, y);
        Set(kPlotX, R(kPlotX) + 1);
        return;
      case 0xD: return Result(a << 8 | a >> 8);  // SWAP
      case 0xE:
        if (!alt1_) return SetColour(regs_, static_cast<uint8_t>(a));
        regs_.por = a & 0x1F;  // CMODE
        return;
      case 0xF: return Result(~a);  // NOT
    }
  }

  uint16_t Add(uint16_t a, uint16_t b, bool carry) {
    const unsigned sum = a + b + carry;
    // Overflow means that both operands had the same sign and the sum has the other: $7FFF + 1
    // sets it and leaves carry clear.
    SetFlag(kGsuOverflow, ~(a ^ b) & (a ^ sum) & 0x8000);
    SetFlag(kGsuCarry, sum > 0xFFFF);
    SetSignAndZero(static_cast<uint16_t>(sum));
    return static_cast<uint16_t>(sum);
  }

  void Merge() {
    // Uses Store and not Result, because the flags here test the top bits of both bytes, and zero
    // is set when the tested bits are not all clear. $12 and $56 give $1256, which sets overflow,
    // carry and zero but not sign.
    const uint16_t value = Store((R(kMergeHigh) & 0xFF00) | R(kMergeLow) >> 8);
    SetFlag(kGsuSign, value & 0x8080);
    SetFlag(kGsuOverflow, value & 0xC0C0);
    SetFlag(kGsuCarry, value & 0xE0E0);
    SetFlag(kGsuZero, value & 0xF0F0);
  }

  // MULT, UMULT
  void MultiplyBytes(uint16_t a, uint16_t b) {
    Result(alt1_ ? (a & 0xFF) * (b & 0xFF) : static_cast<int8_t>(a) * static_cast<int8_t>(b));
    if (!(regs_.cfgr & kFastMultiplier)) step_clocks(gsu_, CycleClocks(regs_));
  }

  // FMULT, LMULT
  void MultiplyWords() {
    const uint32_t product = static_cast<int16_t>(Source()) * static_cast<int16_t>(R(kMultiplier));
    // The low word is stored first, so if R4 is also the destination, the high word wins. Carry
    // gets the top bit of the low word: $4000 times 6 is $18000, giving 1 with carry set.
    if (alt1_) Set(kProductLow, product);
    Shifted(product >> 16, product & 0x8000);
    step_clocks(gsu_, (regs_.cfgr & kFastMultiplier ? 3 : 7) * CycleClocks(regs_));
  }

  // JMP, LJMP
  void Jump(unsigned n) {
    if (!alt1_) {
      Set(kPc, R(n));
      return;
    }
    regs_.pbr = R(n) & 0x7F;
    // The address comes from the source register and the bank from Rn. The byte already in the
    // pipeline came from the old bank and still runs.
    MoveCache(Set(kPc, Source()));
  }

  void JumpsAndShifts(unsigned n) {
    const uint16_t a = Source();
    switch (n) {
      case 0x0: return Save(regs_.last_ram_address, a);  // SBK
      case 0x1:
      case 0x2:
      case 0x3:
      // R15 is already one past the opcode, so LINK 4 at $8000 gives $8005: beyond a three-byte
      // IWT to R15 and the byte that runs after it.
      case 0x4: Set(kLink, R(kPc) + n); return;         // LINK
      case 0x5: return Result(static_cast<int8_t>(a));  // SEX
      case 0x6:                                         // ASR, DIV2
        // DIV2 differs from ASR for -1 alone, which becomes 0 and not -1.
        return Shifted(alt1_ && a == 0xFFFF ? 0 : static_cast<int16_t>(a) >> 1, a & 1);
      case 0x7: return Shifted(Flag(kGsuCarry) << 15 | a >> 1, a & 1);  // ROR
      case 0xE: return Result(a & 0xFF, 0x80);                          // LOB
      case 0xF: return MultiplyWords();
      default: return Jump(n);
    }
  }

  void LoadOrSave(unsigned n, uint16_t address) {
    if (alt1_)
      Set(n, Load(address));
    else
      Save(address, R(n));
  }

  void ColourOrBank() {
    if (!alt2_) return SetColour(regs_, RomByte());  // GETC
    if (alt1_) {
      // Lets a fetch that is under way finish before the bank changes. The new bank counts from
      // the next write to R14.
      WaitForRom();
      regs_.rombr = Source() & 0x7F;  // ROMB
    } else {
      // A queued write keeps only its 16-bit address, so it has to be done before the bank
      // changes.
      WaitForRam();
      regs_.rambr = Source() & 1;  // RAMB
    }
  }

  // GETB, GETBH, GETBL, GETBS
  void GetByte() {
    const uint8_t byte = RomByte();
    // With source $1234 and byte $9A, the four forms give $009A, $9A34, $129A and $FF9A. No flags
    // change.
    const int by_alt[] = {byte, byte << 8 | (Source() & 0xFF), (Source() & 0xFF00) | byte,
                          static_cast<int8_t>(byte)};
    Store(by_alt[alt2_ * 2 + alt1_]);
  }

  SuperFx& gsu_;
  GsuRegisters& regs_;
  const bool alt1_, alt2_;
};

}  // namespace

void RunInstruction(SuperFx& gsu) { Instruction(gsu).Run(); }

}  // namespace gsu
