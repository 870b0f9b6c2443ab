// The record's life: construction, reset, vertical blank and snapshots. The ports are in ports.cpp.
#include "ppu/ppu.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "machine/snapshot/save_load_stream.h"
#include "ppu/hd_capture.h"
#include "ppu/raster.h"

// Creates, resets and frees the PPU record, and moves its state in two pieces: ppu_saveload()
// carries the registers and memories, while the residue functions carry the latches and the sprite
// history. Loading the block empties that history, so a residue has to be set after it.
// Construction, reset and load also make the raster recorder forget its VRAM copies, because it
// knows a copy only by the record's address and generation.
PpuAccessSource g_ppu_wlog_src = PpuAccessSource::kCpu;
bool (*g_ppu_beam_hook)(uint16_t, uint16_t*, uint16_t*, bool) = nullptr;
void (*g_ppu_latch_position_hook)(uint16_t*, uint16_t*) = nullptr;
uint32_t g_snes_ppu_dbg_layer_mask = 0xFF;

namespace {

bool s_guest_scope = false;

// Pins the stored layout: 42 bytes with no gap, the last one ppu2_open_bus at offset 41. The
// copies below use that length and not sizeof(PpuLatches), which alignment may round up.
static_assert(offsetof(PpuLatches, mode7_row_x) == 16 &&
              offsetof(PpuLatches, ppu2_open_bus) == sizeof(PpuLatchBytes) - 1);

// The latch bytes that may only hold 0 or 1. None of the others can do harm: the ports mask every
// address and the remap mode where they use them.
constexpr size_t kLatchFlags[] = {
    offsetof(PpuLatches, vram_step_on_high), offsetof(PpuLatches, cgram_second_byte),
    offsetof(PpuLatches, h_second_read),     offsetof(PpuLatches, v_second_read),
    offsetof(PpuLatches, counters_latched),  offsetof(PpuLatches, time_over),
    offsetof(PpuLatches, range_over),        offsetof(PpuLatches, interlace_field),
    offsetof(PpuLatches, overscan),          offsetof(PpuLatches, interlace),
    offsetof(PpuLatches, oam_high_table),    offsetof(PpuLatches, oam_second_byte),
};

void LoadMemory(Ppu* ppu, SaveLoadStream* stream) {
  static PpuMemory before;
  before = ppu->memory;
  SaveLoadBlock(stream, ppu->memory);
  // Moves on only if the bytes differ, so loading identical VRAM does not look like a write.
  if (ppu->memory.vram != before.vram) ++ppu->vram_generation;
  ppu_rasterForgetVram();
  if (ppu->memory.oam != before.oam || ppu->memory.high_oam != before.high_oam)
    ++ppu->oam_generation;
}

}  // namespace

Ppu* ppu_init() {
  Ppu* ppu = new (std::nothrow) Ppu{};
  // A new record starts at generation 0 and may get the address of a freed one, which would match
  // an old copy.
  ppu_rasterForgetVram();
  PpuResetWidescreenOamHistory(ppu);
  return ppu;
}

void ppu_free(Ppu* ppu) {
  if (ppu && ppu->hd_capture) (void)SnesHdCaptureBind(ppu->hd_capture, nullptr, 0);
  delete ppu;
}

// Members not named here become zero, both generations included, hence the forgetting below. The
// new value is complete before the assignment, so it can still read the old record.
void ppu_reset(Ppu* ppu) {
  *ppu = Ppu{.render_flags = ppu->render_flags,
             .pitch = ppu->pitch,
             .pixels = ppu->pixels,
             .hd_capture = ppu->hd_capture,
             .hires_pixels = ppu->hires_pixels,
             .hires_pitch = ppu->hires_pitch};
  SnesHdCaptureReset(ppu->hd_capture);
  ppu_rasterForgetVram();
  // Zero is not a step the PPU can have; ppu_rb_residue_valid() takes 1, 32 or 128.
  ppu->latch.vram_step = 1;
  PpuResetWidescreenOamHistory(ppu);
}

void ppu_setGuestScope(bool on) {
  // What the experiment does to the PPU must not reach a picture still to be taken.
  if (on && !s_guest_scope) ppu_rasterTakeDeferredPicture();
  // A flag, not a count: one off ends the scope however often it was turned on.
  s_guest_scope = on;
}
bool ppu_inGuestScope() { return s_guest_scope; }

bool ppu_checkOverscan(Ppu* ppu) {
  ppu->latch.overscan = ppu->regs.setini & kSetIniOverscan;
  return ppu->latch.overscan;
}

void ppu_handleVblank(Ppu* ppu) {
  // Under forced blank the OAM port keeps its address, but interlace is latched either way.
  if (!ppu->regs.forced_blank()) ppu_reloadOamAddress(ppu);
  ppu->latch.interlace = ppu->regs.setini & kSetIniInterlace;
}

void ppu_saveload(Ppu* ppu, SaveLoadStream* stream) {
  struct {
    char tag[4] = {'P', 'P', 'U', '0'};
    uint32_t size = kPpuBlockSize;
  } head;
  // The same calls save and load, so their order is the stored format.
  SaveLoadBlock(stream, head);
  SaveLoadBlock(stream, ppu->regs);
  if (stream->saving) {
    SaveLoadBlock(stream, ppu->memory);
  } else {
    LoadMemory(ppu, stream);
    PpuResetWidescreenOamHistory(ppu);
  }
}

PpuLatchBytes ppu_getLatches(const Ppu* ppu) {
  PpuLatchBytes bytes;
  std::memcpy(bytes.data(), &ppu->latch, bytes.size());
  return bytes;
}

void ppu_setLatches(Ppu* ppu, PpuLatchBytes bytes) {
  // A bool holding anything but 0 or 1 is undefined behaviour, so a stored 2 becomes 1 before the
  // copy.
  for (const size_t flag : kLatchFlags) bytes[flag] = bytes[flag] != 0;
  std::memcpy(&ppu->latch, bytes.data(), bytes.size());
  ppu->latch.zero = 0;
}

void ppu_rb_residue_get(const Ppu* ppu, PpuResidue* residue) {
  if (ppu && residue) *residue = {ppu_getLatches(ppu), ppu->last_history_line, ppu->history};
}

void ppu_rb_residue_set(Ppu* ppu, const PpuResidue* residue) {
  if (!ppu || !residue) return;
  ppu_setLatches(ppu, residue->latches);
  ppu->last_history_line = residue->last_history_line;
  ppu->history = residue->history;
  // The residue does not carry history_inputs. Those still here belong to the replaced history, so
  // the next update may not be skipped on their account.
  ppu->history_settled = false;
}

// Reports what ppu_setLatches() would quietly repair, and checks the remap mode and step too: a
// flag of 2 or a step of 16 fails. The residue must not be null.
bool ppu_rb_residue_valid(const PpuResidue* residue) {
  const PpuLatchBytes& bytes = residue->latches;
  const uint8_t step = bytes[offsetof(PpuLatches, vram_step)];
  return std::ranges::all_of(kLatchFlags, [&](size_t flag) { return bytes[flag] <= 1; }) &&
         bytes[offsetof(PpuLatches, vram_remap)] <= 3 && (step == 1 || step == 32 || step == 128);
}

void PpuResetWidescreenOamHistory(Ppu* ppu) {
  if (!ppu) return;
  ppu->history_invalid = true;
  ppu->last_history_line = -1;
  ppu->history = {};
  ppu->history_settled = false;
}
