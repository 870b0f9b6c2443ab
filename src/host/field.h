// The host's picture of the last simulated frame.
//
// After each frame CaptureSimulationFrame() chooses the frame's size, binds the PPU to the host's
// buffers and has the game draw its recorded field into them. The rest of this header reads the
// result, which stays until the next capture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/overlay/canvas.h"
#include "video/renderer.h"

struct SnesHdFrame;

// Chooses the frame's size and binds the PPU's surfaces.
void PreparePpuFrame();

void CaptureSimulationFrame(uint32_t frame);

// Run-ahead's capture callback. `frames_run` points at the count of frames run before this one.
void RunaheadCapture(void* frames_run, bool final);

// The field as the PPU drew it: as wide as the frame in a widescreen game, else 256 columns.
PictureView PpuPicture();

// The game's enhanced version of the field; no pixels unless it made one for this frame.
PictureView EnhancedPicture();
void DropEnhancedField();
uint64_t EnhancedFieldsProduced();

// Whether the field has hi-res lines and is therefore presented at twice the frame's width.
bool FrameIsHires();

// Writes the field at twice the frame's width. False when `pitch` or the frame does not allow it.
[[nodiscard]] bool ComposeHiresFrame(uint32_t* destination, size_t pitch);

// The field's mode 7 lines for the OpenGL presenter to redraw; null when there are none.
const SnesHdFrame* CapturedHdFrame();
void ResetHdCapture();
void DestroyHdCapture();

// Copies between pictures of one height. A narrower source gets black sides; a wider one is cut.
void CopyCentred(const PictureView& source, const Canvas& destination);
