/*
 * Gives the interpreter its bus. A handler runs one instruction on a ConsolePort, which serves
 * mapped pages itself and sends other addresses through the bridge_bus functions, where registers,
 * port synchronisation and diagnostics are dealt with. The port adds up clocks as the instruction
 * goes and Finish charges them in one sum, so g_cpu.master stands still meanwhile and BeginAccess
 * has to tell the bus how far along an access is. Both routes also raise the counters in
 * g_bridge.epochs that record writes and reads of polled or volatile memory.
 */
#include "execution/bridge/interp_bus.h"

#include <cinttypes>
#include <cstdio>

#include "execution/interpreter/instructions.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/apu_ports.h"
#include "machine/console/host_services.h"
#include "util/compiler.h"
#include "util/switches.h"

AccessCycles g_interp_access;
Executed g_interp_executed;

namespace {

constexpr int kMaxPortWriteReports = 131'072;
constexpr int kMaxPortReadReports = 256;

// Counts a read of a polled address, and whether it saw something new.
inline void NotePolledValue(uint32_t address, uint8_t value) {
  const uint64_t seen = bridge_polled_entry(address, value);
  uint64_t& slot = bridge_polled_slot(address);
  // An equal entry means that this address last gave the same value, so a loop spinning on an
  // unchanged flag leaves epochs.dynamic alone.
  if (slot == seen) return;
  slot = seen;
  ++g_bridge.epochs.dynamic;
}

inline bool IsPolledMemory(uint32_t address) {
  // The first test goes by the address used, not by the RAM behind it: $001FFF passes, $002000
  // fails on bit 13, and $7E0000 fails on bit 22 and then counts only when polls_high_banks is
  // set.
  return interp_is_low_ram(address) || ((address & 0x400000) && g_bridge.polls_high_banks);
}

bool IsPolled(uint32_t address) {
  const uint16_t offset = offset_of(address);
  if (IsPolledMemory(address)) return true;
  if (!bus_is_system_bank(bank_of(address))) return false;
  return (offset >= 0x2134 && offset <= 0x217F) ||  // PPU status and the APU ports.
         (offset >= 0x3000 && offset <= 0x32FF) ||  // SuperFX.
         offset == 0x4016 || offset == 0x4017 || offset == 0x4212;
}

// Whether the value can change without the CPU writing it.
bool IsVolatile(uint32_t address) {
  const uint8_t bank = bank_of(address);
  const uint16_t offset = offset_of(address);
  if (bus_wram_offset(bank, offset) >= 0) return false;
  // Has to come before the cart is asked: without a console there is none, and everything outside
  // work RAM then counts as volatile.
  if (!g_snes || (g_bridge.polls_high_banks && bank >= 0xC0)) return true;
  return bus_is_io(bank, offset) || cpu_sram_offset(bank, offset) >= 0 ||
         !cart_getRomPtr(g_snes->cart, bank, offset);
}

bool IsApuPort(uint32_t address) {
  return bus_is_system_bank(bank_of(address)) && bus_is_apu_port(offset_of(address));
}

// Two neighbouring registers take a word in one access.
inline bool IsRegisterPair(uint32_t low, uint32_t high) {
  // A word at $5FFF would have its high byte at $6000, so it is refused, as is a word whose high
  // byte does not follow at low + 1.
  return bus_is_io(bank_of(low), offset_of(low)) && high == low + 1 && offset_of(high) != 0x6000;
}

// Tells the registers how far into the instruction the access lies.
void BeginAccess(uint32_t address, AccessPlace place, bool word) {
  constexpr uint32_t kSampleDelay = 2;
  const auto low_clocks = static_cast<uint8_t>(cpu_region_speed(address));
  const auto high_clocks = static_cast<uint8_t>(word ? cpu_region_speed(address + 1) : 0);
  g_interp_access = {place, low_clocks, high_clocks};
  // With 16 bus clocks behind it and a 6-clock region, the low byte lies at 18 and the high byte
  // at 24. Idle clocks are not in these sums; they travel separately in g_interp_access.place.
  g_bus_access = {true, offset_of(address), place.bus_clocks + kSampleDelay,
                  place.bus_clocks + low_clocks + kSampleDelay};
}

void EndAccess() { g_bus_access.active = false; }

void BeforePortAccess() {
  bridge_settle();  // The port trace records where the beam is.
  bridge_apu_flush(&g_cpu);
}

// An APU that follows the master clock is brought up by the next read, and gets to the same state
// however its time is divided.
void AfterPortWrite() {
  if (!g_snes || !g_snes->apu || rtl_apu_master_clock()) return;
  const ApuLockGuard lock;
  rtl_sync_apu_to_cpu_locked();
}

bool ReportsPorts() {
  static const bool kOn = SwitchSet("KORVANE_APU_PORT_DIAG");
  return kOn;
}

void ReportPortWrite(uint32_t address, uint16_t value, bool word) {
  // Byte and word writes have a budget each, so a flood of one does not silence the other.
  static int reports[2];
  if (!ReportsPorts() || reports[word] == kMaxPortWriteReports) return;
  ++reports[word];
  // The mask drops the bank: a write to $802141 is shown as $2141.
  std::fprintf(stderr, "[apu_port] write%s $%04X=%0*X master=%" PRIu64 "\n", word ? "w" : "",
               address & 0x217F, word ? 4 : 2, value, g_cpu.master);
}

void ReportPortRead(uint16_t value) {
  // No 16-bit value equals -1, so the first read is printed. Repeats of the last value are skipped
  // and use up none of the budget.
  static int reports = 0, last_value = -1;
  if (!ReportsPorts() || reports == kMaxPortReadReports || value == last_value) return;
  ++reports;
  last_value = value;
  std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%" PRIu64 " pending=%" PRIu64 "\n",
               value, g_cpu.master, g_bridge.apu_pending_master);
}

[[gnu::noinline]] void bridge_bus_write(uint32_t address, uint8_t value, AccessPlace place) {
  static const bool kReportsRegisters = SwitchSet("KORVANE_REGWRITE_DIAG");
  const uint16_t offset = offset_of(address);
  const bool reported = kReportsRegisters && offset >= 0x2100 && offset <= 0x43FF;
  if (reported) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
  BeginAccess(address, place, false);
  if (IsApuPort(address)) {
    ReportPortWrite(address, value, false);
    // The flush runs before the write and AfterPortWrite after it, both before EndAccess, so
    // g_bus_access is still active while the APU is brought up to date.
    BeforePortAccess();
  }
  cpu_write8_slow(&g_cpu, bank_of(address), offset, value);
  if (IsApuPort(address)) AfterPortWrite();
  EndAccess();
  if (reported) std::fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}

[[gnu::noinline]] uint16_t bridge_bus_read_word(uint32_t address, AccessPlace place) {
  BeginAccess(address, place, true);
  if (IsApuPort(address)) BeforePortAccess();
  const uint16_t value = cpu_read16_slow(&g_cpu, bank_of(address), offset_of(address));
  EndAccess();
  if (offset_of(address) == 0x2140) ReportPortRead(value);
  // Only register pairs get here from ReadWord, so the read is counted without asking IsVolatile.
  ++g_bridge.epochs.volatile_read;
  // One polled half is enough: a word at $4211 qualifies through $4212. Both bytes are then noted,
  // but continuous_read goes up once for the word.
  if (IsPolled(address) || IsPolled(address + 1)) {
    ++g_bridge.epochs.continuous_read;
    NotePolledValue(address, static_cast<uint8_t>(value));
    NotePolledValue(address + 1, static_cast<uint8_t>(value >> 8));
  }
  return value;
}

[[gnu::noinline]] void bridge_bus_write_word(uint32_t address, uint16_t value, AccessPlace place) {
  BeginAccess(address, place, true);
  if (IsApuPort(address)) {
    ReportPortWrite(address, value, true);
    BeforePortAccess();
  }
  cpu_write16_slow(&g_cpu, bank_of(address), offset_of(address), value);
  if (IsApuPort(address)) AfterPortWrite();
  EndAccess();
}

// Serves work RAM and plain ROM itself, and times every cycle. It lives in host registers for the
// length of one instruction.
template <bool kDirectFetch>
class ConsolePort {
 public:
  ConsolePort(uint16_t pc, uint32_t fetch_clocks, const uint8_t* operands)
      : pc_(pc), fetch_clocks_(fetch_clocks), operands_(operands) {
    // The opcode was fetched before the handler started. Its clocks open the count, so that later
    // accesses are placed behind it.
    Tick(fetch_clocks);
  }

  CpuState& regs() { return g_cpu; }
  uint16_t& pc() { return pc_; }
  uint8_t& pb() { return g_cpu.PB; }
  uint16_t& sp() { return g_cpu.S; }
  uint16_t& dp() { return g_cpu.D; }
  uint8_t& m() { return g_cpu.m; }
  uint8_t& x() { return g_cpu.x; }

  uint8_t Fetch() {
    // Moves on before the read, because TickBus records pc_ as lying past this byte. The 16-bit
    // counter wraps from $FFFF to $0000 within the bank.
    const uint16_t pc = pc_++;
    if (!kDirectFetch) return Read(bus_address(g_cpu.PB, pc));
    // interp_fetch_opcode() hands out an operand pointer only when three more bytes fit on the
    // opcode's page, so the opcode's speed holds for each operand byte too.
    Tick(fetch_clocks_);
    return g_cpu.open_bus = *operands_++;
  }

  uint8_t Read(uint32_t address) {
    const uint8_t* page = g_bus_pages.read[address >> kBusPageBits];
    // The variant without direct fetch sends each read over the full bus. bridge_bus_read does its
    // own epoch counting, so only the page path below has to do it here.
    if (!kDirectFetch || !page) [[unlikely]]
      return bridge_bus_read(address, TickBus(address));
    Tick(g_bus_pages.speed[address >> kBusPageBits]);
    const uint8_t value = g_cpu.open_bus = page[address & kBusPageMask];
    if (IsPolledMemory(address)) {
      ++g_bridge.epochs.continuous_read;
      NotePolledValue(address, value);
    }
    return value;
  }

  void Write(uint32_t address, uint8_t value) {
    ++g_bridge.epochs.write;
    // Unlike Read, this uses the page in both variants, and charges the work RAM rate instead of
    // looking up the page's speed.
    if (uint8_t* page = g_bus_pages.write[address >> kBusPageBits]) [[likely]] {
      Tick(kWramSpeed);
      page[address & kBusPageMask] = g_cpu.open_bus = value;
    } else {
      bridge_bus_write(address, value, TickBus(address));
    }
  }

  bool ReadWord(uint32_t low, uint32_t high, uint16_t* value) {
    // False means that nothing has been read or timed yet, so the caller is free to do the word as
    // two bytes.
    if (!IsRegisterPair(low, high)) [[likely]]
      return false;
    *value = bridge_bus_read_word(low, TickBus(low));
    // Logs the second cycle only after the access; BeginAccess has already worked out where the
    // high byte lies.
    TickBus(high);
    return true;
  }

  bool WriteWord(uint32_t low, uint32_t high, uint16_t value, bool high_first) {
    // BeginAccess places the low byte first, so a word that is to be stored high byte first cannot
    // go as a pair.
    if (high_first || !IsRegisterPair(low, high)) [[likely]]
      return false;
    ++g_bridge.epochs.write;
    // Taken before the high byte is ticked, so that it marks the start of the low byte's cycle.
    const AccessPlace place = TickBus(low);
    TickBus(high);
    bridge_bus_write_word(low, value, place);
    return true;
  }

  void Idle() {
    idle_clocks_ += kIdleCycleClocks;
    log_.Append(kIdleCycleClocks);
  }

  // The run loop sees these by their opcodes.
  void Wait() {}
  void Stop() {}
  bool ReportsBrk() const { return true; }

  uint16_t Finish(uint32_t cycles) const {
    const uint32_t clocks = bus_clocks_ + idle_clocks_;
    // Overwritten by each instruction, so whoever wants the cost has to read it before the next
    // one runs.
    g_interp_executed = {log_, clocks, cycles, idle_clocks_};
    g_cpu.master += clocks;
    g_cpu.cycles += cycles;
    interp816_account(kDomainScpu, cycles);
    return pc_;
  }

 private:
  void Tick(uint32_t clocks) {
    bus_clocks_ += clocks;
    log_.Append(clocks);
  }

  // Times an access and says where it began.
  AccessPlace TickBus(uint32_t address) {
    // Built before the Tick below, so the access is placed at its beginning and not its end.
    const AccessPlace place{pc_, static_cast<uint16_t>(bus_clocks_),
                            static_cast<uint16_t>(idle_clocks_)};
    Tick(static_cast<uint32_t>(cpu_region_speed(address)));
    return place;
  }

  uint16_t pc_;
  const uint32_t fetch_clocks_;
  const uint8_t* operands_;
  uint32_t bus_clocks_ = 0, idle_clocks_ = 0;
  CycleLog log_;
};

template <bool kDirectFetch>
struct Handlers {
  template <uint8_t kOpcode>
  struct Of {
    VG_FLATTEN static uint16_t Run(uint16_t pc, uint32_t fetch_clocks, const uint8_t* operands) {
      ConsolePort<kDirectFetch> port(pc, fetch_clocks, operands);
      Instructions<ConsolePort<kDirectFetch>> instructions(port);
      instructions.template Execute<kOpcode>();
      // The extra cycle is the opcode fetch, which the constructor has timed.
      return port.Finish(1 + instructions.cycles());
    }
  };
};

}  // namespace

const std::array<InstructionHandler, 256> kDirectHandlers = MakeOpcodeTable<Handlers<true>::Of>();
const std::array<InstructionHandler, 256> kBusHandlers = MakeOpcodeTable<Handlers<false>::Of>();

[[gnu::noinline]] uint8_t bridge_bus_read(uint32_t address, AccessPlace place) {
  BeginAccess(address, place, false);
  if (IsApuPort(address)) BeforePortAccess();
  const uint8_t value = cpu_read8(&g_cpu, bank_of(address), offset_of(address));
  EndAccess();
  // The counts are independent: save RAM in a system bank raises volatile_read but is not noted as
  // polled.
  g_bridge.epochs.volatile_read += IsVolatile(address);
  if (IsPolled(address)) {
    ++g_bridge.epochs.continuous_read;
    NotePolledValue(address, value);
  }
  return value;
}
