// The HD capture: fills an HD frame (hd_frame.h) while the PPU draws.
//
// The host creates one, binds it to the PPU before a picture, and asks for the completed frame
// after it. A field without a mode-7 line leaves none. Frames take turns, so a steady scene
// allocates nothing.
#pragma once

#include <cstdint>

#include "ppu/hd_frame.h"
#include "ppu/ppu.h"

// Null when memory runs out.
[[nodiscard]] SnesHdCapture* SnesHdCaptureCreate();
// Unbinds it first. Null is ignored.
void SnesHdCaptureDestroy(SnesHdCapture* capture);

// 1-4 samples per axis, for the frames to come.
[[nodiscard]] bool SnesHdCaptureSetSampling(SnesHdCapture* capture, uint32_t sampling);
// Frames will have `lines` (1-240) lines. A null PPU unbinds; one with another capture is refused.
[[nodiscard]] bool SnesHdCaptureBind(SnesHdCapture* capture, Ppu* ppu, uint32_t lines);
// Drops the frame in progress and the completed one; the binding stays. Null is ignored.
void SnesHdCaptureReset(SnesHdCapture* capture);

// Takes the line that the PPU has just drawn.
void SnesHdCaptureLine(SnesHdCapture* capture, Ppu* ppu, int line);
// Sealed, and valid until the next picture ends or the capture is reset or rebound; or null.
const SnesHdFrame* SnesHdCaptureFrame(const SnesHdCapture* capture);
