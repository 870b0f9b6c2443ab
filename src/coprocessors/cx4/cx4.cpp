// The CX4 from outside: its registers, its bus, its cache and DMA, its time and its snapshot.
#include <algorithm>
#include <utility>

#include "coprocessors/chip_time.h"
#include "coprocessors/cx4/cx4_internal.h"

using namespace cx4;

namespace {

// Offsets from $7C00.
enum Register : uint16_t {
  kDmaSource = 0x340,
  kDmaLength = 0x343,
  kDmaTarget = 0x345,
  kCachePage = 0x348,
  // An entry without a value is one more than the entry before: this is 0x349, and kCachePb is
  // 0x34D.
  kCacheBase,
  kCacheLock = 0x34C,
  kCachePb,
  kCachePc = 0x34F,
  kWaitStates,
  kIrqDisable,
  kRomConfig,
  kStop,
  kSuspend = 0x355,
  kResume = 0x35D,
  kClearInterrupt,
  kVectors = 0x360,
  kGprs = 0x380,
};
constexpr uint64_t kCyclesPerSecond = 20'000'000;
constexpr uint32_t kWrittenByCpu = 0xFFFFFFFF;

bool Within(uint16_t reg, int first, int count) { return reg >= first && reg < first + count; }
// Sixteen registers of three bytes fill 48 of each 64 addresses. Offset 0x385 is 5 into the block,
// so it is byte 2 of register 1.
bool IsGpr(uint16_t reg) { return reg >= kGprs && reg % 64 < 48; }

// Bit 7 says that the chip has the bus, bit 6 that it is busy or running, bit 1 that its interrupt
// flag is set, and bit 0 that it is suspended.
uint8_t Status(const Cx4& chip) {
  const bool busy = cx4_owns_bus(&chip);
  return busy << 7 | (busy || !chip.io.halt) << 6 | chip.regs.i << 1 | chip.io.suspend_enable;
}

uint8_t cx4_io_read(const Cx4& chip, uint16_t reg) {
  const Cx4Io& io = chip.io;
  if (Within(reg, kDmaSource, 3)) return Byte(io.dma_source, reg - kDmaSource);
  if (Within(reg, kDmaLength, 2)) return Byte(io.dma_length, reg - kDmaLength);
  if (Within(reg, kDmaTarget, 3)) return Byte(io.dma_target, reg - kDmaTarget);
  if (Within(reg, kCacheBase, 3)) return Byte(io.cache_base, reg - kCacheBase);
  if (Within(reg, kCachePb, 2)) return Byte(io.cache_pb, reg - kCachePb);
  if (Within(reg, kVectors, 32)) return io.vectors[reg - kVectors];
  if (IsGpr(reg)) return Byte(chip.regs.gpr[reg % 64 / 3], reg % 64 % 3);
  switch (reg) {
    case kCachePage: return io.cache_page;
    case kCacheLock: return io.cache_lock[1] << 1 | io.cache_lock[0];
    case kCachePc: return io.cache_pc;
    case kWaitStates: return io.rom_wait << 4 | io.ram_wait;
    case kIrqDisable: return io.irq_disable;
    case kRomConfig: return io.rom_config;
    case kSuspend + 3:
    case kSuspend + 5: return 0;
    default: return reg >= kStop && reg < kVectors ? Status(chip) : 0;
  }
}

// Callers check that the chip is halted. The start is also recorded as pending, for OfferNativeJob
// to look at.
void Start(Cx4& chip) {
  chip.io.halt = 0;
  chip.regs.pb = chip.io.cache_pb;
  chip.regs.pc = chip.io.cache_pc;
  chip.start = {chip.io.cache_base, chip.regs.pb, chip.regs.pc, 1};
}

// The first half stores bytes and the switch then acts on them, so the last byte of a DMA target
// is in place before that same write requests the transfer. DMA, cache loads and starts are
// accepted only while the chip is halted.
void cx4_io_write(Cx4& chip, uint16_t reg, uint8_t value) {
  Cx4Io& io = chip.io;
  if (Within(reg, kDmaSource, 3)) SetByte(io.dma_source, reg - kDmaSource, value);
  if (Within(reg, kDmaLength, 2)) SetByte(io.dma_length, reg - kDmaLength, value);
  if (Within(reg, kDmaTarget, 3)) SetByte(io.dma_target, reg - kDmaTarget, value);
  if (Within(reg, kCacheBase, 3)) SetByte(io.cache_base, reg - kCacheBase, value);
  if (Within(reg, kVectors, 32)) io.vectors[reg - kVectors] = value;
  if (IsGpr(reg)) SetByte(chip.regs.gpr[reg % 64 / 3], reg % 64 % 3, value);
  if (Within(reg, kSuspend, 8)) {
    io.suspend_enable = 1;
    // The address carries the duration: 0x355 gives 0, which suspends until kResume is written,
    // 0x356 gives 32 cycles and 0x35C gives 224.
    io.suspend_duration = static_cast<uint8_t>((reg - kSuspend) * 32);
  }
  switch (reg) {
    case kDmaTarget + 2: io.dma_enable |= io.halt; break;
    case kCachePage:
      io.cache_page = value & 1;
      io.cache_enable |= io.halt;
      break;
    case kCacheLock:
      io.cache_lock[0] = value & 1;
      io.cache_lock[1] = value >> 1 & 1;
      break;
    case kCachePb: SetByte(io.cache_pb, 0, value); break;
    case kCachePb + 1: SetByte(io.cache_pb, 1, value & 0x7F); break;
    case kCachePc:
      io.cache_pc = value;
      if (io.halt) Start(chip);
      break;
    case kWaitStates:
      io.ram_wait = value & 7;
      io.rom_wait = value >> 4 & 7;
      break;
    case kIrqDisable:
      io.irq_disable = value & 1;
      if (io.irq_disable) chip.regs.i = chip.irq_line = 0;
      break;
    case kRomConfig: io.rom_config = value & 1; break;
    // This is also the way out of the lock that a forbidden DMA leaves behind.
    case kStop:
      io.lock = 0;
      io.halt = 1;
      break;
    case kResume: io.suspend_enable = 0; break;
    case kClearInterrupt: chip.regs.i = chip.irq_line = 0; break;
  }
}

// --- The bus

bool IsWindow(uint32_t address) { return (address & 0x40E000) == 0x6000; }
bool IsRom(uint32_t address) {
  return (address & 0x408000) == 0x8000 || (address & 0xC00000) == 0xC00000;
}
bool IsBatteryRam(uint32_t address) { return (address & 0xF88000) == 0x700000; }

// Drops address bit 15 and closes the gap, as each bank shows 32 KiB: $01:8000 becomes offset
// 0x8000. Callers wrap the result to the size of the ROM.
uint32_t RomOffset(uint32_t address) { return (address >> 1 & 0x1F8000) | (address & 0x7FFF); }
uint32_t BatteryOffset(uint32_t address) { return (address >> 1 & 0x38000) | (address & 0x7FFF); }

uint32_t AccessCycles(const Cx4& chip, uint32_t address) {
  return 1 + (IsRom(address) ? chip.io.rom_wait : IsBatteryRam(address) ? chip.io.ram_wait : 0);
}

// The observer hears of data RAM only; register writes return before it. Outside the register
// range the low 12 bits stay below 0xC00, so they index the 3 KiB directly.
void WriteWindow(Cx4& chip, uint16_t addr, uint8_t value, uint32_t writer) {
  if (IsRegisterAddress(addr)) return cx4_io_write(chip, addr & 0x3FF, value);
  chip.data_ram[addr & 0xFFF] = value;
  if (chip.observer) chip.observer(chip.observer_context, writer, addr & 0xFFF, 0, value);
}

// Runs the whole transfer in one call, even past the cycles owed. The debt then goes negative, and
// cx4_sync runs nothing more until later time has paid it off. At the reset wait states, a byte
// from ROM to data RAM costs 4 + 1 cycles.
void RunDma(Cx4& chip) {
  Cx4Io& io = chip.io;
  for (uint32_t i = 0; i < io.dma_length; ++i) {
    const uint32_t source = (io.dma_source + i) & kMask, target = (io.dma_target + i) & kMask;
    // ROM to ROM and battery RAM to battery RAM lock the chip, and Advance then only waits until
    // kStop is written.
    if ((IsRom(source) && IsRom(target)) || (IsBatteryRam(source) && IsBatteryRam(target))) {
      io.lock = 1;
      break;
    }
    cx4_step(chip, AccessCycles(chip, source));
    const uint8_t value = cx4_bus_read(chip, source);
    cx4_step(chip, AccessCycles(chip, target));
    cx4_bus_write(chip, target, value);
  }
  io.dma_enable = 0;
}

// --- Time

// Only the end of a transfer can change anything while the chip waits for the S-CPU.
void Wait(Cx4& chip) {
  // With a transfer under way, single cycles let the loop in cx4_sync look again as soon as it
  // ends; otherwise all the owed time goes at once.
  cx4_step(chip, chip.io.bus.enable ? 1 : static_cast<uint32_t>(chip.owed_cycles));
}

// Takes one step of whatever comes first. Cache loads and DMA are tested before the halt because
// they are requested while the chip is halted and would otherwise never run.
void Advance(Cx4& chip) {
  Cx4Io& io = chip.io;
  if (io.lock || (io.suspend_enable && io.suspend_duration == 0)) {
    Wait(chip);
  } else if (io.suspend_enable) {
    cx4_step(chip, io.suspend_duration);
    io.suspend_enable = io.suspend_duration = 0;
  } else if (io.cache_enable) {
    cx4_cache(chip);
  } else if (io.dma_enable) {
    RunDma(chip);
  } else if (io.halt) {
    Wait(chip);
  } else {
    cx4_execute(chip);
  }
}

// --- The cartridge's side

std::optional<uint8_t> CartRead(Cart* cart, uint8_t bank, uint16_t addr, uint8_t) {
  if (IsWindow(bank << 16 | addr)) return cx4_read(cart->cx4, addr);
  // While the chip has the ROM, its own registers stand in for the S-CPU's vectors.
  if ((bank & 0x7F) == 0 && addr >= 0xFFC0 && cx4_owns_bus(cart->cx4))
    return cx4_io_read(*cart->cx4, kDmaSource + (addr & 0x3F));
  return std::nullopt;
}

bool CartWrite(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (!IsWindow(bank << 16 | addr)) return false;
  cx4_write(cart->cx4, addr, value);
  return true;
}

// Registers give no pointer, because reading them is computed and writing them has effects.
const uint8_t* cx4_ram_ptr(const Cart* cart, uint8_t bank, uint16_t addr) {
  if (!IsWindow(bank << 16 | addr) || IsRegisterAddress(addr)) return nullptr;
  return &cart->cx4->data_ram[addr & 0xFFF];
}

// Brings loaded values into the ranges that the chip itself keeps them in.
void Confine(Cx4& chip) {
  // The deepest debt a transfer can leave: fewer than 0x10000 bytes, each with a read and a write
  // of at most 1 + 7 cycles.
  constexpr int64_t kLongestDma = 0x10000 * 16;
  Cx4Registers& regs = chip.regs;
  Cx4Io& io = chip.io;
  const auto mask = [](auto bits, auto&... fields) { ((fields &= bits), ...); };
  mask(1, regs.n, regs.z, regs.c, regs.v, regs.i, chip.irq_line);
  // cache_page and the lock bits must be 0 or 1, as cx4_cache indexes two-entry arrays with the
  // page and flips it with an exclusive or.
  mask(1, io.halt, io.suspend_enable, io.cache_page, io.cache_lock[0], io.cache_lock[1]);
  mask(7, io.rom_wait, io.ram_wait);
  mask(kBankMask, regs.pb, regs.p, io.cache_pb);
  mask(kMask, regs.a, regs.mdr, regs.rom, regs.ram, regs.mar, regs.dpr, io.bus.address);
  mask(0xFFFF'FFFF'FFFF, regs.mul);
  for (uint32_t& gpr : regs.gpr) gpr &= kMask;
  chip.owed_cycles = std::clamp<int64_t>(chip.owed_cycles, -kLongestDma, kLargestChipDebt);
  chip.clock_remainder %= kMasterClocksPerSecond;
}

void cx4_saveload(Cart* cart, SaveLoadStream* stream) {
  Cx4& chip = *cart->cx4;
  SaveLoadBlocks(stream, chip.cache, chip.data_ram, chip.regs, chip.io, chip.stack, chip.irq_line,
                 chip.owed_cycles, chip.clock_remainder, chip.start);
  if (!stream->saving) Confine(chip);
}

void cx4_saveload_clock(Cart* cart, SaveLoadStream* stream) {
  SaveLoadBlock(stream, cart->cx4->last_clock);
}

}  // namespace

// An address past the end of a smaller ROM or RAM wraps round. The empty test comes first because
// the remainder by a size of zero is undefined.
uint8_t cx4::cx4_bus_read(const Cx4& chip, uint32_t address) {
  if (IsRom(address)) return chip.rom.empty() ? 0 : chip.rom[RomOffset(address) % chip.rom.size()];
  if (IsBatteryRam(address))
    return chip.ram.empty() ? 0 : chip.ram[BatteryOffset(address) % chip.ram.size()];
  return IsWindow(address) ? cx4_read(&chip, static_cast<uint16_t>(address)) : 0;
}

void cx4::cx4_bus_write(Cx4& chip, uint32_t address, uint8_t value) {
  if (IsBatteryRam(address) && !chip.ram.empty())
    chip.ram[BatteryOffset(address) % chip.ram.size()] = value;
  if (IsWindow(address))
    WriteWindow(chip, static_cast<uint16_t>(address), value, chip.instruction_address);
}

// All of the chip's time is spent here, so a bus transfer finishes in the middle of whatever else
// is running. With 4 cycles pending, a step of 3 leaves 1, and the next step completes it.
void cx4::cx4_step(Cx4& chip, uint32_t cycles) {
  chip.owed_cycles -= cycles;
  Cx4Transfer& bus = chip.io.bus;
  if (!bus.enable) return;
  if (bus.pending > cycles) {
    bus.pending -= cycles;
    return;
  }
  // Cleared before the access, so that a transfer which reads the chip's own status no longer
  // counts itself as busy.
  bus.enable = bus.pending = 0;
  if (std::exchange(bus.reading, 0)) chip.regs.mdr = cx4_bus_read(chip, bus.address);
  if (std::exchange(bus.writing, 0)) cx4_bus_write(chip, bus.address, Byte(chip.regs.mdr, 0));
}

// Tries the current page, then the other, and on a miss fills the other unless it is locked, in
// which case it falls back to the first. With PB 3 and base 0x8000 the page is at 0x8600.
bool cx4::cx4_cache(Cx4& chip) {
  Cx4Io& io = chip.io;
  uint32_t address = (chip.regs.pb * kPageBytes + io.cache_base) & kMask;
  // The request is dropped whatever the outcome; left set, Advance would come back here at every
  // turn.
  io.cache_enable = 0;
  if (io.cache_address[io.cache_page] == address) return true;
  io.cache_page ^= 1;
  if (io.cache_address[io.cache_page] == address) return true;
  if (io.cache_lock[io.cache_page]) io.cache_page ^= 1;
  if (io.cache_lock[io.cache_page]) return false;

  io.cache_address[io.cache_page] = address;
  for (uint16_t& word : chip.cache[io.cache_page]) {
    // A 16-bit word costs one access, so a page from ROM with 3 wait states takes 256 * 4 = 1024
    // cycles.
    cx4_step(chip, AccessCycles(chip, address));
    word = cx4_bus_read(chip, address) | cx4_bus_read(chip, (address + 1) & kMask) << 8;
    address = (address + 2) & kMask;
  }
  return true;
}

void cx4::Halt(Cx4& chip) {
  chip.io.halt = 1;
  if (!chip.io.irq_disable) chip.regs.i = chip.irq_line = 1;
}

// What isn't named here returns to its default, which leaves the chip halted with 3 wait states
// and no cycles owed. The memories, the data ROM and the observer stay.
void cx4_reset(Cx4* chip, uint64_t clock) {
  *chip = {.rom = chip->rom,
           .ram = chip->ram,
           .data_rom = chip->data_rom,
           .data_rom_ready = chip->data_rom_ready,
           .last_clock = clock,
           .observer = chip->observer,
           .observer_context = chip->observer_context};
}

void cx4_sync(Cx4* chip, uint64_t clock) {
  constexpr int64_t kStepsThatTakeNoTime = 4096;
  // Advance can lead to code that syncs the chip again; such a call must not run it from inside
  // itself.
  if (chip->in_sync) return;
  const uint64_t elapsed = ChipClocksSince(chip->last_clock, clock);
  if (elapsed == 0) return;
  chip->owed_cycles += ChipCycles(elapsed, kCyclesPerSecond, chip->clock_remainder);
  if (chip->owed_cycles <= 0) return;
  // A halted chip with nothing under way gives up its time, so a later start can't spend cycles
  // from before it.
  if (chip->io.halt && !chip->io.lock && !chip->io.suspend_enable && !cx4_owns_bus(chip)) {
    chip->owed_cycles = 0;
    return;
  }

  chip->in_sync = true;
  // A cache hit or a DMA of length zero costs nothing, so the debt alone might not end the loop.
  // With 100 cycles owed it stops after 4196 steps, and the rest of the debt is dropped.
  for (int64_t steps = chip->owed_cycles + kStepsThatTakeNoTime; steps && chip->owed_cycles > 0;
       --steps)
    Advance(*chip);
  chip->in_sync = false;
  if (chip->owed_cycles > 0) {
    static bool reported;
    if (!std::exchange(reported, true))
      std::fputs("[cx4] sync guard tripped — DSP is not converging\n", stderr);
    chip->owed_cycles = 0;
  }
}

uint8_t cx4_read(const Cx4* chip, uint16_t addr) {
  if (!IsWindow(addr)) return 0;
  return IsRegisterAddress(addr) ? cx4_io_read(*chip, addr & 0x3FF) : chip->data_ram[addr & 0xFFF];
}

void cx4_write(Cx4* chip, uint16_t addr, uint8_t value) {
  if (IsWindow(addr)) WriteWindow(*chip, addr, value, kWrittenByCpu);
}

// A halted chip can still own the bus, through a cache load, a DMA or a single transfer that
// hasn't ended.
bool cx4_owns_bus(const Cx4* chip) {
  return chip->io.cache_enable || chip->io.dma_enable || chip->io.bus.enable;
}

// These entries use cart->cx4 unchecked, so it must be set before the table is put to use. Destroy
// also clears the pointer, which makes a second call harmless.
const CartChip kCx4Chip = {
    .destroy = [](Cart* cart) { delete std::exchange(cart->cx4, nullptr); },
    .reset = [](Cart* cart) { cx4_reset(cart->cx4, ChipStartClock(cart)); },
    .sync = [](Cart* cart, uint64_t clock) { cx4_sync(cart->cx4, clock); },
    .read = CartRead,
    .write = CartWrite,
    .saveload = cx4_saveload,
    .saveload_clock = cx4_saveload_clock,
    .irq_pending = [](const Cart* cart) { return cart->cx4->irq_line != 0; },
    .ram_ptr = cx4_ram_ptr,
};
