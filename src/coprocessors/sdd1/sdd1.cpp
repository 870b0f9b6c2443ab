/*
 * Puts the ROM windows and the decoder between the cartridge bus and DMA, through the callbacks in
 * kSdd1Chip. Compressed data is reached in two ways: a DMA start arms a stream whose first byte
 * decodes the whole block, and a processor read at the source address of a channel does the same
 * from the shadowed registers. Both need the channel's bit in $4800 and in $4801, and both clear
 * the $4801 bit after the last byte, so it must be set again for each block. Other reads from the
 * windows give the ROM as it is.
 */
#include "coprocessors/sdd1/sdd1.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "machine/bus/bus.h"
#include "machine/console/snes.h"
#include "machine/dma/dma.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr uint16_t kDmaEnable = 0x4800, kDecompressionEnable = 0x4801, kWindowBanks = 0x4804;
constexpr uint8_t kFirstWindowedBank = 0xC0;
constexpr uint32_t kLongestBlock = 0x10000;

// Whether a debug line with so many printings left is to be printed.
bool Debug(int& lines_left) { return Sdd1DebugOn() && lines_left > 0 && lines_left--; }

// The smaller of the two sizes keeps first() within a block of fewer than 16 bytes.
std::string FirstBytes(ByteSpan bytes) {
  std::string text = "first16: ";
  for (const uint8_t byte : bytes.first(std::min<size_t>(bytes.size(), 16)))
    text += Format("%02X ", byte);
  return text;
}

// Address bits 20 and 21 pick the window, and the low four bits of its register pick the megabyte.
// With 5 in the second window, $D12345 becomes offset $512345. Bit 7 of the register is left out,
// as it concerns only the lower banks.
uint32_t WindowOffset(const Sdd1& chip, uint32_t address) {
  return (chip.window_banks[address >> 20 & 3] & 0x0F) << 20 | (address & 0xFFFFF);
}

uint32_t sdd1_mmc_offset(const Sdd1& chip, uint32_t address) {
  static const bool log = SwitchOn("KORVANE_MMC_MAP");
  const uint32_t offset = WindowOffset(chip, address), page = address >> 12;
  const auto& [c, d, e, f] = chip.window_banks;
  if (log && (page == 0xC20 || page == 0xC2D || page == 0xCA6))
    std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n",
                 address, offset, c, d, e, f);
  return offset;
}

// Bit 7 of the second and fourth window makes banks $20-$3F, and $A0-$BF, repeat those below.
uint32_t sdd1_lorom_window_offset(const Sdd1& chip, uint8_t bank, uint16_t addr) {
  const bool repeats = chip.window_banks[bank & 0x80 ? 3 : 1] & 0x80;
  // Bank $21 at $8000 is offset $108000, or $8000 when it repeats bank $01.
  return (bank & (repeats ? 0x1F : 0x3F)) << 15 | (addr & 0x7FFF);
}

// Gives the stored bytes and never decodes, unlike Read. Null means that the address is not mapped
// to ROM here, or lies beyond its end.
const uint8_t* RomPointer(const Cart* cart, uint8_t bank, uint16_t addr) {
  const Sdd1& chip = *cart->sdd1;
  const bool windowed = bank >= kFirstWindowedBank;
  if (!windowed && (!bus_is_system_bank(bank) || addr < 0x8000)) return nullptr;
  const uint32_t offset = windowed ? sdd1_mmc_offset(chip, bus_address(bank, addr))
                                   : sdd1_lorom_window_offset(chip, bank, addr);
  return offset < chip.rom.size() ? &chip.rom[offset] : nullptr;
}

bool Enabled(const Sdd1& chip, int channel) {
  return (chip.dma_enable & chip.decompression_enable) >> channel & 1;
}

// A count of 0 stands for 65536 bytes, as in the DMA registers, so a block is never empty.
uint32_t BlockSize(uint16_t count) { return count ? count : kLongestBlock; }

void sdd1_dma_init(Cart* cart, int channel, const DmaChannel& registers) {
  if (registers.a_bank < kFirstWindowedBank || !Enabled(*cart->sdd1, channel)) return;
  const uint32_t source = bus_address(registers.a_bank, registers.a_addr);
  // Replaces the whole stream, which also drops the previous block and clears ready. The address
  // is kept twice because decoding moves input on, while source stays for the trace.
  cart->sdd1->streams[channel] = {1, source, source, BlockSize(registers.size)};
}

std::optional<uint8_t> sdd1_dma_get_byte(Cart* cart, int channel) {
  static int lines_left = 10;
  Sdd1& chip = *cart->sdd1;
  Sdd1::Stream& stream = chip.streams[channel];
  if (!stream.armed || stream.remaining == 0) return std::nullopt;
  // Only the first byte of a transfer decodes. At that point remaining is still the full size, so
  // the block has exactly as many bytes as there are calls left to hand them out.
  if (!std::exchange(stream.ready, 1)) {
    stream.output = {sdd1_decompress(chip, stream.input, stream.remaining)};
    if (Debug(lines_left))
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%zu %s\n", channel,
                   stream.source, stream.remaining, stream.output.bytes.size(),
                   FirstBytes(stream.output.bytes).c_str());
  }
  // The block itself stays until the next start replaces it, so the last byte can still be
  // returned below.
  if (--stream.remaining == 0) {
    stream.armed = 0;
    chip.decompression_enable &= ~(1 << channel);
  }
  return stream.output.bytes[stream.output.position++];
}

// Reading the very address that an enabled channel points at gives its block, byte by byte.
std::optional<uint8_t> sdd1_cpu_read(Sdd1& chip, uint32_t address) {
  static int query_lines_left = 20, block_lines_left = 10;
  const uint8_t enabled = chip.dma_enable & chip.decompression_enable;
  if (!enabled) return std::nullopt;
  if (Debug(query_lines_left))
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address,
                 enabled, chip.dma_enable, chip.decompression_enable);
  for (int channel = 0; channel < 8; ++channel) {
    auto& [source, count, output] = chip.shadows[channel];
    // If several enabled channels hold this address, the lowest one answers.
    if (!Enabled(chip, channel) || source != address) continue;
    // An empty output means that no block is in progress, since a decoded one has at least one
    // byte.
    if (output.bytes.empty()) {
      // The decoder moves on only the local copy of the address. The shadowed source must stay as
      // it is, because the next byte is asked for at the same address.
      output = {sdd1_decompress(chip, address, BlockSize(count))};
      if (Debug(block_lines_left))
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%zu %s\n", channel, source,
                     output.bytes.size(), FirstBytes(output.bytes).c_str());
    }
    const uint8_t byte = output.bytes[output.position++];
    // Clearing the output as soon as the last byte is out keeps position below the size on every
    // later read.
    if (output.position == output.bytes.size()) {
      output = {};
      chip.decompression_enable &= ~(1 << channel);
    }
    return byte;
  }
  return std::nullopt;
}

// The registers of a channel that the chip copies: $43x2-$43x4 the source, $43x5-$43x6 the count.
constexpr int kFirstShadowed = 2, kLastShadowed = 6;

bool IsShadowed(uint16_t addr) {
  const int reg = addr & 15;
  return reg >= kFirstShadowed && reg <= kLastShadowed;
}

void Shadow(Sdd1& chip, uint16_t addr, uint8_t value) {
  const int reg = addr & 15;
  Sdd1::Shadow& shadow = chip.shadows[addr >> 4 & 7];
  // Puts one byte into a wider field and keeps the rest: $12 written to $4313 replaces bits 8 to
  // 15 of channel 1's source.
  const auto replace = [value](uint32_t field, int byte) {
    return (field & ~(0xFF << 8 * byte)) | value << 8 * byte;
  };
  if (reg < 5)
    shadow.source = replace(shadow.source, reg - 2);
  else
    shadow.count = static_cast<uint16_t>(replace(shadow.count, reg - 5));
}

void sdd1_dma_channel_write(Cart* cart, uint16_t addr, uint8_t value) {
  static int lines_left = 30;
  if (!IsShadowed(addr)) return;
  Shadow(*cart->sdd1, addr, value);
  if (Debug(lines_left))
    std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", addr >> 4 & 7, addr, value);
}

// Snapshots hold the DMA registers but not the chip's copy of them, which a load takes again.
void sdd1_state_restored(Cart* cart) {
  const Dma* dma = cart->owner ? cart->owner->dma : nullptr;
  // Without a console or its DMA unit there is nothing to copy from, and the shadows stay as they
  // are.
  if (!dma) return;
  for (int channel = 0; channel < kDmaChannels; ++channel) {
    for (int reg = kFirstShadowed; reg <= kLastShadowed; ++reg) {
      const auto addr = static_cast<uint16_t>(0x4300 | channel << 4 | reg);
      // Goes straight to Shadow and not through sdd1_dma_channel_write, so a load uses up none of
      // the trace lines.
      Shadow(*cart->sdd1, addr, dma_read(dma, addr));
    }
  }
}

bool IsRegister(uint8_t bank, uint16_t addr) {
  return bus_is_system_bank(bank) && addr >> 4 == 0x480;
}

uint8_t sdd1_read(const Sdd1& chip, uint16_t addr) {
  if (addr == kDmaEnable) return chip.dma_enable;
  if (addr == kDecompressionEnable) return chip.decompression_enable;
  // The other addresses of $4800-$480F read as 0.
  return (addr & ~3) == kWindowBanks ? chip.window_banks[addr & 3] : 0;
}

void sdd1_write(Sdd1& chip, uint16_t addr, uint8_t value) {
  static int lines_left = 30;
  // Only the bank number and the repeat flag are kept, so bits 4 to 6 read back as 0.
  if ((addr & ~3) == kWindowBanks) chip.window_banks[addr & 3] = value & 0x8F;
  // Past this line the address is $4800 or $4801, which the choice between the two registers
  // relies on.
  if (addr > kDecompressionEnable) return;
  if (Debug(lines_left))
    std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", addr & 1, value, addr);
  (addr == kDmaEnable ? chip.dma_enable : chip.decompression_enable) = value;
  // A write to $4801 that leaves a channel disabled throws away what is left of its block, so
  // enabling it again starts from the first byte. This has to follow the assignment, because
  // Enabled looks at the new value.
  for (int channel = 0; addr == kDecompressionEnable && channel < 8; ++channel)
    if (!Enabled(chip, channel)) chip.shadows[channel].output = {};
}

std::optional<uint8_t> Read(Cart* cart, uint8_t bank, uint16_t addr, uint8_t) {
  Sdd1& chip = *cart->sdd1;
  if (IsRegister(bank, addr)) return sdd1_read(chip, addr);
  if (bank < kFirstWindowedBank) return std::nullopt;
  const uint32_t address = bus_address(bank, addr);
  // Only the upper half of a window bank can give decoded bytes; the lower half always reads the
  // ROM.
  const auto decoded = addr >= 0x8000 ? sdd1_cpu_read(chip, address) : std::nullopt;
  return decoded ? decoded : sdd1_mmc_read_byte(chip, address);
}

bool Write(Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (IsRegister(bank, addr)) sdd1_write(*cart->sdd1, addr, value);
  // The result depends on the bank alone: writes to the windows are claimed, though they change
  // nothing.
  return bank >= kFirstWindowedBank;
}

// Snapshots are taken between transfers, so no decoded block is in them, and none survives a load.
void sdd1_saveload(Cart* cart, SaveLoadStream* stream) {
  Sdd1& chip = *cart->sdd1;
  SaveLoadBlocks(stream, chip.dma_enable, chip.decompression_enable, chip.window_banks);
  for (Sdd1::Stream& s : chip.streams) {
    SaveLoadBlocks(stream, s.armed, s.source, s.input, s.remaining, s.ready);
    if (stream->saving) continue;
    s.output = {};
    // Holds a loaded count to the longest block there can be, since it sets the size of the next
    // decoding.
    s.remaining = std::min(s.remaining, kLongestBlock);
    // The decoded bytes were not saved, so an armed stream has to decode again at its next byte.
    if (s.armed) s.ready = 0;
  }
  if (stream->saving) return;
  for (Sdd1::Shadow& shadow : chip.shadows) shadow.output = {};
}

}  // namespace

bool Sdd1DebugOn() {
  // The switch is read once; changing it later has no effect.
  static const bool on = SwitchSet("KORVANE_SDD1_DEBUG");
  return on;
}

uint8_t sdd1_mmc_read_byte(const Sdd1& chip, uint32_t address) {
  static int lines_left = 50;
  const uint32_t offset = sdd1_mmc_offset(chip, address);
  // The decoder gets its input here too, so a block that runs off the end of the ROM goes on with
  // zeros.
  const uint8_t byte = offset < chip.rom.size() ? chip.rom[offset] : 0;
  const auto& [c, d, e, f] = chip.window_banks;
  if (Debug(lines_left))
    std::fprintf(
        stderr,
        "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%zu byte=%02X (r4804=%02X "
        "r4805=%02X r4806=%02X r4807=%02X)\n",
        address, offset, chip.rom.size(), byte, c, d, e, f);
  return byte;
}

const CartChip kSdd1Chip = {
    .destroy = [](Cart* cart) { delete std::exchange(cart->sdd1, nullptr); },
    .reset = [](Cart* cart) { *cart->sdd1 = {cart->sdd1->rom}; },
    .sync = [](Cart*, uint64_t) {},
    .read = Read,
    .write = Write,
    .saveload = sdd1_saveload,
    .state_restored = sdd1_state_restored,
    .rom_ptr = RomPointer,
    .dma_register_written = sdd1_dma_channel_write,
    .dma_started = sdd1_dma_init,
    .dma_byte = sdd1_dma_get_byte,
    .dma_enable_masks = [](const Cart* cart) -> uint16_t {
      // The low byte is $4800 and the high byte $4801.
      return cart->sdd1->dma_enable | cart->sdd1->decompression_enable << 8;
    },
};
