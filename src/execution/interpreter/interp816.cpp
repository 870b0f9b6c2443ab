/*
 * Runs the 65816 one instruction or interrupt at a time over a bus of callbacks.
 * interp816_runOpcode() first deals with a stopped or waiting processor; Step() then takes a
 * pending interrupt, or fetches an opcode and calls its entry in a table of 256 handlers. Handlers
 * wrap the processor record in a port and an Instructions object for one instruction only, so
 * everything that lasts is in the record. Run interp816_reset() before starting a program, as it
 * loads PC from the reset vector.
 */
#include "execution/interpreter/interp816.h"

#include <algorithm>
#include <cstdio>

#include "execution/interpreter/instructions.h"
#include "util/compiler.h"

OperandOverride g_operand_override;
std::array<Interp816Work, 2> g_interp816_work;

namespace {

// An interrupt begins with two cycles that the owner charges itself.
constexpr uint32_t kInterruptLeadCycles = 2;
constexpr int kMaxBrkReports = 8;

class CallbackPort {
 public:
  explicit CallbackPort(Interp816Cpu& cpu) : cpu_(cpu) {}

  Interp816Registers& regs() { return cpu_; }
  uint16_t& pc() { return cpu_.PC; }
  uint8_t& pb() { return cpu_.K; }
  uint16_t& sp() { return cpu_.SP; }
  uint16_t& dp() { return cpu_.DP; }
  uint8_t& m() { return cpu_.mf; }
  uint8_t& x() { return cpu_.xf; }

  // PC wraps to 0 after 0xFFFF without carrying into K.
  uint8_t Fetch() { return Read(uint32_t{cpu_.K} << 16 | cpu_.PC++); }
  uint8_t Read(uint32_t address) { return cpu_.read(cpu_.mem, address); }
  void Write(uint32_t address, uint8_t value) { cpu_.write(cpu_.mem, address, value); }
  void Idle() {
    // The idle and word callbacks are optional; read and write are called unchecked and must be
    // set.
    if (cpu_.idle) cpu_.idle(cpu_.mem);
  }
  bool ReadWord(uint32_t low, uint32_t high, uint16_t* value) {
    return cpu_.read_word && cpu_.read_word(cpu_.mem, low, high, value);
  }
  bool WriteWord(uint32_t low, uint32_t high, uint16_t value, bool high_first) {
    return cpu_.write_word && cpu_.write_word(cpu_.mem, low, high, value, high_first);
  }

  void Wait() { cpu_.waiting = 1; }
  void Stop() { cpu_.stopped = 1; }
  bool ReportsBrk() const { return cpu_.brk_hook_enabled; }

 private:
  Interp816Cpu& cpu_;
};

template <uint8_t kOpcode>
struct Handler {
  VG_FLATTEN static uint32_t Run(Interp816Cpu& cpu) {
    CallbackPort port(cpu);
    Instructions<CallbackPort> instructions(port);
    instructions.Execute<kOpcode>();
    // The 1 is the opcode fetch, which Step() made through a port of its own.
    return 1 + instructions.cycles();
  }
};
constexpr auto kHandlers = MakeOpcodeTable<Handler>();

uint32_t TakeInterrupt(Interp816Cpu& cpu, InterruptVector vector) {
  CallbackPort port(cpu);
  Instructions instructions(port);
  instructions.Interrupt(vector, cpu_interrupt_status(instructions.Status(), cpu.e));
  return kInterruptLeadCycles + instructions.cycles();
}

uint32_t Step(Interp816Cpu& cpu) {
  // NMI comes first and ignores I. An IRQ pending with it stays wanted, and as the NMI sets I, it
  // waits until that is clear again.
  if (cpu.nmi_wanted) {
    cpu.nmi_wanted = 0;
    return TakeInterrupt(cpu, kNmiVector);
  }
  if (cpu.irq_wanted && !cpu.i) {
    cpu.irq_wanted = 0;
    return TakeInterrupt(cpu, kIrqVector);
  }
  return kHandlers[CallbackPort(cpu).Fetch()](cpu);
}

bool FlagsAreValid(const Interp816Registers& r) {
  // Status() packs flags by shifting, so a byte above 1 would corrupt its neighbours.
  return std::max({r.c, r.z, r.v, r.n, r.i, r.d, r.xf, r.mf, r.e, r.irq_wanted, r.nmi_wanted,
                   r.waiting, r.stopped, r.brk_hook_enabled}) <= 1;
}

}  // namespace

Interp816Cpu* interp816_init(void* mem, Interp816Read read, Interp816Write write) {
  auto* cpu = new Interp816Cpu{};
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->brk_hook_enabled = 1;
  return cpu;
}

void interp816_free(Interp816Cpu* cpu) { delete cpu; }

void interp816_reset(Interp816Cpu* cpu) {
  Interp816Registers reset{};
  // The first push goes to 0x0100 and the next, in emulation mode, to 0x01FF.
  reset.SP = 0x0100;
  reset.i = reset.xf = reset.mf = reset.e = 1;
  reset.brk_hook_enabled = cpu->brk_hook_enabled;
  reset.PC = cpu->read(cpu->mem, kResetVector);
  reset.PC |= cpu->read(cpu->mem, kResetVector + 1) << 8;
  static_cast<Interp816Registers&>(*cpu) = reset;
  cpu->cycles = 0;
}

uint32_t interp816_runOpcode(Interp816Cpu* cpu) {
  cpu->cycles = 0;
  if (cpu->stopped) return 1;
  if (cpu->waiting) {
    // A masked IRQ ends the wait too, without being taken.
    if (!cpu->nmi_wanted && !cpu->irq_wanted) return 1;
    cpu->waiting = 0;
  }
  return cpu->cycles = static_cast<uint8_t>(Step(*cpu));
}

uint8_t interp816_getFlags(const Interp816Cpu* cpu) {
  // CallbackPort needs a record it may change, so a const one is copied.
  Interp816Cpu copy = *cpu;
  CallbackPort port(copy);
  return Instructions(port).Status();
}

void interp816_setFlags(Interp816Cpu* cpu, uint8_t flags) {
  CallbackPort port(*cpu);
  Instructions(port).SetStatus(flags);
}

void interp816_saveload(Interp816Cpu* cpu, SaveLoadStream* stream) {
  Interp816Registers& registers = *cpu;
  SaveLoadBlock(stream, registers);
  if (!FlagsAreValid(registers)) RtlStateStreamFail(stream);
}

void interp816_set_operand_override(OperandOverride callback) { g_operand_override = callback; }

[[gnu::noinline]] void interp816_report_brk(uint32_t pc24, bool m, bool x, bool e, uint16_t sp) {
  static int reports = 0;
  if (reports == kMaxBrkReports) return;
  ++reports;
  std::fprintf(stderr,
               "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a "
               "guest that reaches BRK is off the rails\n",
               bank_of(pc24), offset_of(pc24), m, x, e, sp);
}
