// Writes a bank of seeded random programs that hold every opcode twice under each of the widths.
//
// Operands are drawn to hit the edges of work RAM, I/O, battery RAM, ROM and the banks. Transfers
// are aimed so that a program runs to its end; stores may still wreck it, which is fair game.
#include <array>
#include <initializer_list>
#include <numeric>
#include <random>

#include "compiled/cartridge/random_programs.h"
#include "execution/interpreter/cpu_state.h"
#include "execution/interpreter/instruction_form.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using enum Mnemonic;
using enum AddrMode;

constexpr uint32_t kStart = kRandomBank + 0x8000;
constexpr uint32_t kShortLeaf = kStart + 0x7FE, kLongLeaf = kStart + 0x7FF;
constexpr uint16_t kJumpPointer = 0x0100;  // In work RAM.
constexpr int kOpcodesPerProgram = 2 * 4 * 256 / kRandomProgramCount;

class Bank {
 public:
  Bank() {
    WriteDirectory();
    pc_ = kShortLeaf;
    Bytes({opcode_of(kRts), opcode_of(kRtl)});
    for (int index = 0; index < kRandomProgramCount; ++index) WriteProgram(index);
  }

  ByteSpan bytes() const { return bytes_; }

 private:
  // The library's distributions differ between platforms; the engine does not.
  uint32_t Below(size_t limit) { return static_cast<uint32_t>(random_() % limit); }
  uint32_t Pick(std::initializer_list<uint32_t> values) {
    return values.begin()[Below(values.size())];
  }

  void Number(uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_.at(pc_++ - kStart) = static_cast<uint8_t>(value >> 8 * i);
  }
  void Bytes(std::initializer_list<uint32_t> values) {
    for (const uint32_t value : values) Number(value, 1);
  }
  void Op(uint8_t opcode, uint32_t operand = 0) {
    Number(opcode, 1);
    Number(operand, instruction_form(opcode, widths_).length - 1);
  }

  void RestoreWidths() {
    Op(opcode_of(kRep, kImmediate8), kFlagM | kFlagX);
    Op(opcode_of(kSep, kImmediate8), widths_ << 4);
  }

  // Calls every program, for the recompiler to find them.
  void WriteDirectory() {
    for (int index = 0; index < kRandomProgramCount; ++index) {
      widths_ = RandomProgramWidths(index);
      RestoreWidths();
      Op(opcode_of(kJsl, kLong), RandomProgramAddress(index));
    }
    Op(opcode_of(kRtl));
  }

  void WriteProgram(int index) {
    pc_ = RandomProgramAddress(index);
    widths_ = RandomProgramWidths(index);
    std::vector<uint8_t>& deck = decks_[widths_];
    if (deck.empty()) {
      deck.resize(256);
      std::iota(deck.begin(), deck.end(), 0);
      for (size_t i = 1; i < deck.size(); ++i) std::swap(deck[i], deck[Below(i + 1)]);
    }
    // Something to pull: a routine that has pulled its own return address is not resumed.
    for (int i = 0; i < 3; ++i) Op(opcode_of(kPei, kDirect), Below(0x100));
    for (int i = 0; i < kOpcodesPerProgram; ++i, deck.pop_back()) WriteInstruction(deck.back());
    Bytes({opcode_of(kWai), opcode_of(kRtl)});
  }

  uint32_t Operand(AddrMode mode) {
    if (mode < kAbsolute)
      return Pick({0, 0x80, 0xFF, 0x8000, 0xFFFF, Below(0x10000), Below(0x10000)});
    const uint32_t edge = Pick({0x2000, 0x4218, 0x6000, 0x8000, 0x10000}) - Below(3);
    const uint32_t address = Pick({Below(0x1F00), Below(0x1F00), 0x8000 + Below(0x8000), edge});
    return Pick({0x00, 0x01, 0x70, 0x7E, 0x7F, 0x81, 0xFF}) << 16 | offset_of(address);
  }

  // A branch that is never taken, where the recompiler could not tell that the code goes on.
  void ShowTheWayPast(uint32_t length) {
    Bytes({opcode_of(kClv), opcode_of(kBvs, kRelative), length});
  }

  // A computed transfer, to the instruction after it or to a leaf.
  void WriteComputed(uint8_t opcode) {
    if (kOpcodes[opcode].mode == kAbsoluteIndirectX) {
      Op(opcode_of(kLdx, kImmediateX), 0);
      Op(opcode_of(kBra, kRelative), 2);
      Number(kOpcodes[opcode].mnemonic == kJsr ? kShortLeaf : pc_ + 5, 2);
      return Op(opcode, pc_ - 2);
    }
    const uint32_t target = pc_ + 3 * (widths_ & 2 ? 6 : 7) + 6;
    for (int i = 0; i < 3; ++i) {
      Op(opcode_of(kLda, kImmediateM), target >> 8 * i);
      Op(opcode_of(kSta, kLong), kJumpPointer + i);
    }
    ShowTheWayPast(3);
    Op(opcode, kJumpPointer);
  }

  void WriteInstruction(uint8_t opcode) {
    const InstructionForm form = instruction_form(opcode, widths_);
    if (form.computed_transfer()) return WriteComputed(opcode);
    if (form.conditional()) return Bytes({opcode, 1, opcode_of(kXba)});
    switch (form.mnemonic) {
      case kBra:
      case kBrl: return Op(opcode, 0);
      case kJmp:
      case kJml: return Op(opcode, pc_ + form.length);
      case kJsr: return Op(opcode, kShortLeaf);
      case kJsl: return Op(opcode, kLongLeaf | Pick({0, kMirrorBit}));
      case kPea: return Op(opcode, Below(0x10000));
      case kMvn:
      case kMvp:
        Op(opcode_of(kRep, kImmediate8), kFlagM);
        Bytes({opcode_of(kLda, kImmediateM), 3, 0, opcode, 0x7E, 0x7F});
        return RestoreWidths();
      case kPlp:
      case kRep:
      case kSep: Op(opcode, Below(0x100)); return RestoreWidths();
      case kTcs: return Bytes({opcode_of(kTsc), opcode});
      case kXce: return Bytes({opcode_of(kClc), opcode});
      case kBrk: ShowTheWayPast(2); return Op(opcode);
      case kRti:  // These three are in the leaves and the handler of BRK and COP.
      case kRtl:
      case kRts:
      case kStp:
      case kWai: return;
      default: return Op(opcode, Operand(form.mode));
    }
  }

  std::mt19937 random_{65816};
  std::array<uint8_t, 0x8000> bytes_{};
  std::array<std::vector<uint8_t>, 4> decks_;
  uint32_t pc_ = kStart;
  uint8_t widths_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  return arguments.size() == 2 && platform::WriteWholeFile(arguments[1], Bank().bytes()) ? 0 : 1;
}
