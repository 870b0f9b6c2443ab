// The address maps of the two processors.
#include <optional>

#include "coprocessors/sa1/sa1_internal.h"
#include "machine/bus/bus.h"

using namespace sa1;

namespace {

// Sizes are nearly always powers of two.
size_t Wrap(uint32_t offset, size_t size) {
  // A power of two shares no bits with the number below it, so the cheap mask then equals the
  // remainder. With a size of 0x300 the test gives 0x200, and offset 0x305 becomes 5 by division.
  // A size of zero would let the offset through unchanged, so callers rule out empty memory first.
  return size & (size - 1) ? offset % size : offset & (size - 1);
}

// Looks in the S-CPU's map even when the SA-1 or DMA is reading. Null means there is no ROM, or
// that the map has something else at this address.
const uint8_t* RomByte(const Sa1& chip, uint32_t address) {
  if (chip.rom.empty() || RegionOf(Side::kCpu, address) != Region::kRom) return nullptr;
  const bool linear = address >= 0xC00000;
  // Below 0xC00000 the 32 KB pieces are packed together: bit 23 moves to bit 21 and the bank bits
  // move down by one. So 0x018000 gives 0x8000, and 0x808000 gives 0x200000.
  uint32_t offset =
      linear ? address & 0x3FFFFF
             : (address & 0x800000) >> 2 | (address & 0x3F0000) >> 1 | (address & 0x7FFF);
  // The offset is below 4 MB here, so the block is 0 to 3. The linear area goes through block_bank
  // in any case, the banked area only if its block is marked as mapped. With block_bank[2] at 5,
  // offset 0x212345 becomes 0x512345.
  if (const uint32_t block = offset >> 20; linear || chip.regs.block_mapped[block])
    offset = chip.regs.block_bank[block] << 20 | (offset & 0xFFFFF);
  return &chip.rom[Wrap(offset, chip.rom.size())];
}

// The SA-1 can give the S-CPU other interrupt vectors than the ROM's.
std::optional<uint8_t> SwitchedVector(const Sa1Registers& regs, uint32_t address) {
  // Dropping bits 23 and 0 lets banks 0x00 and 0x80, and both bytes of the vector, match one
  // constant: 0x80FFEB becomes 0xFFEA.
  const uint32_t word = address & 0x7FFFFE;
  if (word == 0xFFEA && regs.cpu_nmi_switch) return ByteOf(regs.cpu_nmi_vector, address & 1);
  if (word == 0xFFEE && regs.cpu_irq_switch) return ByteOf(regs.cpu_irq_vector, address & 1);
  return std::nullopt;
}

uint32_t LinearOffset(uint32_t address, Region region, uint8_t window) {
  // The window number picks an 8 KB page: window 5 with address 0x6123 gives 0xA123.
  return region == Region::kBwramWindow ? window << 13 | (address & 0x1FFF) : address & 0x1FFFFF;
}

// Where an access of the SA-1's lies in BW-RAM: in the bitmap views, only some bits of a byte.
struct BwramField {
  uint32_t offset;
  // The defaults describe a whole byte, so an offset alone makes an ordinary access.
  int shift = 0;
  uint8_t mask = 0xFF;
};

BwramField FieldAt(const Sa1Registers& regs, uint32_t address, Region region) {
  const uint32_t index = LinearOffset(address, region, regs.sa1_window);
  if (region == Region::kBwram || (region == Region::kBwramWindow && !regs.sa1_window_bitmap))
    return {index};
  // In a bitmap view the index counts pixels, the first in the lowest bits. Index 7 is byte 1,
  // shift 6 at two bits per pixel, and byte 3, shift 4 at four.
  if (regs.bitmap_2bpp) return {index / 4, static_cast<int>(index % 4 * 2), 0x03};
  return {index / 2, static_cast<int>(index % 2 * 4), 0x0F};
}

void WriteIram(Sa1& chip, uint8_t writable_pages, uint32_t address, uint8_t value) {
  // Each bit opens one page of 256 bytes: address 0x3512 lies in page 5 and needs bit 5. A write
  // to a closed page is dropped.
  if (writable_pages >> (address >> 8 & 7) & 1) Iram(chip, address) = value;
}

void WaitForRom(Sa1& chip) {
  // Adds one cycle if the S-CPU's last known bus address is in ROM. RunWholeInstruction collects
  // extra_cycles; the timed bus counts its waits in access_cycles instead.
  chip.extra_cycles += RegionOf(Side::kCpu, chip.cpu_bus_address) == Region::kRom;
}

uint8_t ReadAsCpu(Sa1& chip, uint32_t address) {
  switch (const Region region = RegionOf(Side::kCpu, address)) {
    case Region::kRegisters: return ReadRegister(chip, Side::kCpu, offset_of(address));
    case Region::kIram: return Iram(chip, address);
    case Region::kBwramWindow:
    case Region::kBwram: {
      const uint32_t offset = LinearOffset(address, region, chip.regs.cpu_window);
      // While a type 1 conversion is active, all of the S-CPU's BW-RAM reads return converted
      // characters.
      return chip.cc1_active ? ReadConverted(chip, offset) : ReadBwram(chip, offset);
    }
    // Addresses outside ROM end here too, and ReadRom answers them with the open bus.
    default: return ReadRom(chip, address);
  }
}

uint8_t ReadAsSa1(Sa1& chip, uint32_t address) {
  // Tested before the map, because these bytes come from registers and not from memory.
  if (IsVectorFetch(chip, address)) {
    const bool nmi = chip.vector_mode == Sa1Interrupt::kNmi;
    return ByteOf(nmi ? chip.regs.nmi_vector : chip.regs.irq_vector, address & 1);
  }
  switch (const Region region = RegionOf(Side::kSa1, address)) {
    case Region::kNone: return chip.open_bus;
    case Region::kRegisters: return ReadRegister(chip, Side::kSa1, offset_of(address));
    case Region::kIram: return Iram(chip, address);
    case Region::kRom: WaitForRom(chip); return ReadRom(chip, address);
    default: {
      ++chip.extra_cycles;
      const BwramField field = FieldAt(chip.regs, address, region);
      return ReadBwram(chip, field.offset) >> field.shift & field.mask;
    }
  }
}

}  // namespace

uint8_t sa1::ReadRom(const Sa1& chip, uint32_t address) {
  // This comes before the ROM lookup, so DMA and the bit reader see switched vectors as well.
  if (const auto vector = SwitchedVector(chip.regs, address)) return *vector;
  const uint8_t* byte = RomByte(chip, address);
  return byte ? *byte : chip.open_bus;
}

uint8_t sa1::ReadBwram(const Sa1& chip, uint32_t offset) {
  return chip.bwram.empty() ? chip.open_bus : chip.bwram[Wrap(offset, chip.bwram.size())];
}

void sa1::WriteBwram(Sa1& chip, uint32_t offset, uint8_t value) {
  const Sa1Registers& regs = chip.regs;
  // Either processor's enable bit opens the whole memory. Otherwise the first 256 <<
  // protected_area bytes of each 256 KB are closed: 3 protects 2 KB, and from 10 up nothing can be
  // written.
  const bool writable = regs.cpu_bwram_writable || regs.sa1_bwram_writable ||
                        (offset & 0x3FFFF) >= 256u << regs.protected_area;
  if (writable && !chip.bwram.empty()) chip.bwram[Wrap(offset, chip.bwram.size())] = value;
}

uint8_t sa1::ReadForBitReader(Sa1& chip, uint32_t address) {
  if (RegionOf(Side::kSa1, address) == Region::kIram) return Iram(chip, address);
  switch (const Region region = RegionOf(Side::kCpu, address)) {
    case Region::kRom: return ReadRom(chip, address);
    case Region::kBwramWindow:
    case Region::kBwram:
      return ReadBwram(chip, LinearOffset(address, region, chip.regs.cpu_window));
    default: return 0xFF;
  }
}

uint8_t sa1_cpu_read(Sa1* chip, uint8_t bank, uint16_t addr, uint8_t open_bus) {
  // Set before the read, so that an unmapped address returns what was last on the S-CPU's bus.
  chip->open_bus = open_bus;
  return chip->open_bus = ReadAsCpu(*chip, bus_address(bank, addr));
}

void sa1_cpu_write(Sa1* chip, uint8_t bank, uint16_t addr, uint8_t value) {
  const uint32_t address = bus_address(bank, addr);
  chip->open_bus = value;
  switch (const Region region = RegionOf(Side::kCpu, address)) {
    case Region::kRegisters: return WriteRegister(*chip, Side::kCpu, addr, value);
    case Region::kIram: return WriteIram(*chip, chip->regs.cpu_iram_writable, address, value);
    case Region::kBwramWindow:
    case Region::kBwram:
      return WriteBwram(*chip, LinearOffset(address, region, chip->regs.cpu_window), value);
    default: return;
  }
}

const uint8_t* sa1_cpu_memory_ptr(const Sa1* chip, uint8_t bank, uint16_t addr) {
  const uint32_t address = bus_address(bank, addr);
  switch (const Region region = RegionOf(Side::kCpu, address)) {
    case Region::kIram: return &chip->iram[addr % chip->iram.size()];
    case Region::kBwramWindow:
    case Region::kBwram:
      if (chip->bwram.empty()) return nullptr;
      return &chip->bwram[Wrap(LinearOffset(address, region, chip->regs.cpu_window),
                               chip->bwram.size())];
    // A switched vector lives in the registers and has no byte in ROM to point at, so the caller
    // gets null.
    default: return SwitchedVector(chip->regs, address) ? nullptr : RomByte(*chip, address);
  }
}

uint8_t sa1_bus_read_raw(Sa1* chip, uint32_t address) {
  return chip->open_bus = ReadAsSa1(*chip, address);
}

void sa1_bus_write_raw(Sa1* chip, uint32_t address, uint8_t value) {
  chip->open_bus = value;
  switch (const Region region = RegionOf(Side::kSa1, address)) {
    case Region::kNone: return;
    case Region::kRegisters: return WriteRegister(*chip, Side::kSa1, offset_of(address), value);
    case Region::kIram: return WriteIram(*chip, chip->regs.sa1_iram_writable, address, value);
    // The write changes nothing but still costs the wait.
    case Region::kRom: return WaitForRom(*chip);
    default: {
      ++chip->extra_cycles;
      const auto [offset, shift, mask] = FieldAt(chip->regs, address, region);
      // A pixel write must keep its neighbours in the byte. With shift 4 and mask 0x0F, writing
      // 0x3C over 0xAB keeps 0x0B and stores 0xCB. For a whole byte nothing of the old value is
      // left.
      const uint8_t others = ReadBwram(*chip, offset) & ~(mask << shift);
      return WriteBwram(*chip, offset, others | (value & mask) << shift);
    }
  }
}
