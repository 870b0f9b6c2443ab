#include "compiled/cartridge/random_programs.h"

#include <random>
#include <set>

#include "compiled/both_tiers.h"
#include "execution/bridge/bridge.h"
#include "execution/interpreter/instruction_form.h"
#include "machine/bus/bus.h"
#include "support/test_machine.h"

namespace {

constexpr uint64_t kBudget = 3000;  // Master clocks: a few times what a program needs.

class RandomPrograms : public BothTiers {
 protected:
  uint32_t Pick(std::initializer_list<uint32_t> values) {
    return values.begin()[random_() % values.size()];
  }
  uint16_t Word() { return static_cast<uint16_t>(random_()); }

  void RandomiseState(uint8_t widths) {
    // Enough of these bytes are banks of work RAM, or the high byte of its mirror, for pointers.
    for (uint32_t i = 0; i < 0x2000; ++i) g_ram[i] = Pick({Word(), Word(), Word() & 0x1Fu, 0x7E});
    g_cpu.A = Word();
    g_cpu.X = Pick({Word(), Word() & 0xFFu, 1});
    g_cpu.Y = Pick({Word(), Word() & 0xFFu, 1});
    g_cpu.D = Pick({0, 0, 0x0300, Word() & 0xFFFu, 0x1F80, 0xFF80});
    g_cpu.S = Pick({0x1FFF, 0x1F00, 0x01FF, 0x000A, 0x600E});
    g_cpu.DB = Pick({0x00, 0x7E, 0x7F, 0x81, 0x70});
    g_cpu.P = (Word() & ~(kFlagM | kFlagX)) | widths << 4;
    cpu_p_to_mirrors(&g_cpu);
    bus_set_memsel(Word() & 1);
  }

  void RunAll(std::initializer_list<uint32_t> slices) {
    for (int index = 0; index < kRandomProgramCount && !HasFailure(); ++index) {
      for (const uint32_t slice : slices) {
        RandomiseState(RandomProgramWidths(index));
        CallBoth(RandomProgramAddress(index) | Pick({0, kMirrorBit}), slice + Word() % slice,
                 kBudget);
      }
    }
  }

  std::mt19937 random_{8};
};

TEST_F(RandomPrograms, AgreeWithTheInterpreterAtEveryDeadline) {
  RunAll({1, 1, 20, 50, 150, kBudget});
}

// Where HDMA takes the bus depends on the cycles of the instruction that it cuts into.
TEST_F(RandomPrograms, AgreeWithTheInterpreterUnderHdma) {
  StartHdmaOnEveryLine();
  for (int round = 0; round < 12; ++round) {
    MeetHdmaAfter(20 + 46 * round);
    RunAll({round % 2 ? 1u : 1000u});
  }
}

std::set<std::pair<uint8_t, uint8_t>> s_forms_run;

// A hook on every instruction also takes each of them through its out-of-line form.
TEST_F(RandomPrograms, CoverEveryOpcodeUnderAllWidthsOutOfLine) {
  g_interp_bridge_pc_hook = [](uint32_t pc24, bool m, bool x) {
    if (g_interp_bridge_pc_hook_aot)
      s_forms_run.emplace(cpu_peek8(bank_of(pc24), offset_of(pc24)), m * 2 + x);
  };
  RunAll({1, 50, 1000, 1000, 1000, 1000});
  for (int opcode = 0; opcode < 256; ++opcode)
    for (uint8_t widths = 0; widths < 4; ++widths)
      EXPECT_TRUE(!instruction_form(opcode, widths).lowered() ||
                  s_forms_run.contains({opcode, widths}))
          << "opcode " << opcode << " under widths " << int{widths};
}

}  // namespace
