// The SuperFX from outside: its registers, the memory that it shares, its time and its snapshot.
#include <algorithm>
#include <deque>
#include <utility>

#include "coprocessors/chip_time.h"
#include "coprocessors/superfx/gsu_internal.h"
#include "machine/bus/bus.h"
#include "util/bytes.h"

using namespace gsu;

namespace {

// Offsets from $3000.
enum Register : uint16_t {
  kR14 = 0x1C,
  kR15High = 0x1F,
  kSfrLow = 0x30,
  kSfrHigh,
  kBramr = 0x33,
  kPbr,
  kRombr = 0x36,
  kCfgr,
  kScbr,
  kClsr,
  kScmr,
  kVcr,
  kRambr,
  kCbrLow = 0x3E,
  kCbrHigh,
  kCache = 0x100,
  kCacheEnd = 0x300,
};
constexpr uint8_t kGsuHasRam = 0x08, kGsuHasRom = 0x10;  // SCMR.
constexpr uint8_t kIrqMasked = 0x80;                     // CFGR.
constexpr int64_t kIdleClocks = 6;

std::deque<GsuJobLogEntry> s_job_log;
const SuperFx* s_last_starter;  // Only that core's STOP ends the newest entry.
uint64_t s_superfx_instructions;

// Index 0 is the low byte: putting 0xAB at index 1 of 0x1234 gives 0xAB34.
void SetByte(uint16_t& word, int index, uint8_t value) {
  word = index ? value << 8 | (word & 0xFF) : (word & 0xFF00) | value;
}

// Sets the go flag and opens a log entry whose stop of 0 means that it is still running. Bank 0x01
// with R15 at 0x8000 is logged as 0x018000. At 4,096 entries the oldest makes room.
void Start(SuperFx& gsu) {
  constexpr size_t kLogSize = 4096;
  gsu.regs.sfr |= kGsuGo;
  gsu.job = {.start_address = uint32_t{gsu.regs.pbr} << 16 | gsu.regs.r[15].value};
  if (s_job_log.size() == kLogSize) s_job_log.pop_front();
  s_job_log.push_back({gsu.regs.last_clock, 0, gsu.job.start_address});
  s_last_starter = &gsu;
}

void WriteStatus(SuperFx& gsu, uint8_t low) {
  // True only when the flag is set now and the new byte clears it, so this must come before the
  // byte is stored. Stopping the GSU this way also empties its code cache and forgets the job.
  if (gsu.regs.sfr & ~low & kGsuGo) {
    gsu.regs.cbr = 0;
    gsu.regs.cache_valid = {};
    gsu.job = {};
  }
  SetByte(gsu.regs.sfr, 0, low);
}

// The S-CPU's window on the cache begins at CBR and wraps. With CBR at 0x120, offset 0x100 is byte
// 0x120 and offset 0x2FF is byte 0x11F.
size_t CacheIndex(const GsuRegisters& regs, uint16_t offset) {
  return (offset - kCache + regs.cbr) % regs.cache.size();
}

// --- The S-CPU's view

bool IsRegister(uint8_t bank, uint16_t addr) {
  return bus_is_system_bank(bank) && addr >= 0x3000 && addr < 0x3000 + kCacheEnd;
}

// Banks $70 and $71, and their mirrors with bit 7 set, show 128 KB in a row. The system banks show
// just the first 8 KB, at $6000-$7FFF.
std::optional<uint32_t> RamOffset(uint8_t bank, uint16_t addr) {
  if ((bank & 0x7E) == 0x70) return (bank & 1) << 16 | addr;
  if (bus_is_system_bank(bank) && (addr & 0xE000) == 0x6000) return addr & 0x1FFF;
  return std::nullopt;
}

// The SCMR bit counts only while the GSU runs, so a stop gives the memory back without a write to
// SCMR.
bool Holds(const GsuRegisters& regs, uint8_t memory) {
  return regs.sfr & kGsuGo && regs.scmr & memory;
}

// While the GSU has the ROM, the S-CPU's vectors lead into work RAM at $0100-$010C.
uint8_t superfx_cpu_read_rom(const SuperFx& gsu, uint32_t offset) {
  // Low byte first, chosen by the low four bits of the offset. The NMI vector at $FFEA reads
  // entries 10 and 11, 8 and 1, which make $0108.
  constexpr uint8_t kVectors[] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  return Holds(gsu.regs, kGsuHasRom) ? kVectors[offset & 15] : Rom(gsu, offset);
}

std::optional<uint8_t> CartRead(Cart* cart, uint8_t bank, uint16_t addr, uint8_t open_bus) {
  SuperFx& gsu = *cart->superfx;
  if (IsRegister(bank, addr)) return superfx_cpu_read_io(&gsu, addr);
  if (const auto offset = RamOffset(bank, addr))
    return Holds(gsu.regs, kGsuHasRam) ? open_bus : ReadRam(gsu, *offset);
  // RAM banks have been dealt with by now. The other banks outside the system area map 64 KB each,
  // so bank $41 starts at ROM offset 0x10000. System banks map 32 KB each from $8000, so bank $01
  // starts at 0x8000.
  if (!bus_is_system_bank(bank)) return superfx_cpu_read_rom(gsu, (bank & 0x3F) << 16 | addr);
  if (addr >= 0x8000) return superfx_cpu_read_rom(gsu, (bank & 0x3F) << 15 | (addr & 0x7FFF));
  return std::nullopt;
}

bool CartWrite(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (IsRegister(bank, addr)) superfx_cpu_write_io(cart->superfx, addr, value);
  if (const auto offset = RamOffset(bank, addr)) WriteRam(*cart->superfx, *offset, value);
  return true;
}

// --- Snapshots

bool superfx_semantic_progress_valid(const Cart*, ByteSpan blocks) {
  if (blocks.empty()) return true;
  const auto job = LoadLe<GsuJob>(&blocks[sizeof(GsuRegisters)]);
  if (job.kind == 0) return job.counter == 0 && job.count == 0 && job.start_address <= kAddressMask;
  return job.kind == 1 && job.counter >= 0 && job.start_address == 0 && job.count >= 1 &&
         job.count <= 102;
}

// Brings loaded values back into the ranges that running code relies on: register numbers below
// 16, short delays, and a budget that neither stalls the GSU for long nor grants it endless time.
void Confine(GsuRegisters& regs) {
  constexpr int64_t kLongestInstruction = 1024;
  regs.source &= 15;
  regs.destination &= 15;
  regs.rom_delay = std::min(regs.rom_delay, 6u);
  regs.ram_delay = std::min(regs.ram_delay, 6u);
  regs.budget = std::clamp<int64_t>(regs.budget, -kLongestInstruction, kLargestChipDebt);
}

void superfx_saveload(Cart* cart, SaveLoadStream* stream) {
  if (snes_saveload_get_version() <= 8) return;
  SuperFx& gsu = *cart->superfx;
  SaveLoadBlocks(stream, gsu.regs, gsu.job);
  if (!stream->saving) Confine(gsu.regs);
  // Room for a native job's private copy: registers, RAM, and a map of the bytes that it changed.
  ByteArray unused(sizeof(GsuRegisters) + 2 * gsu.ram.size());
  // The bytes are passed in both directions to keep the stream's layout, and a load discards them.
  // With 64 KB of RAM they come to 696 + 131,072 = 131,768.
  stream->func(stream, unused.data(), unused.size());
}

}  // namespace

void gsu::AdvanceBuffers(SuperFx& gsu, uint32_t clocks) {
  GsuRegisters& regs = gsu.regs;
  // True just once, in the step that brings a running delay to 0. A delay that is already 0 is
  // idle and must not fire. Taking the smaller value keeps 5 - 6 from wrapping.
  const auto ends = [clocks](uint32_t& delay) {
    return delay && (delay -= std::min(delay, clocks)) == 0;
  };
  if (ends(regs.rom_delay)) {
    regs.sfr &= ~kGsuRomBusy;
    // The address is taken when the delay ends, so it uses ROMBR and R14 as they are at that
    // moment.
    regs.rom_buffer = Read(gsu, regs.rombr, regs.r[14].value);
  }
  if (ends(regs.ram_delay))
    WriteRam(gsu, kRamBase + (regs.rambr << 16) + regs.ram_buffer_address, regs.ram_buffer);
}

void gsu::Stop(SuperFx& gsu) {
  GsuRegisters& regs = gsu.regs;
  FlushPixels(gsu);  // The S-CPU is about to show what was drawn.
  // When masked, neither the flag nor the line is raised. Otherwise both stay up until the S-CPU
  // reads the high status byte.
  if (!(regs.cfgr & kIrqMasked)) {
    regs.sfr |= kGsuIrq;
    regs.irq_line = 1;
  }
  regs.sfr &= ~kGsuGo;
  // The next start again begins with the NOP.
  regs.pipeline = GsuRegisters{}.pipeline;
  // The sync has already moved last_clock to its end, so the unspent budget is taken off: 1,000
  // with 300 left means a stop at 700. An overdrawn budget counts as 0. A matching starter also
  // proves that the log has an entry.
  if (s_last_starter == &gsu && s_job_log.back().stop == 0)
    s_job_log.back().stop = regs.last_clock - std::max<int64_t>(regs.budget, 0);
}

// Keeps the two memory spans and returns everything else to its defaults. The clock must be set
// afterwards, or the next sync would charge for all the time since 0.
void superfx_reset(SuperFx* gsu, uint64_t clock) {
  *gsu = {gsu->rom, gsu->ram};
  gsu->regs.last_clock = clock;
}

// A sync that has run this many steps leaves the rest of its time to the next one.
void superfx_sync(SuperFx* gsu, uint64_t clock) {
  constexpr int64_t kMostSteps = 2'000'000;
  GsuRegisters& regs = gsu->regs;
  // Moved on before anything runs, because Stop() works out its time from the end of the sync.
  const uint64_t last = std::exchange(regs.last_clock, clock);
  // A clock that went back grants no time and drops what was left. Otherwise an overdrawn budget
  // is first paid off from the new time.
  regs.budget = clock < last ? 0 : regs.budget + std::min(clock - last, kLargestChipDebt);
  for (int64_t steps = 0; regs.budget >= kIdleClocks && steps < kMostSteps;) {
    if (regs.sfr & kGsuGo) {
      ++s_superfx_instructions;
      RunInstruction(*gsu);
      // Instructions count as one step whatever they cost, so the limit bounds the host's work and
      // not the guest's time.
      ++steps;
    } else if (regs.rom_delay | regs.ram_delay) {
      step_clocks(*gsu, kIdleClocks);
      ++steps;
    } else {
      // With nothing to run or wait for, time is skipped in one go: 100 clocks are 16 idle steps,
      // and the 4 left over stay for the next sync.
      const int64_t idle = std::min(regs.budget / kIdleClocks, kMostSteps - steps);
      regs.budget -= idle * kIdleClocks;
      steps += idle;
    }
  }
}

uint8_t superfx_cpu_read_io(SuperFx* gsu, uint16_t addr) {
  GsuRegisters& regs = gsu->regs;
  const uint16_t offset = addr % 0x400;
  // Even offsets give the low byte of a register and odd ones the high byte.
  if (offset <= kR15High) return static_cast<uint8_t>(regs.r[offset / 2].value >> offset % 2 * 8);
  if (offset >= kCache && offset < kCacheEnd) return regs.cache[CacheIndex(regs, offset)];
  switch (offset) {
    case kSfrLow: return static_cast<uint8_t>(regs.sfr);
    case kSfrHigh:  // Reading acknowledges the interrupt.
      regs.irq_line = 0;
      // The old value is returned, so this read still shows the interrupt flag and the next one
      // does not.
      return std::exchange(regs.sfr, regs.sfr & ~kGsuIrq) >> 8;
    case kPbr: return regs.pbr;
    case kRombr: return regs.rombr;
    case kVcr: return regs.vcr;
    case kRambr: return regs.rambr;
    case kCbrLow: return static_cast<uint8_t>(regs.cbr);
    case kCbrHigh: return regs.cbr >> 8;
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx* gsu, uint16_t addr, uint8_t value) {
  GsuRegisters& regs = gsu->regs;
  const uint16_t offset = addr % 0x400;
  if (offset <= kR15High) {
    SetByte(regs.r[offset / 2].value, offset % 2, value);
    // Marks a register changed from outside. The switch below still runs for R14 and R15, after
    // their bytes are stored.
    regs.r[offset / 2].written = 1;
  } else if (offset >= kCache && offset < kCacheEnd) {
    const size_t index = CacheIndex(regs, offset);
    regs.cache[index] = value;
    // A line of 16 bytes becomes valid with its last byte, so a program must be uploaded in
    // ascending order.
    if (index % 16 == 15) regs.cache_valid[index / 16] = 1;
  }
  switch (offset) {
    case kR14:
    case kR14 + 1: StartRomLoad(regs); break;
    // The high byte starts the GSU at once, so the low byte has to be written before it.
    case kR15High: Start(*gsu); break;
    case kSfrLow: WriteStatus(*gsu, value); break;
    case kSfrHigh: SetByte(regs.sfr, 1, value); break;
    case kBramr: regs.bramr = value & 1; break;
    case kPbr:
      regs.pbr = value & 0x7F;
      // Cached code came from the former bank.
      regs.cache_valid = {};
      break;
    case kCfgr: regs.cfgr = value & 0xA0; break;
    case kScbr: regs.scbr = value; break;
    case kClsr: regs.clsr = value & 1; break;
    case kScmr: regs.scmr = value & 0x3F; break;
  }
}

std::vector<GsuJobLogEntry> superfx_job_log() { return {s_job_log.begin(), s_job_log.end()}; }
uint64_t superfx_interpreted_instructions() { return s_superfx_instructions; }

const CartChip kSuperFxChip = {
    .destroy =
        [](Cart* cart) {
          // A later core could be given the same address, and its STOP would then close an entry
          // that is not its own.
          if (s_last_starter == cart->superfx) s_last_starter = nullptr;
          delete std::exchange(cart->superfx, nullptr);
        },
    .reset = [](Cart* cart) { superfx_reset(cart->superfx, ChipStartClock(cart)); },
    .sync = [](Cart* cart, uint64_t clock) { superfx_sync(cart->superfx, clock); },
    .read = CartRead,
    .write = CartWrite,
    .saveload = superfx_saveload,
    .state_valid = superfx_semantic_progress_valid,
    .irq_pending = [](const Cart* cart) { return cart->superfx->regs.irq_line != 0; },
};
