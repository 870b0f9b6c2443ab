// The raster recorder: what lets a field be drawn after the guest has run it.
//
// A field runs from the start of one vertical blank to the next. The recorder keeps a picture of
// the machine's PPU as the field began, and every register access with the line it happened on.
// What vertical blank does all comes before the first line drawn, so the picture is taken once the
// field's first visible line begins, and vertical blank's accesses are in it rather than recorded.
// Drawing replays the last completed field into the live PPU and then puts the live state back:
//
//   if (ppu_rasterRenderBegin(ppu)) {
//     for (int line = 1; line <= 224; ++line) {
//       ppu_rasterApplyLine(ppu, line - 1);
//       ppu_renderRasterLine(ppu, line);
//     }
//     ppu_rasterRenderEnd(ppu);
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include "ppu/ppu.h"

// An event's address is a register's ($21xx) with these marks, or one of the two after them.
inline constexpr uint16_t kRasterVramBusy = 0x1000;
inline constexpr uint16_t kRasterRead = 0x8000;
inline constexpr uint16_t kRasterFieldStart = 0x2000;
inline constexpr uint16_t kRasterHdmaEnable = 0x420C;

struct RasterPicture {
  PpuRegisters regs;
  PpuMemory memory;    // In memory mode only, like the generations.
  PpuResidue residue;  // Only its latches.
  uint32_t vram_generation, oam_generation;
};
static_assert(sizeof(RasterPicture) == 67620);

void raster_picture_get(RasterPicture* picture, const Ppu* ppu);
void raster_picture_set(Ppu* ppu, const RasterPicture* picture);

// --- Recording. All four do nothing during guest scope.

// Arms the recorder, unless it is armed already.
void ppu_rasterBeginPicture(Ppu* ppu);
// The beam has reached line 225: completes the field and begins the next. Nothing when disarmed.
void ppu_rasterFieldBoundary();
// Disarms the recorder.
void ppu_rasterReset();
// Other memories are under the PPU, or in the pictures: no picture's VRAM is known to be current.
void ppu_rasterForgetVram();
// Takes the current field's picture now if it waits for the field's first visible line: before
// anything that could change the PPU unrecorded, or that looks at the picture.
void ppu_rasterTakeDeferredPicture();
// Offers one access; the recorder keeps those that a replay needs.
void ppu_rasterRecord(uint16_t address, uint16_t beam_line, uint8_t value);
// Whether writes to the data ports on this beam line would be kept, with the line: not while the
// picture that will show them is still to be taken.
bool ppu_rasterKeepsDataPortLine(uint16_t beam_line);
// The same as ppu_rasterRecord() for writes to four data ports in turn.
void ppu_rasterRecordBlock(std::array<uint16_t, 4> addresses, uint16_t beam_line,
                           std::span<const uint8_t> values);

// --- Replay

// Armed, and the field to replay lost no event.
bool ppu_rasterReplayReady();
// False when there is nothing to replay; the PPU is then untouched.
bool ppu_rasterRenderBegin(Ppu* ppu);
// Replays the accesses made up to the end of beam line `line`.
void ppu_rasterApplyLine(Ppu* ppu, int line);
void ppu_rasterRenderEnd(Ppu* ppu);
// Whether the access being replayed found VRAM busy when it was made.
bool ppu_rasterReplayVramBusy();

// --- The "PJR2" snapshot block

inline constexpr size_t kRasterStateSize = 921720;
constexpr size_t ppu_rasterStateSize() { return kRasterStateSize; }
[[nodiscard]] bool ppu_rasterStateValid(const void* block, size_t size);
// Refused during a replay, and when a field has lost events.
[[nodiscard]] bool ppu_rasterStateSave(SaveLoadStream* stream);
// A short or invalid block leaves the recorder as it was.
[[nodiscard]] bool ppu_rasterStateLoad(SaveLoadStream* stream);
