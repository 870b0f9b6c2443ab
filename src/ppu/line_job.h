// The picture unit line by line: the job that the beam runs, and drawing into the host's surfaces.
//
// Before each picture the host binds its surfaces and sets the extra space; the game layer may then
// narrow the margins. Line n (from 1) is drawn into row n - 1, with picture column 0 at output
// column `picture_left`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ppu/ppu.h"

// --- Surfaces

// `pitch` is in bytes; `render_flags` are the kPpuRender* bits.
void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, int pitch, uint32_t render_flags);
// A second surface of the same geometry for the even half-pixels of hires lines; null unbinds it.
// Refuses a pitch that is outside 1024-5376 or no multiple of 4.
[[nodiscard]] bool PpuBindHiresSurface(Ppu* ppu, uint32_t* pixels, size_t pitch);
// Whether some line of this picture was drawn in hires; Ppu::hires_lines tells which.
bool PpuHiresFrame(const Ppu* ppu);

// Whether this thread wants pictures; off at first. The setter returns the previous value.
bool PpuSetPixelsRequested(bool requested);
bool PpuPixelsRequested();
constexpr bool PpuSpanRendererEnabled() { return true; }

// --- Widescreen

// Widens the rows by `extra` columns (at most 272) on each side, and opens both margins fully.
void PpuSetExtraSpace(Ppu* ppu, uint16_t extra);
// Chooses how much of the extra space is drawn on each side; the rest is black.
void PpuSetExtraSideSpace(Ppu* ppu, int left, int right, int slack);
// The sprites that belong in that margin, one bit each in 16 bytes; null turns the hints off.
void PpuWsSetOamLeftHints(Ppu* ppu, const uint8_t* bits);
void PpuWsSetOamRightHints(Ppu* ppu, const uint8_t* bits);
// Bit n keeps BG n + 1 out of the margins.
void PpuSetWidescreenLayerClamp(Ppu* ppu, uint8_t mask);

// --- Lines

// The beam calls this at the start of lines 0-224, with draw false and live true.
void PpuRunLineJob(Ppu* ppu, int line, bool draw, bool live);
inline void ppu_runLineState(Ppu* ppu, int line) { PpuRunLineJob(ppu, line, false, true); }
// What line 0 does to the field's state; the replay repeats it.
void PpuStartField(Ppu* ppu);

// Evaluates the sprites of line 1-240 and, when `draw` is set and this thread wants pixels, draws
// it.
void PpuDrawVisibleLine(Ppu* ppu, int line, bool draw, bool live);
// Draws a replayed line and offers it to the HD capture, when this thread wants pixels.
void ppu_renderRasterLine(Ppu* ppu, int line, uint32_t flags = 1);

// --- The exit report

struct PpuLineCounts {
  uint64_t span_lines, reference_lines, state_only_lines;
};
PpuLineCounts PpuFrameServices();
void PpuReportFrameServices(FILE* out);
