#include "ppu/raster.h"

#include <algorithm>
#include <cstring>

#include "machine/console/snes.h"
#include "ppu/line_job.h"
#include "ppu/raster_field.h"

RasterRecorder g_raster;

namespace {

constexpr int kFirstVblankLine = kPpuPictureLines + 1;

// What each field's picture holds of the live VRAM: the copy made as that field began, as of a
// generation of the live PPU. While the generation has not moved, VRAM has not been written and the
// copy still holds; a reset or a load, which put other memories under the PPU, and a loaded field
// end that.
struct VramCopy {
  const Ppu* of;
  uint32_t generation;
};
std::array<VramCopy, 2> s_vram_copies;

int16_t RecordedLine(int beam_line) {
  const int line = beam_line - kFirstVblankLine;
  return static_cast<int16_t>(line < 0 ? line + kRasterLines : line);
}

// The picture of the PPU as it is. Where the picture's VRAM is known to hold the live one already,
// the memories but VRAM.
void TakePicture(RasterPicture* picture, const Ppu* ppu, bool vram_held) {
  const bool memories = g_raster.memory_mode;
  picture->regs = ppu->regs;
  picture->residue = {ppu_getLatches(ppu), 0, {}};
  if (memories && vram_held) {
    picture->memory.cgram = ppu->memory.cgram;
    picture->memory.oam = ppu->memory.oam;
    picture->memory.high_oam = ppu->memory.high_oam;
  } else if (memories) {
    picture->memory = ppu->memory;
  } else {
    picture->memory = {};
  }
  picture->vram_generation = memories ? ppu->vram_generation : 0;
  picture->oam_generation = memories ? ppu->oam_generation : 0;
}

// A field seldom writes VRAM, and the copy that its picture took two fields back then still holds.
void TakeFieldPicture(const Ppu* ppu) {
  RasterField& field = g_raster.fields[g_raster.current];
  VramCopy& copy = s_vram_copies[g_raster.current];
  TakePicture(&field.picture, ppu, copy.of == ppu && copy.generation == ppu->vram_generation);
  copy = {g_raster.memory_mode ? ppu : nullptr, ppu->vram_generation};
  g_raster.picture_deferred = false;
}

// The picture of a field in memory mode waits for the field's first visible line: a replay applies
// all that vertical blank did before it draws a line, so taking the picture once it is over makes
// the same lines, without an event for each byte that DMA moves in vertical blank.
void BeginField(const Ppu* ppu, bool defer) {
  RasterField& field = g_raster.fields[g_raster.current];
  if (defer && g_raster.memory_mode)
    g_raster.picture_deferred = true;
  else
    TakeFieldPicture(ppu);
  field.hdmaen = g_korvane_last_hdmaen;
  field.count = 0;
  field.overflow = 0;
}

inline bool Records(uint16_t address) {
  return g_raster.armed && !g_raster.rendering && g_ppu_wlog_src != PpuAccessSource::kReplay &&
         !ppu_inGuestScope() && RasterKeeps(address, g_raster.memory_mode);
}

// Whether the picture still to be taken will show what this access does. An access on a visible
// line takes it first.
inline bool InDeferredPicture(uint16_t address, uint16_t beam_line) {
  if (!g_raster.picture_deferred) [[likely]]
    return false;
  if (beam_line >= kFirstVblankLine) return address != kRasterHdmaEnable;
  TakeFieldPicture(g_snes->ppu);
  return false;
}

void Append(RasterField& field, const RasterEvent& event) {
  if (field.count < kRasterMaxEvents)
    field.events[field.count++] = event;
  else if (field.overflow < INT32_MAX)
    ++field.overflow;
}

void Apply(Ppu* ppu, const RasterEvent& event) {
  const int address = event.address & ~kRasterVramBusy;
  const auto reg = static_cast<uint8_t>(address);
  g_raster.replay_vram_busy = event.address & kRasterVramBusy;
  if (address & kRasterRead)
    ppu_read(ppu, reg);
  else if (address == kRasterFieldStart)
    PpuStartField(ppu);
  else if (address != kRasterHdmaEnable)
    ppu_write(ppu, reg, event.value);
}

// Applies the leading events up to a recorded line, and returns how many they were.
int ApplyUpTo(Ppu* ppu, std::span<const RasterEvent> events, int last_line) {
  const PpuAccessSource source = g_ppu_wlog_src;
  g_ppu_wlog_src = PpuAccessSource::kReplay;
  size_t count = 0;
  while (count < events.size() && events[count].line <= last_line) Apply(ppu, events[count++]);
  g_raster.replay_vram_busy = false;
  g_ppu_wlog_src = source;
  return static_cast<int>(count);
}

// Outside memory mode only the registers go back to the start of the field, with the latches that
// their writes pass through.
void RewindRegisters(Ppu* ppu, const RasterPicture& picture) {
  const PpuLatchBytes& bytes = picture.residue.latches;
  ppu->regs = picture.regs;
  ppu->latch.scroll_latch = bytes[offsetof(PpuLatches, scroll_latch)];
  ppu->latch.hscroll_latch = bytes[offsetof(PpuLatches, hscroll_latch)];
  ppu->latch.mode7_latch = bytes[offsetof(PpuLatches, mode7_latch)];
}

// They come back by replaying what has happened since, which must not move the OAM port.
void CatchUpRegisters(Ppu* ppu) {
  if (g_raster.have_completed)
    ApplyUpTo(ppu, g_raster.fields[g_raster.current].recorded(), kRasterLines);
  const PpuLatchBytes& bytes = g_raster.guest.residue.latches;
  ppu->latch.oam_address = bytes[offsetof(PpuLatches, oam_address)];
  ppu->latch.oam_high_table = bytes[offsetof(PpuLatches, oam_high_table)];
  ppu->latch.oam_second_byte = bytes[offsetof(PpuLatches, oam_second_byte)];
  ppu->latch.oam_latch = bytes[offsetof(PpuLatches, oam_latch)];
}

}  // namespace

void raster_picture_get(RasterPicture* picture, const Ppu* ppu) {
  TakePicture(picture, ppu, false);
}

void raster_picture_set(Ppu* ppu, const RasterPicture* picture) {
  ppu->regs = picture->regs;
  ppu->memory = picture->memory;
  ppu_setLatches(ppu, picture->residue.latches);
  ppu->vram_generation = picture->vram_generation;
  ppu->oam_generation = picture->oam_generation;
}

void ppu_rasterBeginPicture(Ppu* ppu) {
  if (ppu_inGuestScope()) return;
  g_raster.rendering = nullptr;
  if (g_raster.armed && g_raster.memory_mode) return;
  g_raster.armed = g_raster.memory_mode = true;
  g_raster.have_completed = false;
  g_raster.current = 0;
  BeginField(ppu, false);
}

void ppu_rasterFieldBoundary() {
  if (ppu_inGuestScope() || !g_raster.armed || !g_snes || !g_snes->ppu) return;
  ppu_rasterTakeDeferredPicture();
  g_raster.rendering = nullptr;
  g_raster.current ^= 1;
  g_raster.have_completed = true;
  BeginField(g_snes->ppu, true);
}

void ppu_rasterTakeDeferredPicture() {
  if (g_raster.picture_deferred && g_snes && g_snes->ppu) TakeFieldPicture(g_snes->ppu);
}

void ppu_rasterForgetVram() { s_vram_copies = {}; }

void ppu_rasterReset() {
  if (ppu_inGuestScope()) return;
  g_raster.armed = g_raster.memory_mode = g_raster.have_completed = false;
  g_raster.picture_deferred = false;
  g_raster.rendering = nullptr;
}

bool ppu_rasterKeepsDataPortLine(uint16_t beam_line) {
  return Records(PpuReg::kBase + PpuReg::kOamData) &&
         !(g_raster.picture_deferred && beam_line >= kFirstVblankLine);
}

void ppu_rasterRecord(uint16_t address, uint16_t beam_line, uint8_t value) {
  if (Records(address) && !InDeferredPicture(address, beam_line))
    Append(g_raster.fields[g_raster.current], {RecordedLine(beam_line), address, value, 0});
}

void ppu_rasterRecordBlock(std::array<uint16_t, 4> addresses, uint16_t beam_line,
                           std::span<const uint8_t> values) {
  // The data ports are kept all or none.
  if (!Records(addresses[0]) || InDeferredPicture(addresses[0], beam_line)) return;
  RasterField& field = g_raster.fields[g_raster.current];
  const int16_t line = RecordedLine(beam_line);
  // As Append() would have it, byte by byte: what the field has room for, and the rest refused.
  const size_t kept = std::min<size_t>(values.size(), kRasterMaxEvents - field.count);
  RasterEvent* const events = field.events.data() + field.count;
  // The events of a whole transfer unit differ only in their values.
  std::array<RasterEvent, 4> unit;
  for (size_t i = 0; i < unit.size(); ++i) unit[i] = {line, addresses[i], 0, 0};
  size_t i = 0;
  for (; i + unit.size() <= kept; i += unit.size()) {
    std::memcpy(events + i, unit.data(), sizeof unit);
#pragma GCC unroll 4
    for (size_t k = 0; k < unit.size(); ++k) events[i + k].value = values[i + k];
  }
  for (; i < kept; ++i) events[i] = {line, addresses[i % addresses.size()], values[i], 0};
  field.count += static_cast<int32_t>(kept);
  const auto refused = static_cast<int64_t>(values.size() - kept);
  if (refused && field.overflow < INT32_MAX)
    field.overflow = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, field.overflow + refused));
}

bool ppu_rasterReplayReady() { return g_raster.armed && g_raster.replay_field().overflow == 0; }

bool ppu_rasterRenderBegin(Ppu* ppu) {
  const RasterField& field = g_raster.replay_field();
  if (!g_raster.armed || (g_raster.memory_mode && field.overflow != 0)) return false;
  raster_picture_get(&g_raster.guest, ppu);
  if (g_raster.memory_mode)
    raster_picture_set(ppu, &field.picture);
  else
    RewindRegisters(ppu, field.picture);
  g_raster.rendering = &field;
  g_raster.next_event = 0;
  return true;
}

void ppu_rasterApplyLine(Ppu* ppu, int line) {
  if (line < 0 || !g_raster.rendering) return;
  const auto pending = g_raster.rendering->recorded().subspan(g_raster.next_event);
  g_raster.next_event += ApplyUpTo(ppu, pending, RecordedLine(line));
}

void ppu_rasterRenderEnd(Ppu* ppu) {
  if (!g_raster.rendering) return;
  g_raster.rendering = nullptr;
  if (g_raster.memory_mode)
    raster_picture_set(ppu, &g_raster.guest);
  else
    CatchUpRegisters(ppu);
}

bool ppu_rasterReplayVramBusy() { return g_raster.replay_vram_busy; }
