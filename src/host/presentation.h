// The road from a simulated frame to the screen.
//
// After each frame CaptureSimulationFrame() has the game draw its field into the host's buffers.
// When a picture is due, DrawPpuFrameWithPerf() composes the last capture, lays the on-screen
// display over it and hands it to the presenter; it may run any number of times per capture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/renderer.h"

// Chooses the frame's size and binds the PPU's surfaces.
void PreparePpuFrame();

void CaptureSimulationFrame(uint32_t frame);

// Run-ahead's capture callback. `frames_run` points at the count of frames run before this one.
void RunaheadCapture(void* frames_run, bool final);

void DrawPpuFrameWithPerf();

// The field as the PPU drew it: as wide as the frame in a widescreen game, else 256 columns.
PictureView PpuPicture();

// The game's enhanced version of the field; no pixels unless it made one for this frame.
PictureView EnhancedPicture();
void DropEnhancedField();

// The last picture composed, without the on-screen display; no pixels before the first.
PictureView FrozenPicture();

// Whether the field has hi-res lines and is therefore presented at twice the frame's width.
bool FrameIsHires();

// Writes the field at twice the frame's width. False when `pitch` or the frame does not allow it.
[[nodiscard]] bool ComposeHiresFrame(uint32_t* destination, size_t pitch);

// Tells the presenter whether the next surface has hi-res columns (2) or not (1).
void SetHorizontalScale(int scale);

// Prints the exit report's line of composition counts.
void ReportFrameOutputs();

void ShutDownPresentation();
