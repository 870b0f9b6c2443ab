#include "machine/dma/dma.h"

#include <algorithm>

#include "machine/beam/beam_internal.h"
#include "machine/beam/beam_timing.h"
#include "machine/beam/timing_horizon.h"
#include "machine/bus/bus.h"
#include "machine/bus/registers.h"
#include "machine/cart/cart_chip.h"
#include "machine/dma/dma_trace.h"
#include "machine/snapshot/machine_stream.h"
#include "ppu/raster.h"
#include "util/switches.h"

DmaEdgeHook g_snes_dma_edge_hook;

namespace {

// Every byte, and every channel's turn, takes one slot.
constexpr uint32_t kSlotClocks = 8;
constexpr uint32_t kLongestTransfer = 0x10000;
constexpr uint8_t kWmDataPort = 0x80;  // $2180 on the B bus.

bool s_taken_by_hdma;  // HDMA ended a channel of the general DMA under way.

// By transfer mode: the bytes in a unit, and the B-bus register that each of them goes to.
constexpr uint8_t transferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
constexpr uint8_t bAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// The low nibble of $43xx.
enum ChannelRegister {
  kDmaP,
  kBBad,
  kA1TL,
  kA1TH,
  kA1B,
  kDasL,
  kDasH,
  kDasB,
  kA2AL,
  kA2AH,
  kNtrl,
  kUnused,
  kUnusedMirror = 15,
};

// The byte of the channel that a plain register shows, or null.
template <typename Channel>
auto RegisterByte(Channel& c, int reg) -> decltype(&c.b_addr) {
  const auto half = [](auto& word, int high) {
    return reinterpret_cast<decltype(&c.b_addr)>(&word) + high;
  };
  switch (reg) {
    case kBBad: return &c.b_addr;
    case kA1TL:
    case kA1TH: return half(c.a_addr, reg - kA1TL);
    case kA1B: return &c.a_bank;
    case kDasL:
    case kDasH: return half(c.size, reg - kDasL);
    case kDasB: return &c.ind_bank;
    case kA2AL:
    case kA2AH: return half(c.table_addr, reg - kA2AL);
    case kNtrl: return &c.rep_count;
    case kUnused:
    case kUnusedMirror: return &c.unused_byte;
    default: return nullptr;
  }
}

void SetControl(DmaChannel& c, uint8_t value) {
  c.mode = value & 7;
  c.fixed = value >> 3 & 1;
  c.decrement = value >> 4 & 1;
  c.unused_bit = value >> 5 & 1;
  c.indirect = value >> 6 & 1;
  c.from_b = value >> 7;
}

uint8_t BAddress(const DmaChannel& c, int byte_in_unit) {
  return static_cast<uint8_t>(c.b_addr + bAdrOffsets[c.mode][byte_in_unit]);
}

void dma_transferByte(Snes* snes, uint32_t a_address, uint8_t b_addr, bool from_b, int channel,
                      PpuAccessSource source) {
  g_ppu_wlog_src = source;
  if (from_b) {
    snes_write(snes, a_address, snes_readBBus(snes, b_addr));
  } else {
    const CartChip* chip = snes->cart->chip;
    const std::optional<uint8_t> supplied =
        chip && chip->dma_byte ? chip->dma_byte(snes->cart, channel) : std::nullopt;
    const uint8_t value = supplied ? *supplied : snes_read(snes, a_address);
    if (dma_debug_on()) [[unlikely]]
      dma_debug_byte(channel, a_address, b_addr, value, supplied.has_value());
    snes_writeBBus(snes, b_addr, value);
  }
  g_ppu_wlog_src = PpuAccessSource::kCpu;
}

// --- General DMA

void FinishChannel(DmaChannel& c) {
  c.unit_offset = 0;
  c.dma_active = 0;
}

void MoveNextByte(Dma* dma, int n) {
  DmaChannel& c = dma->channel[n];
  const uint8_t b_addr = BAddress(c, c.unit_offset);
  c.unit_offset = (c.unit_offset + 1) & 3;
  dma_transferByte(dma->owner, bus_address(c.a_bank, c.a_addr), b_addr, c.from_b, n,
                   PpuAccessSource::kDma);
  if (!c.fixed) c.a_addr += c.decrement ? -1 : 1;
  if (--c.size == 0) FinishChannel(c);
}

// Where a block may go: the PPU's memories, or work RAM through its port from anywhere but work
// RAM itself.
enum class BlockTarget : uint8_t { kNone, kPpu, kWorkRam };

BlockTarget BlockTargetOf(const DmaChannel& c, const PpuPorts& ports) {
  if (std::ranges::all_of(ports, ppu_is_data_port)) return BlockTarget::kPpu;
  const bool to_port = std::ranges::all_of(ports, [](uint8_t port) { return port == kWmDataPort; });
  return to_port && bus_wram_offset(c.a_bank, c.a_addr) < 0 ? BlockTarget::kWorkRam
                                                            : BlockTarget::kNone;
}

// Puts a run of bytes where the channel's ports lead, all on the line that the beam is on, and
// moves the channel past them.
void WriteRun(Snes* snes, DmaChannel& c, BlockTarget target, const PpuPorts& ports,
              std::span<const uint8_t> bytes) {
  if (target == BlockTarget::kWorkRam) {
    snes_writeWmDataBlock(snes, bytes);
  } else {
    g_ppu_wlog_src = PpuAccessSource::kDma;
    ppu_writeBlock(snes->ppu, ports, bytes);
    g_ppu_wlog_src = PpuAccessSource::kCpu;
  }
  const auto count = static_cast<uint32_t>(bytes.size());
  if (!c.fixed) c.a_addr = static_cast<uint16_t>(c.a_addr + count);
  c.unit_offset = (c.unit_offset + count) & 3;
  c.size = static_cast<uint16_t>(c.size - count);
  if (c.size == 0) FinishChannel(c);
}

// By transfer mode and the byte within the unit that comes first: the offsets of the next four
// bytes' registers, one to a byte of the word, the first lowest.
constexpr auto kPortOffsets = [] {
  std::array<std::array<uint32_t, 4>, 8> offsets{};
  for (int mode = 0; mode < 8; ++mode)
    for (int first = 0; first < 4; ++first)
      for (int i = 0; i < 4; ++i)
        offsets[mode][first] |= uint32_t{bAdrOffsets[mode][(first + i) & 3]} << 8 * i;
  return offsets;
}();

// The four registers, each the channel's B-bus address plus its offset, within its own byte.
PpuPorts PortsOf(const DmaChannel& c) {
  constexpr uint32_t kLow7 = 0x7F7F7F7F;
  const uint32_t base = c.b_addr * 0x01010101u;
  const uint32_t four =
      ((base & kLow7) + kPortOffsets[c.mode][c.unit_offset & 3]) ^ (base & ~kLow7);
  PpuPorts ports;
  for (int i = 0; i < 4; ++i) ports[i] = static_cast<uint8_t>(four >> 8 * i);
  return ports;
}

// In vertical blank a line's end brings no HDMA and no work of the PPU's, and only VRAM asks where
// the PPU's view of the clock is. So a run to OAM, CGRAM or work RAM goes on over whole lines up to
// the field's last, each line's bytes written once the beam has reached the last of them, as a run
// that stopped at each line's end would have them. Only the raster recorder keeps the line of a
// byte, so where it does not, the whole run is charged at once and then written.
bool MovesOverLines(const Snes* snes, BlockTarget target, const PpuPorts& ports) {
  // The charge must keep the CPU's clock and the beam together, as the machine's does.
  const bool beam_free = g_beam.dma.active && g_beam.charge_hook && !g_beam.hold &&
                         !snes->beam_advancing && snes->beam_clock == g_cpu.master &&
                         snes->vpos >= kVblankLine;
  return beam_free &&
         (target == BlockTarget::kWorkRam || std::ranges::none_of(ports, [](uint8_t port) {
            return port == PpuReg::kVmDataL || port == PpuReg::kVmDataH;
          }));
}

// The bytes, the current one among them, whose slots end on the beam's line.
uint32_t SlotsLeftInLine(const Snes* snes) {
  return (beam_line_clocks(snes) - snes->hpos - 1) / kSlotClocks + 1;
}

// The bytes, of at most `most`, whose slots end on the beam's line or on the lines after it up to
// the field's last.
uint32_t SlotsLeftInField(const Snes* snes, uint32_t most) {
  uint32_t h = snes->hpos, slots = 0;
  for (uint32_t line = snes->vpos;; ++line) {
    const uint32_t line_clocks = beam_line_clocks(snes, line, snes->field_odd);
    const uint32_t in_line = std::min(most - slots, (line_clocks - h - 1) / kSlotClocks + 1);
    slots += in_line;
    if (slots == most || line == kLastLine) return slots;
    h += in_line * kSlotClocks - line_clocks;  // The next byte's slot starts the next line.
  }
}

uint32_t MoveOverLines(Snes* snes, DmaChannel& c, BlockTarget target, const uint8_t* source,
                       uint32_t most) {
  std::array<uint8_t, kLineClocks / kSlotClocks + 1> fill;
  if (c.fixed) fill.fill(*source);
  // Where no line of a byte is kept, all of the lines' bytes go after one charge.
  if (target == BlockTarget::kWorkRam || !ppu_rasterKeepsDataPortLine(snes->vpos)) {
    const uint32_t count = SlotsLeftInField(snes, most);
    snes_charge_dma_slot(snes, (count - 1) * kSlotClocks);
    for (uint32_t moved = 0; moved < count;) {
      const uint32_t piece =
          c.fixed ? std::min<uint32_t>(count - moved, fill.size()) : count - moved;
      WriteRun(snes, c, target, PortsOf(c), {c.fixed ? fill.data() : source + moved, piece});
      moved += piece;
    }
    return count;
  }
  uint32_t moved = 0;
  for (;;) {
    const uint32_t count = std::min(most - moved, SlotsLeftInLine(snes));
    snes_charge_dma_slot(snes, (count - 1) * kSlotClocks);
    WriteRun(snes, c, target, PortsOf(c), {c.fixed ? fill.data() : source + moved, count});
    moved += count;
    if (moved == most || snes->vpos == kLastLine) return moved;
    // The next byte's slot takes the beam into the next line.
    snes_charge_dma_slot(snes, kSlotClocks);
  }
}

// Nearly all that DMA moves goes from plain memory to the PPU's memories or to work RAM, and then
// only the line matters, not the clock of each byte: nothing else runs while the bytes move.
// Moves the byte whose slot has just been charged and up to `most` - 1 such bytes after it, and
// returns how many; none when the byte has to go on its own.
uint32_t MoveBlock(Snes* snes, DmaChannel& c, uint32_t most) {
  const PpuPorts ports = PortsOf(c);
  const uint8_t* source = bus_plain_ptr(c.a_bank, c.a_addr);
  if (!source || c.from_b || c.decrement || snes != g_snes || snes->cart->chip || dma_debug_on())
    return 0;
  const BlockTarget target = BlockTargetOf(c, ports);
  if (target == BlockTarget::kNone) return 0;

  std::array<uint8_t, kLineClocks / kSlotClocks + 1> fill;
  const uint32_t in_page =
      c.fixed ? static_cast<uint32_t>(fill.size()) : kBusPageMask + 1 - (c.a_addr & kBusPageMask);
  const uint32_t longest = std::min({most, in_page, c.size ? c.size : kLongestTransfer});
  if (MovesOverLines(snes, target, ports)) return MoveOverLines(snes, c, target, source, longest);

  const uint32_t count = std::min(longest, 1 + snes_dma_quiet_slots(snes, kSlotClocks));
  if (c.fixed) std::fill_n(fill.begin(), count, *source);
  snes_charge_dma_slot(snes, (count - 1) * kSlotClocks);
  WriteRun(snes, c, target, ports, {c.fixed ? fill.data() : source, count});
  return count;
}

// How a general DMA lies on the master clock.
struct Slots {
  uint64_t lead = 0;  // From the CPU's clock to the moment when it gives up the bus.
  uint32_t pre = 0;   // From there to the first slot.
  uint32_t body = 0;
  uint32_t pad = 0;        // From the last slot to the CPU's next cycle.
  uint32_t end_speed = 0;  // The length of that cycle.

  uint32_t total() const { return pre + body + pad; }
  // The pad after a body that HDMA cut short.
  uint32_t PadAfter(uint64_t moved) const {
    return end_speed ? end_speed - static_cast<uint32_t>((pre + moved) % end_speed) : 0;
  }
};

uint32_t BodyClocks(const Dma* dma, uint8_t channels) {
  uint32_t slots = 0;
  for (int n = 0; n < kDmaChannels; ++n) {
    const uint32_t size = dma->channel[n].size;
    if (channels >> n & 1) slots += 1 + (size ? size : kLongestTransfer);
  }
  return slots * kSlotClocks;
}

// HDMA's initialisation takes the bus first when it falls on the cycles that start the transfer.
uint32_t HdmaInitDelay(const Snes* snes, uint64_t start, uint32_t write_len) {
  if (snes->vpos != 0 && snes->vpos != kLastLine) return 0;
  const uint64_t field_start = snes->beam_clock - snes->hpos + (snes->vpos ? kLineClocks : 0);
  const uint64_t init = field_start + field_start % 8 + 12;
  if (field_start == 0 || init > start) return 0;
  return start - init < write_len ? 12 : start - init < write_len + 12 ? 6 : 0;
}

Slots PlanSlots(const Dma* dma, uint8_t channels) {
  static const bool aligned = SwitchOn("KORVANE_DMA_ALIGN", true);
  static const int64_t forced_lead = SwitchNumber("KORVANE_DMA_LEAD", -1);
  static const auto forced_end_speed = static_cast<int>(SwitchNumber("KORVANE_DMA_END_SPEED", 0));

  Slots slots{.body = BodyClocks(dma, channels)};
  if (!aligned) slots.pre = 12;
  if (!aligned || channels == 0) return slots;

  DmaEdgeTiming edge;
  if (g_snes_dma_edge_hook && !g_snes_dma_edge_hook(Reg::kMdmaEn, &edge)) edge = {};
  slots.lead = forced_lead >= 0 ? forced_lead : edge.write_lead + edge.write_len;
  slots.lead += HdmaInitDelay(dma->owner, g_cpu.master + slots.lead, edge.write_len);
  slots.pre = 16 - (g_cpu.master + slots.lead) % 8;
  slots.end_speed = forced_end_speed > 0 ? forced_end_speed : edge.next_len;
  if (slots.end_speed) slots.pad = slots.end_speed - slots.total() % slots.end_speed;
  return slots;
}

// Each slot moves the beam, so HDMA, IRQ matches and line jobs fall between the bytes.
void RunWithBeam(Dma* dma, uint8_t channels, const Slots& slots) {
  dma_startDma(dma, channels, false);
  g_beam.dma = {.active = true, .start = g_cpu.master, .lead = slots.lead};
  s_taken_by_hdma = false;
  snes_charge_dma_slot(dma->owner, slots.pre);
  const uint64_t charged = g_snes_dma_charged;
  dma_runDmaTimed(dma, snes_charge_dma_slot);
  g_beam.dma.active = false;
  const uint64_t moved = g_snes_dma_charged - charged;
  snes_charge_dma_slot(dma->owner, s_taken_by_hdma ? slots.PadAfter(moved) : slots.pad);
}

void RunAfterOneCharge(Dma* dma, uint8_t channels, uint32_t clocks) {
  g_snes_dma_charged += clocks;
  if (g_beam.charge_hook)
    g_beam.charge_hook(dma->owner, clocks);
  else
    snes_advance_master_cycles(dma->owner, clocks);
  dma_startDma(dma, channels, false);
  dma_runDmaTimed(dma, [](Snes*, uint32_t) {});
}

// --- HDMA

bool InitPending(const Dma* dma, int n) { return dma->hdma_init_pending >> n & 1; }

uint8_t ReadTable(Dma* dma, DmaChannel& c) {
  return snes_read(dma->owner, bus_address(c.a_bank, c.table_addr++));
}

bool LaterChannelRuns(const Dma* dma, int n, bool initialising) {
  while (++n < kDmaChannels) {
    const DmaChannel& c = dma->channel[n];
    if (c.hdma_active && (initialising || !c.terminated || InitPending(dma, n))) return true;
  }
  return false;
}

uint32_t dma_hdmaLoadDescriptor(Dma* dma, int n, bool initialising) {
  DmaChannel& c = dma->channel[n];
  c.rep_count = ReadTable(dma, c);
  c.terminated = c.rep_count == 0;
  c.do_transfer = !c.terminated;
  if (!c.indirect) return kSlotClocks;

  // The last channel of the line stops halfway through the address that follows its table's end.
  const bool whole_address = !c.terminated || LaterChannelRuns(dma, n, initialising);
  const uint8_t low = whole_address ? ReadTable(dma, c) : 0;
  c.size = static_cast<uint16_t>(ReadTable(dma, c) << 8 | low);
  return (whole_address ? 3 : 2) * kSlotClocks;
}

// HDMA has the channel first: a general DMA running on it ends there.
void TakeForHdma(DmaChannel& c) {
  if (!c.dma_active) return;
  FinishChannel(c);
  s_taken_by_hdma = true;
}

uint32_t StartTable(Dma* dma, int n, bool initialising) {
  DmaChannel& c = dma->channel[n];
  TakeForHdma(c);
  dma->hdma_init_pending &= static_cast<uint8_t>(~(1 << n));
  c.table_addr = c.a_addr;
  c.unit_offset = 0;
  return dma_hdmaLoadDescriptor(dma, n, initialising);
}

uint32_t RunLine(Dma* dma, int n) {
  DmaChannel& c = dma->channel[n];
  TakeForHdma(c);
  const int bytes = c.do_transfer ? transferLength[c.mode] : 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t source =
        c.indirect ? bus_address(c.ind_bank, c.size++) : bus_address(c.a_bank, c.table_addr++);
    dma_transferByte(dma->owner, source, BAddress(c, i), false, n, PpuAccessSource::kHdma);
  }
  c.do_transfer = --c.rep_count >> 7;
  return bytes * kSlotClocks +
         (c.rep_count & 0x7F ? kSlotClocks : dma_hdmaLoadDescriptor(dma, n, false));
}

void EnableHdma(Dma* dma, uint8_t channels) {
  dma->hdma_init_pending &= channels;
  for (int n = 0; n < kDmaChannels; ++n) {
    const bool enable = channels >> n & 1;
    if (enable && !dma->channel[n].hdma_active)
      dma->hdma_init_pending |= static_cast<uint8_t>(1 << n);
    dma->channel[n].hdma_active = enable;
  }
}

}  // namespace

Dma* dma_init(Snes* snes) {
  Dma* dma = new Dma{};
  dma->owner = snes;
  return dma;
}

void dma_reset(Dma* dma) {
  dma->hdma_init_pending = 0;
  dma->dma_clocks = 0;
  dma->dma_busy = 0;
  for (DmaChannel& c : dma->channel) {
    c = {};
    SetControl(c, 0xFF);
    for (int reg = kBBad; reg <= kUnused; ++reg) *RegisterByte(c, reg) = 0xFF;
  }
}

void dma_saveload(Dma* dma, SaveLoadStream* stream) {
  DmaBlock block{dma->channel};
  const bool older = dma_block_is_older_form(stream);
  uint8_t* counters = block.counters(older);
  StoreLe(counters, dma->dma_clocks);
  counters[4] = dma->dma_busy;
  stream->func(stream, &block, older ? kOlderDmaBlockSize : sizeof block);
  dma->channel = block.channel;
  dma->dma_clocks = LoadLe<uint32_t>(counters);
  dma->dma_busy = counters[4];
}

uint8_t dma_read(const Dma* dma, uint16_t addr) {
  const DmaChannel& c = dma->channel[addr >> 4 & 7];
  if ((addr & 15) == kDmaP) {
    return static_cast<uint8_t>(c.mode | c.fixed << 3 | c.decrement << 4 | c.unused_bit << 5 |
                                c.indirect << 6 | c.from_b << 7);
  }
  const uint8_t* byte = RegisterByte(c, addr & 15);
  return byte ? *byte : 0;
}

void dma_write(Dma* dma, uint16_t addr, uint8_t value) {
  DmaChannel& c = dma->channel[addr >> 4 & 7];
  const uint8_t previous_bank = c.a_bank;
  if ((addr & 15) == kDmaP) SetControl(c, value);
  if (uint8_t* byte = RegisterByte(c, addr & 15)) *byte = value;
  if (dma_debug_on()) dma_debug_register(dma, addr, value, previous_bank);
}

void dma_startDma(Dma* dma, uint8_t channels, bool hdma) {
  snes_timing_horizon_invalidate();
  if (hdma) return EnableHdma(dma, channels);

  dma_warn_of_source(dma, channels);
  if (dma_debug_on()) dma_debug_start(dma, channels);
  Cart* cart = dma->owner->cart;
  for (int n = 0; n < kDmaChannels; ++n) {
    DmaChannel& c = dma->channel[n];
    c.dma_active = channels >> n & 1;
    if (c.dma_active && cart->chip && cart->chip->dma_started) cart->chip->dma_started(cart, n, c);
  }
  dma->dma_busy = channels != 0;
  if (channels) dma->dma_clocks += 16;
}

void dma_runGeneral(Dma* dma, uint8_t channels) {
  if (dma->dma_busy) return;  // The write is DMA's own, and would restart it without end.
  dma_trace_trigger(dma, channels);
  const Slots slots = PlanSlots(dma, channels);
  dma_trace_cost(channels, slots.body, slots.total());
  if (channels && !dma->owner->hdma_beam_off)
    RunWithBeam(dma, channels, slots);
  else
    RunAfterOneCharge(dma, channels, slots.total());
}

bool dma_cycle(Dma* dma) {
  if (!dma->dma_busy) return false;
  if (dma->dma_clocks) {
    dma->dma_clocks -= 2;
    return true;
  }
  const auto next = std::ranges::find_if(dma->channel, &DmaChannel::dma_active);
  dma->dma_busy = next != dma->channel.end();
  if (!dma->dma_busy) return false;
  MoveNextByte(dma, static_cast<int>(next - dma->channel.begin()));
  dma->dma_clocks += next->dma_active ? 6 : 14;
  return true;
}

void dma_runDmaTimed(Dma* dma, void (*charge)(Snes* snes, uint32_t clocks)) {
  dma->dma_clocks = 0;
  for (int n = 0; n < kDmaChannels; ++n) {
    DmaChannel& c = dma->channel[n];
    if (!c.dma_active) continue;
    charge(dma->owner, kSlotClocks);
    // The transfer can refill its own count; HDMA on this channel ends it during a slot.
    for (uint32_t moved = 0; c.dma_active && moved < kLongestTransfer; ++moved) {
      charge(dma->owner, kSlotClocks);
      if (!c.dma_active) break;
      const uint32_t block =
          g_beam.dma.active ? MoveBlock(dma->owner, c, kLongestTransfer - moved) : 0;
      if (block)
        moved += block - 1;
      else
        MoveNextByte(dma, n);
    }
    FinishChannel(c);
  }
  dma->dma_busy = 0;
}

uint32_t dma_initHdmaWork(Dma* dma) {
  uint32_t clocks = 0;
  for (int n = 0; n < kDmaChannels; ++n)
    if (dma->channel[n].hdma_active) clocks += StartTable(dma, n, true);
  return clocks;
}

uint32_t dma_initHdmaWithClocks(Dma* dma) {
  const uint32_t clocks = dma_initHdmaWork(dma);
  return clocks ? clocks + kHdmaOverheadClocks : 0;
}

uint32_t dma_doHdmaWork(Dma* dma) {
  uint32_t clocks = 0;
#pragma GCC unroll 8
  for (int n = 0; n < kDmaChannels; ++n) {
    if (!dma->channel[n].hdma_active) continue;
    if (InitPending(dma, n))
      clocks += StartTable(dma, n, false);
    else if (!dma->channel[n].terminated)
      clocks += RunLine(dma, n);
  }
  return clocks;
}
