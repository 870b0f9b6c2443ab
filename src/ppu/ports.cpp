// The picture unit's side of the B bus: $2100-$213F.
#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "ppu/ppu.h"
#include "ppu/raster.h"
#include "ppu/sprite_timing.h"
#include "ppu/write_log.h"
#include "ppu/ws_shadow.h"
#include "util/compiler.h"
#include "util/switches.h"

namespace {

using namespace PpuReg;

constexpr uint8_t kPpu1Version = 1, kPpu2Version = 3;

bool Replaying() { return g_ppu_wlog_src == PpuAccessSource::kReplay; }
bool IsMachinePpu(const Ppu* ppu) { return g_snes && g_snes->ppu == ppu; }

void Record(const Ppu* ppu, uint16_t address, bool busy, uint8_t value) {
  if (IsMachinePpu(ppu))
    ppu_rasterRecord(address | (busy ? kRasterVramBusy : 0), g_snes->vpos, value);
}

// --- While the beam draws

struct BeamPosition {
  uint16_t hclock, line;
};

bool BeamIsDrawing(const Ppu& ppu, uint8_t reg, BeamPosition& beam) {
  return !ppu.regs.forced_blank() && g_ppu_beam_hook &&
         g_ppu_beam_hook(kBase + reg, &beam.hclock, &beam.line, true) &&
         beam.line < (ppu.latch.overscan ? 240 : 225);
}

// Whether a read of OAM or CGRAM gets what the beam is fetching. A replay discards the result.
bool BeamOwnsRead(const Ppu& ppu, uint8_t reg, BeamPosition& beam) {
  static const bool render_reads = SwitchOn("KORVANE_PPU_RENDER_READS", true);
  return render_reads && !Replaying() && BeamIsDrawing(ppu, reg, beam);
}

// --- VRAM

// Modes 1-3 rotate the low 8, 9 or 10 bits left by three, which turns bitmap rows into tile rows.
uint16_t RemapVram(unsigned address, unsigned remap) {
  const unsigned mode = remap & 3;
  if (mode == 0) return static_cast<uint16_t>(address);
  const unsigned bits = 7 + mode, mask = (1u << bits) - 1, low = address & mask;
  return static_cast<uint16_t>((address & ~mask) | (low << 3 & mask) | low >> (bits - 3));
}

uint16_t VramIndex(const Ppu& ppu) { return ppu_getVramRemap(&ppu) & kVramMask; }

void PrefetchVram(Ppu& ppu, bool busy) {
  ppu.latch.vram_prefetch = busy ? 0 : ppu.memory.vram[VramIndex(ppu)];
}

void SetByte(uint16_t& word, bool high, uint8_t value) {
  word = static_cast<uint16_t>(high ? (word & 0x00FF) | value << 8 : (word & 0xFF00) | value);
}

uint8_t GetByte(uint16_t word, bool high) { return static_cast<uint8_t>(high ? word >> 8 : word); }

void WriteVmain(PpuLatches& latch, uint8_t value) {
  constexpr uint8_t kSteps[] = {1, 32, 128, 128};
  latch.vram_step = kSteps[value & 3];
  latch.vram_remap = value >> 2 & 3;
  latch.vram_step_on_high = value & 0x80;
}

// Stores one byte where the port points, and returns the word's index.
uint16_t StoreVram(Ppu& ppu, bool high, uint8_t value) {
  const uint16_t index = VramIndex(ppu);
  SetByte(ppu.memory.vram[index], high, value);
  ++ppu.vram_generation;
  return index;
}

// The address moves after the byte that VMAIN names, whether or not the byte was stored.
void StepVram(PpuLatches& latch, bool high) {
  if (high == latch.vram_step_on_high) latch.vram_address += latch.vram_step;
}

void WriteVram(Ppu& ppu, bool high, uint8_t value, bool busy) {
  if (!busy) {
    const uint16_t index = StoreVram(ppu, high, value);
    if (!Replaying()) {
      snes_text_xlate_on_vram_write_c(index);
      WsShadowOnVramWrite(index, ppu.memory.vram[index]);
    }
  }
  StepVram(ppu.latch, high);
}

uint8_t ReadVram(Ppu& ppu, bool high, bool busy) {
  const uint8_t value = GetByte(ppu.latch.vram_prefetch, high);
  if (high == ppu.latch.vram_step_on_high) {
    PrefetchVram(ppu, busy);
    ppu.latch.vram_address += ppu.latch.vram_step;
  }
  return value;
}

// --- OAM

// The byte that the port points at. The high table repeats every 32 bytes.
uint8_t& OamByte(Ppu& ppu) {
  const unsigned offset = 2u * ppu.latch.oam_address + ppu.latch.oam_second_byte;
  return ppu.latch.oam_high_table ? ppu.memory.high_oam[offset & 31] : ppu.memory.oam[offset];
}

void StepOam(PpuLatches& latch) {
  if (latch.oam_second_byte && ++latch.oam_address == 0) latch.oam_high_table ^= true;
  latch.oam_second_byte ^= true;
}

// The low table takes whole words: an even byte waits for its odd one.
void WriteOam(Ppu& ppu, uint8_t value) {
  PpuLatches& latch = ppu.latch;
  if (latch.oam_high_table || latch.oam_second_byte) {
    if (!latch.oam_high_table) ppu.memory.oam[2 * latch.oam_address] = latch.oam_latch;
    OamByte(ppu) = value;
    ++ppu.oam_generation;
  } else {
    latch.oam_latch = value;
  }
  StepOam(latch);
}

uint8_t ReadOam(Ppu& ppu) {
  BeamPosition beam;
  const uint8_t value = BeamOwnsRead(ppu, kRdOam, beam)
                            ? ppu.memory.oam[4 * ppu_objAtBeam(&ppu, beam.hclock, beam.line)]
                            : OamByte(ppu);
  StepOam(ppu.latch);
  return value;
}

// --- CGRAM

void StepCgram(PpuLatches& latch) {
  if (latch.cgram_second_byte) ++latch.cgram_address;
  latch.cgram_second_byte ^= true;
}

// The colour that a second byte completes. The top bit is not kept.
uint16_t CgramColour(uint8_t low, uint8_t high) {
  return static_cast<uint16_t>((ppu_cgram15On() ? high & 0x7F : high) << 8 | low);
}

void WriteCgram(Ppu& ppu, uint8_t value) {
  PpuLatches& latch = ppu.latch;
  if (latch.cgram_second_byte) {
    ppu.memory.cgram[latch.cgram_address] = CgramColour(latch.cgram_latch, value);
  } else {
    latch.cgram_latch = value;
  }
  StepCgram(latch);
}

uint8_t ReadCgram(Ppu& ppu) {
  constexpr int kFirstPixelClock = 88, kLastPixelClock = 1095;
  PpuLatches& latch = ppu.latch;
  BeamPosition beam;
  // With nothing on the sub screen, the beam is known to be fetching the backdrop.
  const bool backdrop = BeamOwnsRead(ppu, kRdCgram, beam) && beam.line != 0 &&
                        beam.hclock >= kFirstPixelClock && beam.hclock <= kLastPixelClock &&
                        (ppu.regs.ts & 0x1F) == 0;
  uint8_t value =
      GetByte(ppu.memory.cgram[backdrop ? 0 : latch.cgram_address], latch.cgram_second_byte);
  if (latch.cgram_second_byte) value = (value & 0x7F) | (latch.ppu2_open_bus & 0x80);
  StepCgram(latch);
  return value;
}

// --- Runs of bytes into one memory
//
// What DMA moves within one line takes the rules above a run at a time. VRAM is busy for the whole
// of such a run or for none of it.

bool IsVramPort(uint8_t port) { return port == kVmDataL || port == kVmDataH; }

// Takes `count` bytes off the front of a run.
void Drop(std::span<const uint8_t>& bytes, size_t count) { bytes = bytes.subspan(count); }

// In the high table each byte goes where the last 32 bytes repeat, up to the end of the address
// space, which leads back to the low table.
size_t WriteHighOamRun(Ppu& ppu, std::span<const uint8_t> bytes) {
  constexpr unsigned kEnd = 2 * 256;
  constexpr size_t kHighOamBytes = sizeof ppu.memory.high_oam;
  PpuLatches& latch = ppu.latch;
  const unsigned offset = 2u * latch.oam_address + latch.oam_second_byte;
  const size_t count = std::min<size_t>(bytes.size(), kEnd - offset);
  // Only the last bytes of a longer run stay: from where the first of them falls to the table's
  // end, and the rest from its start.
  const size_t kept = std::min(count, kHighOamBytes), from = count - kept;
  const size_t at = (offset + from) % kHighOamBytes, to_end = std::min(kept, kHighOamBytes - at);
  std::memcpy(&ppu.memory.high_oam[at], bytes.data() + from, to_end);
  std::memcpy(&ppu.memory.high_oam[0], bytes.data() + from + to_end, kept - to_end);
  ppu.oam_generation += static_cast<uint32_t>(count);
  const auto end = static_cast<unsigned>(offset + count);
  latch.oam_address = static_cast<uint8_t>(end / 2);
  latch.oam_second_byte = end & 1;
  if (end == kEnd) latch.oam_high_table = false;
  return count;
}

// At an even byte of the low table, every pair of bytes is one whole word.
void WriteOamRun(Ppu& ppu, std::span<const uint8_t> bytes) {
  PpuLatches& latch = ppu.latch;
  while (!bytes.empty()) {
    if (latch.oam_high_table) {
      Drop(bytes, WriteHighOamRun(ppu, bytes));
      continue;
    }
    const bool at_word = !latch.oam_second_byte;
    const size_t words = at_word ? std::min<size_t>(bytes.size() / 2, 256 - latch.oam_address) : 0;
    if (words == 0) {
      WriteOam(ppu, bytes.front());
      Drop(bytes, 1);
      continue;
    }
    std::memcpy(&ppu.memory.oam[2 * latch.oam_address], bytes.data(), 2 * words);
    latch.oam_latch = bytes[2 * words - 2];
    ppu.oam_generation += static_cast<uint32_t>(words);
    const size_t end = latch.oam_address + words;
    latch.oam_address = static_cast<uint8_t>(end);
    if (end == 256) latch.oam_high_table ^= true;
    Drop(bytes, 2 * words);
  }
}

// From the first byte of a colour on, every pair of bytes is one colour.
void WriteCgramRun(Ppu& ppu, std::span<const uint8_t> bytes) {
  PpuLatches& latch = ppu.latch;
  if (latch.cgram_second_byte && !bytes.empty()) {
    WriteCgram(ppu, bytes.front());
    Drop(bytes, 1);
  }
  const size_t colours = bytes.size() / 2;
  uint8_t address = latch.cgram_address;
  for (size_t i = 0; i < colours; ++i)
    ppu.memory.cgram[address++] = CgramColour(bytes[2 * i], bytes[2 * i + 1]);
  if (colours) {
    latch.cgram_address = address;
    latch.cgram_latch = bytes[2 * colours - 2];
  }
  if (bytes.size() % 2) WriteCgram(ppu, bytes.back());
}

// Where neither the busy rule nor the shadow has a say, the port's address can stay in a register
// over the run. Returns the index of the last word written.
uint16_t WriteVramQuietly(Ppu& ppu, PpuPorts ports, std::span<const uint8_t> bytes) {
  PpuLatches& latch = ppu.latch;
  const uint8_t remap = latch.vram_remap, step = latch.vram_step;
  const bool step_on_high = latch.vram_step_on_high;
  uint16_t address = latch.vram_address, index = 0;
  const auto store_byte = [&](uint8_t value, bool high) {
    index = RemapVram(address, remap) & kVramMask;
    SetByte(ppu.memory.vram[index], high, value);
    ++ppu.vram_generation;
    if (high == step_on_high) address += step;
  };
  size_t first = 0;  // The port of the first byte left, among the four.
  const bool alternates = ports == PpuPorts{kVmDataL, kVmDataH, kVmDataL, kVmDataH} ||
                          ports == PpuPorts{kVmDataH, kVmDataL, kVmDataH, kVmDataL};
  if (step_on_high && alternates) {
    // A run cut short of a line's end may begin with the high byte of a word.
    if (ports[0] == kVmDataH && !bytes.empty()) {
      store_byte(bytes.front(), true);
      Drop(bytes, 1);
      first = 1;
    }
    // Unmapped, stepping by one word, the bytes are the words as they lie in VRAM, up to its end.
    while (std::endian::native == std::endian::little && remap == 0 && step == 1 &&
           bytes.size() >= 2) {
      const uint16_t at = address & kVramMask;
      const size_t words = std::min<size_t>(bytes.size() / 2, kVramMask + 1 - at);
      std::memcpy(&ppu.memory.vram[at], bytes.data(), 2 * words);
      ppu.vram_generation += static_cast<uint32_t>(2 * words);
      address = static_cast<uint16_t>(address + words);
      index = static_cast<uint16_t>(at + words - 1);
      Drop(bytes, 2 * words);
    }
    // A low byte and the high byte after it fill one word.
    for (; bytes.size() >= 2; Drop(bytes, 2), address += step) {
      index = RemapVram(address, remap) & kVramMask;
      ppu.memory.vram[index] = static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
      ppu.vram_generation += 2;
    }
  }
  for (size_t i = 0; i < bytes.size(); ++i)
    store_byte(bytes[i], ports[(first + i) % ports.size()] == kVmDataH);
  latch.vram_address = address;
  return index;
}

// The widescreen shadow sees every stored byte, and the text layer hears of the run once.
void WriteVramRun(Ppu& ppu, PpuPorts ports, std::span<const uint8_t> bytes, bool busy) {
  const bool told = !busy && !Replaying() && !bytes.empty();
  const bool shadowed = told && WsShadowWatchesVram();
  if (!busy && !shadowed) {
    const uint16_t index = WriteVramQuietly(ppu, ports, bytes);
    if (told) snes_text_xlate_on_vram_write_c(index);
    return;
  }
  uint16_t index = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const bool high = ports[i % ports.size()] == kVmDataH;
    if (!busy) {
      index = StoreVram(ppu, high, bytes[i]);
      if (shadowed) WsShadowOnVramWrite(index, ppu.memory.vram[index]);
    }
    StepVram(ppu.latch, high);
  }
  if (told) snes_text_xlate_on_vram_write_c(index);
}

// --- Registers that are written twice

uint16_t WriteMode7Word(PpuLatches& latch, uint8_t value) {
  const auto word = static_cast<uint16_t>(value << 8 | latch.mode7_latch);
  latch.mode7_latch = value;
  return word;
}

uint16_t WriteMode7Coordinate(PpuLatches& latch, uint8_t value) {
  return WriteMode7Word(latch, value) & 0x1FFF;
}

// All eight scroll registers share one latch, but the fine horizontal scroll has its own.
void WriteScroll(Ppu& ppu, uint8_t reg, uint8_t value) {
  PpuLatches& latch = ppu.latch;
  const int layer = (reg - kBg1HOfs) / 2, word = value << 8 | latch.scroll_latch;
  if ((reg - kBg1HOfs) % 2 == 0) {
    ppu.regs.hofs[layer] = (word & 0x3F8) | (latch.hscroll_latch & 7);
    latch.hscroll_latch = value;
  } else {
    ppu.regs.vofs[layer] = word & 0x3FF;
  }
  latch.scroll_latch = value;
}

void WriteFixedColour(PpuRegisters& regs, uint8_t value) {
  for (int component = 0; component < 3; ++component) {
    if (!(value & 0x20 << component)) continue;
    const int shift = 5 * component;
    regs.fixed_colour =
        static_cast<uint16_t>((regs.fixed_colour & ~(31 << shift)) | (value & 31) << shift);
  }
}

// --- Counters and status

void LatchCounters(PpuLatches& latch) {
  if (!g_snes || !g_snes->wrio_bit7) return;
  if (g_ppu_latch_position_hook) {
    g_ppu_latch_position_hook(&latch.h_counter, &latch.v_counter);
  } else {
    latch.h_counter = g_snes->hpos / 4;
    latch.v_counter = g_snes->vpos;
  }
  latch.counters_latched = true;
}

uint8_t ReadCounter(uint16_t counter, bool& second_read, uint8_t open_bus) {
  const uint8_t value = second_read ? (counter >> 8 & 1) | (open_bus & 0xFE) : counter & 0xFF;
  second_read = !second_read;
  return value;
}

uint8_t ReadStat77(const PpuLatches& latch) {
  return latch.time_over << 7 | latch.range_over << 6 | (latch.ppu1_open_bus & 0x10) | kPpu1Version;
}

uint8_t ReadStat78(PpuLatches& latch) {
  const uint8_t value = latch.interlace_field << 7 | latch.counters_latched << 6 |
                        (latch.ppu2_open_bus & 0x20) | kPpu2Version;
  latch.counters_latched = latch.h_second_read = latch.v_second_read = false;
  return value;
}

uint8_t ReadProduct(const PpuRegisters& regs, int byte) {
  return static_cast<uint8_t>(regs.m7a * (regs.m7b >> 8) >> 8 * byte);
}

// PPU1 answers for these write-only registers with the last byte that it drove.
constexpr bool ReadsPpu1OpenBus(uint8_t reg) {
  const int low = reg & 15;
  return reg < kCgwSel && low >= 0x4 && low <= 0xA && low != 0x7;
}

void ApplyWrite(Ppu& ppu, uint8_t reg, uint8_t value, bool busy) {
  PpuRegisters& regs = ppu.regs;
  PpuLatches& latch = ppu.latch;
  switch (reg) {
    case kIniDisp: regs.inidisp = value; break;
    case kObSel: regs.obsel = value; break;
    case kOamAddL:
    case kOamAddH:
      (reg == kOamAddL ? regs.oamaddl : regs.oamaddh) = value;
      ppu_reloadOamAddress(&ppu);
      break;
    case kOamData: WriteOam(ppu, value); break;
    case kBgMode: regs.bgmode = value; break;
    case kMosaic:
      regs.mosaic = value;
      latch.mosaic_start_line = 0;
      break;
    case kBg1Sc ... kBg4Sc: regs.bgsc[reg - kBg1Sc] = value; break;
    case kBg12Nba: regs.bg12nba = value; break;
    case kBg34Nba: regs.bg34nba = value; break;
    case kBg1HOfs:
    case kBg1VOfs:
      (reg == kBg1HOfs ? regs.m7hofs : regs.m7vofs) = WriteMode7Coordinate(latch, value);
      [[fallthrough]];
    case kBg2HOfs ... kBg4VOfs: WriteScroll(ppu, reg, value); break;
    case kVMain: WriteVmain(latch, value); break;
    case kVmAddL:
    case kVmAddH:
      SetByte(latch.vram_address, reg == kVmAddH, value);
      PrefetchVram(ppu, busy);
      break;
    case kVmDataL:
    case kVmDataH: WriteVram(ppu, reg == kVmDataH, value, busy); break;
    case kM7Sel: regs.m7sel = value; break;
    case kM7A: regs.m7a = static_cast<int16_t>(WriteMode7Word(latch, value)); break;
    case kM7B: regs.m7b = static_cast<int16_t>(WriteMode7Word(latch, value)); break;
    case kM7C: regs.m7c = static_cast<int16_t>(WriteMode7Word(latch, value)); break;
    case kM7D: regs.m7d = static_cast<int16_t>(WriteMode7Word(latch, value)); break;
    case kM7X: regs.m7x = WriteMode7Coordinate(latch, value); break;
    case kM7Y: regs.m7y = WriteMode7Coordinate(latch, value); break;
    case kCgAdd:
      latch.cgram_address = value;
      latch.cgram_second_byte = false;
      break;
    case kCgData: WriteCgram(ppu, value); break;
    case kW12Sel: regs.w12sel = value; break;
    case kW34Sel: regs.w34sel = value; break;
    case kWObjSel: regs.wobjsel = value; break;
    case kWh0 ... kWh3: regs.wh[reg - kWh0] = value; break;
    case kWBgLog: regs.wbglog = value; break;
    case kWObjLog: regs.wobjlog = value; break;
    case kTm: regs.tm = value; break;
    case kTs: regs.ts = value; break;
    case kTmw: regs.tmw = value; break;
    case kTsw: regs.tsw = value; break;
    case kCgwSel: regs.cgwsel = value; break;
    case kCgAdSub: regs.cgadsub = value; break;
    case kColData: WriteFixedColour(regs, value); break;
    case kSetIni: regs.setini = value; break;
  }
}

}  // namespace

void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (reg > kSetIni) return;
  const bool busy = reg >= kVmAddL && reg <= kVmDataH && ppu_vramBusy(ppu, reg);
  if (!Replaying()) {
    if (!ppu_is_data_port(reg)) ppu_wlog_note_reg(kBase + reg, value);
    Record(ppu, kBase + reg, busy, value);
  }
  ApplyWrite(*ppu, reg, value, busy);
}

VG_FLATTEN void ppu_writeBlock(Ppu* ppu, PpuPorts ports, std::span<const uint8_t> bytes) {
  // The four ports side by side, and each port's four times over.
  uint32_t four;
  std::memcpy(&four, ports.data(), sizeof four);
  constexpr auto repeated = [](uint8_t port) { return port * 0x01010101u; };
  // The beam is asked about VRAM only when the block goes there.
  const bool busy = std::ranges::any_of(ports, IsVramPort) && ppu_vramBusy(ppu, kVmDataL);
  if (IsMachinePpu(ppu)) {
    std::array<uint16_t, 4> addresses;
    for (size_t i = 0; i < ports.size(); ++i)
      addresses[i] = (kBase + ports[i]) | (busy && IsVramPort(ports[i]) ? kRasterVramBusy : 0);
    ppu_rasterRecordBlock(addresses, g_snes->vpos, bytes);
  }

  static_assert((kVmDataL ^ kVmDataH) == 1 && kVmDataL % 2 == 0);
  if (four == repeated(kOamData)) return WriteOamRun(*ppu, bytes);
  if (four == repeated(kCgData)) return WriteCgramRun(*ppu, bytes);
  if ((four & ~repeated(1)) == repeated(kVmDataL)) return WriteVramRun(*ppu, ports, bytes, busy);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t port = ports[i % ports.size()];
    if (port == kOamData)
      WriteOam(*ppu, bytes[i]);
    else if (port == kCgData)
      WriteCgram(*ppu, bytes[i]);
    else
      WriteVram(*ppu, port == kVmDataH, bytes[i], busy);
  }
}

uint8_t ppu_read(Ppu* ppu, uint8_t reg) {
  // Reading a memory port moves its address, so a replay has to repeat the read.
  const bool busy = (reg == kRdVramL || reg == kRdVramH) && ppu_vramBusy(ppu, reg);
  if (reg >= kRdOam && reg <= kRdCgram) Record(ppu, kRasterRead | (kBase + reg), busy, 0);

  PpuLatches& latch = ppu->latch;
  uint8_t &ppu1_bus = latch.ppu1_open_bus, &ppu2_bus = latch.ppu2_open_bus;
  switch (reg) {
    case kMpyL ... kMpyH: return ppu1_bus = ReadProduct(ppu->regs, reg - kMpyL);
    case kSlHv: LatchCounters(latch); return 0;
    case kRdOam: return ppu1_bus = ReadOam(*ppu);
    case kRdVramL:
    case kRdVramH: return ppu1_bus = ReadVram(*ppu, reg == kRdVramH, busy);
    case kRdCgram: return ppu2_bus = ReadCgram(*ppu);
    case kOpHct: return ppu2_bus = ReadCounter(latch.h_counter, latch.h_second_read, ppu2_bus);
    case kOpVct: return ppu2_bus = ReadCounter(latch.v_counter, latch.v_second_read, ppu2_bus);
    case kStat77: return ppu1_bus = ReadStat77(latch);
    case kStat78: return ppu2_bus = ReadStat78(latch);
    default: return ReadsPpu1OpenBus(reg) ? ppu1_bus : 0;
  }
}

bool ppu_reg_drives_bus(uint8_t reg) {
  return ReadsPpu1OpenBus(reg) || (reg >= kMpyL && reg <= kStat78 && reg != kSlHv);
}

bool ppu_vramBusy(const Ppu* ppu, uint8_t reg) {
  static const bool guard_writes = SwitchOn("KORVANE_PPU_RENDER_VRAM_WRITES", true);
  if (!guard_writes && (reg == kVmDataL || reg == kVmDataH)) return false;
  if (Replaying()) return ppu_rasterReplayVramBusy();
  // A sandboxed run meets the same rule: the testers compare it with a run outside the sandbox.
  BeamPosition beam;
  return g_ppu_wlog_src != PpuAccessSource::kHdma && IsMachinePpu(ppu) && g_snes->ppu_beam &&
         BeamIsDrawing(*ppu, reg, beam);
}

uint16_t ppu_getVramRemap(const Ppu* ppu) {
  return RemapVram(ppu->latch.vram_address, ppu->latch.vram_remap);
}

bool ppu_cgram15On() {
  static const bool on = SwitchOn("KORVANE_CGRAM_15BIT", true);
  return on;
}

void ppu_reloadOamAddress(Ppu* ppu) {
  ppu->latch.oam_address = ppu->regs.oamaddl;
  ppu->latch.oam_high_table = ppu->regs.oamaddh & 1;
  ppu->latch.oam_second_byte = false;
}
