/*
 * Drives the interpreter one instruction at a time and checks it against an independent model of
 * the chip, against whole-number arithmetic and against cases worked out by hand. A small wrapper
 * owns the core and the memory behind it; the core's read, write and idle callbacks receive the
 * wrapper's pointer and append to its log. The randomized tests use fixed seeds, so a failure
 * comes back on the next run. The hand-written cases cover what the model leaves out: the order of
 * bus cycles, interrupts, waiting, stopping and operand overrides.
 */
#include "execution/interpreter/interp816.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <string>

#include "execution/interpreter/alu.h"
#include "execution/interpreter/opcodes.h"
#include "execution/model_65816.h"
#include "util/text.h"

// Must stay in the global namespace beside ModelRegisters: GoogleTest finds it by
// argument-dependent lookup, which would not look into the unnamed namespace below.
void PrintTo(const ModelRegisters& r, std::ostream* out) {
  *out << Format("A=%04X X=%04X Y=%04X S=%04X D=%04X PC=%02X:%04X DB=%02X P=%02X e=%d", r.a, r.x,
                 r.y, r.s, r.d, r.pb, r.pc, r.db, r.p, r.e);
}

namespace {

// The interpreter on the model's kind of memory, with a log of its cycles.
class Cpu {
 public:
  Cpu() {
    interp816_set_idle_handler(core.get(), [](void* self) { Log(self, "."); });
    interp816_set_brk_hook_enabled(core.get(), false);
    Set({.s = 0x1FF, .pc = 0x8000});
  }

  // Assigns the whole register base, so a field not listed here goes back to its default instead
  // of leaking from the previous trial. The list puts PC before D, the reverse of ModelRegisters.
  void Set(const ModelRegisters& r) {
    *static_cast<Interp816Registers*>(core.get()) = {
        static_cast<uint16_t>(r.a), static_cast<uint16_t>(r.x),  static_cast<uint16_t>(r.y),
        static_cast<uint16_t>(r.s), static_cast<uint16_t>(r.pc), static_cast<uint16_t>(r.d),
        static_cast<uint8_t>(r.pb), static_cast<uint8_t>(r.db)};
    core->e = r.e;
    interp816_setFlags(core.get(), static_cast<uint8_t>(r.p));
  }

  ModelRegisters Get() const {
    return {core->A,     core->X,  core->Y,
            core->SP,    core->DP, core->PC,
            core->K,     core->DB, interp816_getFlags(core.get()),
            core->e != 0};
  }

  void Put(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t byte : bytes) memory.written[address++] = byte;
  }

  // Clears the log first, so the log and count describe just this instruction.
  uint32_t Step() {
    log.clear();
    logged_cycles = 0;
    return interp816_runOpcode(core.get());
  }

  ModelMemory memory;
  std::string log;
  uint32_t logged_cycles = 0;
  // Declared last so that it is destroyed first, while the memory and log its callbacks use still
  // exist.
  std::unique_ptr<Interp816Cpu, decltype(&interp816_free)> core{interp816_init(this, Read, Write),
                                                                interp816_free};

 private:
  static Cpu& Log(void* self, const std::string& cycle) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    // The post-increment counts the cycle and also leaves out the separator before the first
    // entry.
    cpu.log += (cpu.logged_cycles++ ? " " : "") + cycle;
    return cpu;
  }
  static uint8_t Read(void* self, uint32_t address) {
    return Log(self, Format("r%X", address)).memory.Read(address);
  }
  static void Write(void* self, uint32_t address, uint8_t value) {
    Log(self, Format("w%X", address)).memory.written[address] = value;
  }
};

// Half of the values lie at an edge, where carries and wraps are.
int Edgy(std::mt19937& random) {
  constexpr int kEdges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFF00, 0xFFFE, 0xFFFF};
  return random() % 2 ? kEdges[random() % std::size(kEdges)] : random() & 0xFFFF;
}

TEST(Interp816, EveryOpcodeInEveryWidthMatchesTheModel) {
  std::mt19937 random(65816);
  Cpu cpu;
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (int trial = 0; trial < 300; ++trial) {
      const int mode = trial % 5;  // The four widths, then emulation.
      // The model's decimal arithmetic needs valid decimal digits, which random operands are not,
      // so mask 0xC7 drops the D flag for these two. Decimal sums are tested on the ALU directly.
      const bool adds = kOpcodes[opcode].mnemonic == Mnemonic::kAdc ||
                        kOpcodes[opcode].mnemonic == Mnemonic::kSbc;
      // Bits 4 and 5 of P come from the mode: 1 gives 0x10 (8-bit index), 2 gives 0x20 (8-bit
      // accumulator), 3 both. Braces evaluate left to right, which keeps the random sequence
      // reproducible.
      cpu.Set({Edgy(random), Edgy(random), Edgy(random), Edgy(random), Edgy(random), Edgy(random),
               0x81, Edgy(random) & 0xFF, (Edgy(random) & (adds ? 0xC7 : 0xCF)) | (mode & 3) << 4,
               mode == 4});
      // Read back instead of reusing the random values, so the model starts from exactly what the
      // interpreter holds.
      ModelRegisters expected = cpu.Get();
      const ModelRegisters before = expected;
      cpu.memory = {static_cast<uint32_t>(random()), {}};
      const int bytes = opcode | Edgy(random) << 8;
      // The address wraps inside bank 0x81: with PC at 0xFFFF the opcode sits at 0x81FFFF and its
      // operand starts at 0x810000. A fourth instruction byte comes from the seeded memory.
      for (int n = 0; n < 3; ++n)
        cpu.Put(0x810000 | ((before.pc + n) & 0xFFFF), {static_cast<uint8_t>(bytes >> 8 * n)});
      ModelMemory expected_memory = cpu.memory;
      const int expected_cycles = ModelStep(expected, expected_memory);

      const uint32_t cycles = cpu.Step();
      const auto where = [&] {
        return Format("opcode %02X from ", opcode) + testing::PrintToString(before);
      };
      ASSERT_EQ(cpu.Get(), expected) << where();
      ASSERT_EQ(cpu.memory.written, expected_memory.written) << where();
      ASSERT_EQ(static_cast<int>(cycles), expected_cycles) << where();
      ASSERT_EQ(cpu.logged_cycles, cycles) << where();
      // Where control just falls through, the PC advance must equal the table's length for the
      // widths before the step. The mask matches 0x44 and 0x54, block moves that step PC back to
      // repeat.
      if (control_flow(kOpcodes[opcode].mnemonic) == Flow::kNone && (opcode & 0xEF) != 0x44) {
        ASSERT_EQ((expected.pc - before.pc) & 0xFFFF,
                  opcode_length(static_cast<uint8_t>(opcode), before.p & 0x20, before.p & 0x10))
            << where();
      }
    }
  }
}

bool IsDecimal(int value) { return value == 0 || ((value & 15) < 10 && IsDecimal(value >> 4)); }

// T selects the width. The three bits of `flags` run through the combinations of carry in,
// subtraction and decimal mode; r.c is the carry in before the call and the carry out after it.
template <typename T>
void ExpectSums(int a, int b) {
  constexpr int kBits = 8 * sizeof(T);
  for (int flags = 0; flags < 8; ++flags) {
    const bool carry = flags & 1, subtract = flags & 2, decimal = flags & 4;
    if (decimal && !(IsDecimal(a) && IsDecimal(b))) continue;
    Interp816Registers r{.c = carry, .d = decimal};
    const int result = subtract ? alu::Sbc(r, static_cast<T>(a), static_cast<T>(b))
                                : alu::Adc(r, static_cast<T>(a), static_cast<T>(b));
    const ModelSum sum = ModelAdd(a, b, carry, subtract, decimal, kBits);
    ASSERT_TRUE(result == sum.result && r.c == sum.carry && r.v == sum.overflow &&
                r.z == (sum.result == 0) && r.n == sum.result >> (kBits - 1))
        << Format("%X %c %X, carry %d, decimal %d gave %X", a, subtract ? '-' : '+', b, carry,
                  decimal, result);
  }
}

TEST(Alu, AdcAndSbcAgreeWithWholeNumbers) {
  // Covers all 65536 byte pairs. A failed ASSERT only leaves ExpectSums, so the loop itself has to
  // check HasFailure.
  for (int pair = 0; pair < 0x10000 && !HasFailure(); ++pair)
    ExpectSums<uint8_t>(pair >> 8, pair & 0xFF);
  std::mt19937 random(16);
  for (int trial = 0; trial < 200'000 && !HasFailure(); ++trial)
    ExpectSums<uint16_t>(Edgy(random), Edgy(random));
}

TEST(Interp816, CyclesComeInTheChipsOrder) {
  // In the log r and w are followed by a hex address and a dot is an idle cycle. The cases start
  // native with P, X and Y zero, hence 16-bit data, and S at 0x1FF: RTS therefore pulls from 200
  // and 201.
  const struct {
    const char* name;
    std::initializer_list<uint8_t> code;
    const char* cycles;
  } kCases[] = {
      {"STA abs,X", {0x9D, 0x00, 0x10}, "r8000 r8001 r8002 . w1000 w1001"},
      {"INC abs", {0xEE, 0x00, 0x10}, "r8000 r8001 r8002 r1000 r1001 . w1001 w1000"},
      {"JSL", {0x22, 0x00, 0x90, 0x01}, "r8000 r8001 r8002 w1FF . r8003 w1FE w1FD"},
      {"RTS", {0x60}, "r8000 . . r200 r201 ."},
      {"MVN", {0x54, 0x7F, 0x7E}, "r8000 r8001 r8002 r7E0000 w7F0000 . ."},
  };
  for (const auto& test : kCases) {
    Cpu cpu;
    cpu.Put(0x8000, test.code);
    cpu.Step();
    EXPECT_EQ(cpu.log, test.cycles) << test.name;
  }
}

TEST(Interp816, InterruptsVectorAndReturn) {
  for (const bool emulation : {false, true}) {
    for (const bool nmi : {false, true}) {
      Cpu cpu;
      cpu.Set({.s = 0x1FF, .pc = 0x8123, .pb = emulation ? 0 : 5, .p = 0xC9, .e = emulation});
      const ModelRegisters before = cpu.Get();
      // Adding 0x10 turns the native vectors 0xFFEA and 0xFFEE into the emulation ones, 0xFFFA and
      // 0xFFFE.
      cpu.Put((nmi ? 0xFFEA : 0xFFEE) + (emulation ? 0x10 : 0), {0x00, 0x90});
      cpu.Put(0x9000, {0x40});
      (nmi ? cpu.core->nmi_wanted : cpu.core->irq_wanted) = 1;

      EXPECT_EQ(cpu.Step(), emulation ? 7u : 8u);
      EXPECT_EQ(cpu.core->PC, 0x9000);
      // Native mode pushes bank, PC and P, four bytes from 0x1FF to 0x1FB; emulation pushes three.
      // The RTI at 0x9000 must undo all of it.
      EXPECT_EQ(cpu.core->SP, emulation ? 0x1FC : 0x1FB);
      EXPECT_TRUE(cpu.core->i && !cpu.core->d && cpu.core->K == 0);
      cpu.Step();
      EXPECT_EQ(cpu.Get(), before);
    }
  }
}

TEST(Interp816, MaskedIrqEndsWaiButNothingEndsStp) {
  Cpu cpu;
  cpu.Set({.pc = 0x8000, .p = 0x04});
  cpu.Put(0x8000, {0xCB, 0xDB});
  cpu.Step();
  EXPECT_EQ(cpu.Step(), 1u);
  cpu.core->irq_wanted = 1;
  cpu.Step();
  EXPECT_TRUE(cpu.core->stopped);
  cpu.core->nmi_wanted = 1;
  EXPECT_EQ(cpu.Step(), 1u);
  EXPECT_EQ(cpu.core->PC, 0x8002);
}

TEST(Interp816, OverrideReplacesOnlyItsOwnImmediate) {
  // Writes the value even when it returns false, so the test also proves that a declined value is
  // ignored. The address it matches is that of the opcode, not of the operand.
  interp816_set_operand_override([](uint32_t pc24, uint16_t* value) {
    *value = 0xBEEF;
    return pc24 == 0x8000;
  });
  Cpu cpu;
  cpu.Put(0x8000, {0xA9, 0x11, 0x11, 0xA2, 0x22, 0x22, 0xA0, 0x33, 0x33, 0xF4, 0xAE, 0xC2});
  for (int step = 0; step < 4; ++step) cpu.Step();
  EXPECT_EQ(cpu.core->A, 0xBEEF);
  EXPECT_EQ(cpu.core->X, 0x2222);
  EXPECT_EQ(cpu.core->Y, 0x3333) << "PEA pushes its operand and leaves Y alone, whatever it is";
  EXPECT_EQ(cpu.memory.Read(0x1FF), 0xC2);
  EXPECT_EQ(cpu.memory.Read(0x1FE), 0xAE);
  // The setter takes no core, so the override would outlive this Cpu and reach later tests in the
  // same process.
  interp816_set_operand_override(nullptr);
}

}  // namespace
