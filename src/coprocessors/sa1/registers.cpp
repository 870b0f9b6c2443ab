// The registers at $2200-$23FF, with the arithmetic unit and the bit reader behind them.
#include <algorithm>

#include "coprocessors/sa1/sa1_internal.h"
#include "execution/interpreter/cpu_state.h"

namespace sa1 {
namespace {

// clang-format off
enum Register : uint16_t {
  // Names without a value count on by one. A given value skips the upper bytes of a wide register:
  // kCrv is 0x2203 and takes two bytes, so kCnv is 0x2205.
  kCcnt = 0x2200, kSie, kSic, kCrv, kCnv = 0x2205, kCiv = 0x2207,
  kScnt = 0x2209, kCie, kCic, kSnv, kSiv = 0x220E,
  kTmc = 0x2210, kCtr, kHcnt, kVcnt = 0x2214,
  kCxb = 0x2220, kBmaps = 0x2224, kBmap, kSbwe, kCbwe, kBwpa, kSiwp, kCiwp,
  kDcnt = 0x2230, kCdma, kSda, kDda = 0x2235, kDtc = 0x2238, kBbf = 0x223F, kBrf,
  kMcnt = 0x2250, kMa, kMb = 0x2253, kVbd = 0x2258, kVda,
  kSfr = 0x2300, kCfr, kHcr, kVcr = 0x2304, kMr = 0x2306, kOf = 0x230B, kVdp,
};
// clang-format on

struct Write {
  uint16_t addr;
  uint8_t value;

  uint8_t bit(int n) const { return value >> n & 1; }
  bool within(uint16_t first, int size) const { return addr >= first && addr < first + size; }

  // Stores the byte if it is one of those of a wider register.
  template <typename Field>
  void Into(Field& field, uint16_t first, int size = 2) const {
    if (!within(first, size)) return;
    // Only the addressed byte changes: 0x12 written to first + 1 turns 0x3456 into 0x1256.
    const int shift = 8 * (addr - first);
    field = static_cast<Field>((field & ~(0xFFu << shift)) | value << shift);
  }
};

void Calculate(Sa1Registers& regs) {
  constexpr uint64_t kFortyBits = (uint64_t{1} << 40) - 1;
  const int32_t a = static_cast<int16_t>(regs.operand_a);
  const int64_t product = a * static_cast<int16_t>(regs.operand_b);
  // Sum mode goes before the divide bit. The running sum keeps 40 bits, and overflow is set anew
  // by each addition.
  if (regs.sum_mode) {
    const uint64_t sum = regs.result + product;
    regs.overflow = sum > kFortyBits;
    regs.result = sum & kFortyBits;
  } else if (!regs.divide_mode) {
    // The cast stops the sign at 32 bits, so a product of -1 reads as 0xFFFFFFFF with a fifth byte
    // of zero.
    regs.result = static_cast<uint32_t>(product);
  } else {
    // A divisor of zero leaves the result at 0. Division also uses up operand_a, while
    // multiplication keeps it for the next one.
    regs.result = regs.operand_a = 0;
    if (const int32_t divisor = regs.operand_b) {
      // The remainder is made non-negative and the quotient rounds down to match. For -7 / 2 the
      // remainder is 1 and the quotient -4, stored as 0x0001FFFC.
      const int32_t remainder = (a % divisor + divisor) % divisor;
      regs.result = uint32_t(remainder) << 16 | static_cast<uint16_t>((a - remainder) / divisor);
    }
  }
  regs.operand_b = 0;
}

void AdvanceReader(Sa1Registers& regs) {
  // An offset of 5 and a length of 6 make 11 bits: the address moves on by one byte and the offset
  // becomes 3.
  const int bits = regs.reader_offset + regs.reader_length;
  regs.reader_address = (regs.reader_address + bits / 8) & kAddressMask;
  regs.reader_offset = bits % 8;
}

uint8_t ReadBits(Sa1& chip, int byte) {
  uint32_t window = 0;
  // Sixteen bits that start at bit 7 reach bit 22, so three bytes are needed.
  for (int i = 0; i < 3; ++i)
    window |= ReadForBitReader(chip, (chip.regs.reader_address + i) & kAddressMask) << 8 * i;
  window >>= chip.regs.reader_offset;
  // Reading the high byte moves the reader on, but the window was taken before that, so both
  // halves belong to the same position. The low byte can be read again without moving.
  if (byte == 1 && chip.regs.reader_auto) AdvanceReader(chip.regs);
  return ByteOf(window, byte);
}

void WriteControl(Sa1& chip, Write w) {
  Sa1Registers& regs = chip.regs;
  // Must come before held_in_reset is overwritten, since the core restarts only when that bit goes
  // from 1 to 0.
  if (regs.held_in_reset && !w.bit(5)) RestartCore(chip);
  regs.irq_to_sa1 = w.bit(7);
  regs.wait = w.bit(6);
  regs.held_in_reset = w.bit(5);
  regs.nmi_to_sa1 = w.bit(4);
  regs.message_to_sa1 = w.value & 0x0F;
  // Requests are collected with OR: writing a 0 does not withdraw one. The SA-1 clears them
  // through kCic.
  regs.irq_pending |= regs.irq_to_sa1;
  regs.nmi_pending |= regs.nmi_to_sa1;
  // A new NMI may enter even if the previous one is still marked as taken.
  if (regs.nmi_to_sa1) regs.nmi_taken = 0;
}

void WriteFromCpu(Sa1& chip, Write w) {
  Sa1Registers& regs = chip.regs;
  w.Into(regs.reset_vector, kCrv);
  w.Into(regs.nmi_vector, kCnv);
  w.Into(regs.irq_vector, kCiv);
  if (w.within(kCxb, 4)) {
    // One byte carries both settings: 0x85 maps the block and gives it bank 5.
    regs.block_mapped[w.addr - kCxb] = w.bit(7);
    regs.block_bank[w.addr - kCxb] = w.value & 7;
  }
  switch (w.addr) {
    case kCcnt: WriteControl(chip, w); break;
    case kSie:
      regs.cpu_irq_enable = w.bit(7);
      regs.cpu_conversion_irq_enable = w.bit(5);
      break;
    case kSic:
      // Writing a 1 clears the flag and writing a 0 leaves it alone.
      regs.cpu_irq_flag &= !w.bit(7);
      regs.cpu_conversion_irq_flag &= !w.bit(5);
      break;
    case kBmaps: regs.cpu_window = w.value & 0x1F; break;
    case kSbwe: regs.cpu_bwram_writable = w.bit(7); break;
    case kBwpa: regs.protected_area = w.value & 0x0F; break;
    case kSiwp: regs.cpu_iram_writable = w.value; break;
  }
}

void WriteInterruptsAndTimer(Sa1& chip, Write w) {
  Sa1Registers& regs = chip.regs;
  w.Into(regs.cpu_nmi_vector, kSnv);
  w.Into(regs.cpu_irq_vector, kSiv);
  w.Into(regs.h_compare, kHcnt);
  w.Into(regs.v_compare, kVcnt);
  switch (w.addr) {
    case kScnt:
      regs.irq_to_cpu = w.bit(7);
      regs.cpu_irq_switch = w.bit(6);
      regs.cpu_nmi_switch = w.bit(4);
      regs.message_to_cpu = w.value & 0x0F;
      // Latched like the requests in WriteControl, so the flag outlives the bit that raised it
      // until the S-CPU clears it through kSic.
      regs.cpu_irq_flag |= regs.irq_to_cpu;
      break;
    case kCie:
      regs.irq_enable = w.bit(7);
      regs.timer_irq_enable = w.bit(6);
      regs.dma_irq_enable = w.bit(5);
      regs.nmi_enable = w.bit(4);
      break;
    case kCic:
      regs.irq_pending &= !w.bit(7);
      regs.timer_irq_pending &= !w.bit(6);
      regs.dma_irq_pending &= !w.bit(5);
      regs.nmi_pending &= !w.bit(4);
      break;
    case kTmc:
      regs.timer_linear = w.bit(7);
      regs.timer_v_enable = w.bit(1);
      regs.timer_h_enable = w.bit(0);
      break;
    // Any value written here restarts both counters.
    case kCtr: chip.h_counter = chip.v_counter = 0; break;
  }
}

void WriteMemoryAndDmaControl(Sa1& chip, Write w) {
  Sa1Registers& regs = chip.regs;
  w.Into(regs.dma_count, kDtc);
  if (w.within(kBrf, 16)) {
    regs.bitmap_file[w.addr - kBrf] = w.value;
    // The bitmap file holds two lines of eight pixels. Writing the last byte of either half, at
    // 0x2247 or 0x224F, converts that line, so a program has to fill each half in order.
    if (w.addr % 8 == 7 && regs.dma_enable && regs.conversion && !regs.conversion_type1)
      ConvertLine(chip);
  }
  switch (w.addr) {
    case kBmap:
      regs.sa1_window_bitmap = w.bit(7);
      regs.sa1_window = w.value & 0x7F;
      break;
    case kCbwe: regs.sa1_bwram_writable = w.bit(7); break;
    case kCiwp: regs.sa1_iram_writable = w.value; break;
    case kDcnt:
      regs.dma_enable = w.bit(7);
      regs.dma_priority = w.bit(6);
      regs.conversion = w.bit(5);
      regs.conversion_type1 = w.bit(4);
      regs.dma_to_bwram = w.bit(2);
      regs.dma_source = w.value & 3;
      // Switching DMA off makes the next type 2 conversion begin at the first line of the pair.
      if (!regs.dma_enable) chip.cc2_line = 0;
      break;
    case kBbf: regs.bitmap_2bpp = w.bit(7); break;
  }
}

void WriteArithmeticAndReader(Sa1Registers& regs, Write w) {
  w.Into(regs.operand_a, kMa);
  w.Into(regs.operand_b, kMb);
  w.Into(regs.reader_address, kVda, 3);
  switch (w.addr) {
    case kMcnt:
      regs.sum_mode = w.bit(1);
      regs.divide_mode = w.bit(0);
      // Each write that selects sum mode starts a new sum.
      if (regs.sum_mode) regs.result = 0;
      break;
    // The high byte of the second operand starts the calculation, so it must be written last. Into
    // has already stored it at this point.
    case kMb + 1: Calculate(regs); break;
    case kVbd:
      regs.reader_auto = w.bit(7);
      // A length of 0 stands for 16 bits.
      regs.reader_length = w.value & 0x0F ? w.value & 0x0F : 16;
      // Without automatic advance, this write itself moves the reader, by the length just given.
      if (!regs.reader_auto) AdvanceReader(regs);
      break;
    // The top address byte completes a new position, which starts at bit 0.
    case kVda + 2: regs.reader_offset = 0; break;
  }
}

// Either processor may write these. The last byte that a destination needs starts the transfer.
void WriteDmaAddresses(Sa1& chip, Write w) {
  Sa1Registers& regs = chip.regs;
  w.Into(regs.source, kSda, 3);
  w.Into(regs.destination, kDda, 3);
  if (w.addr == kCdma) {
    regs.conversion_end = w.bit(7);
    // Limits the width to 32 characters and the depth to two bits per pixel. ConvertCharacter uses
    // both as shifts.
    regs.conversion_width = std::min(w.value >> 2 & 7, 5);
    regs.conversion_depth = std::min(w.value & 3, 2);
    if (regs.conversion_end) chip.cc1_active = 0;
  }
  if (!regs.dma_enable) return;
  // BW-RAM needs all three address bytes, I-RAM only two. The count and the source must be in
  // place by then, because RunDma finishes within this write.
  if (!regs.conversion && w.addr == (regs.dma_to_bwram ? kDda + 2 : kDda + 1)) RunDma(chip);
  // The flag tells the S-CPU that it can start reading characters. ReadConverted does the work as
  // the reads arrive.
  if (regs.conversion && regs.conversion_type1 && w.addr == kDda + 1)
    chip.cc1_active = regs.cpu_conversion_irq_flag = 1;
}

}  // namespace

uint8_t ReadRegister(Sa1& chip, Side side, uint16_t addr) {
  Sa1Registers& regs = chip.regs;
  if (side == Side::kCpu) {
    if (addr != kSfr) return chip.open_bus;
    return regs.cpu_irq_flag << 7 | regs.cpu_irq_switch << 6 | regs.cpu_conversion_irq_flag << 5 |
           regs.cpu_nmi_switch << 4 | regs.message_to_cpu;
  }
  // The 40-bit result takes the five bytes from 0x2306 to 0x230A.
  if (addr >= kMr && addr < kOf) return ByteOf(regs.result, addr - kMr);
  switch (addr) {
    case kCfr:
      return regs.irq_pending << 7 | regs.timer_irq_pending << 6 | regs.dma_irq_pending << 5 |
             regs.nmi_pending << 4 | regs.message_to_sa1;
    case kHcr:
      // Reading the low horizontal byte latches both counters, so the other three bytes belong to
      // the same moment. Program code must read this one first.
      regs.h_latch = static_cast<uint16_t>(chip.h_counter / 4);
      regs.v_latch = chip.v_counter;
      return ByteOf(regs.h_latch, 0);
    case kHcr + 1: return ByteOf(regs.h_latch, 1);
    case kVcr:
    case kVcr + 1: return ByteOf(regs.v_latch, addr - kVcr);
    case kOf: return regs.overflow << 7;
    case kVdp:
    case kVdp + 1: return ReadBits(chip, addr - kVdp);
    default: return 0xFF;
  }
}

void WriteRegister(Sa1& chip, Side side, uint16_t addr, uint8_t value) {
  const Write write = {addr, value};
  // Tested before the side, as both processors share 0x2231 to 0x2237. Past this point the side
  // decides, so a register of the other processor is ignored.
  if (addr >= kCdma && addr < kDtc) return WriteDmaAddresses(chip, write);
  if (side == Side::kCpu) return WriteFromCpu(chip, write);
  if (addr < kCxb) return WriteInterruptsAndTimer(chip, write);
  if (addr < kMcnt) return WriteMemoryAndDmaControl(chip, write);
  WriteArithmeticAndReader(chip.regs, write);
}

}  // namespace sa1
