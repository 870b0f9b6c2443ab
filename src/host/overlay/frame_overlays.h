// What the presentation path lays over a frame, and the thumbnails taken from one.
//
// For each presented frame: PrepareHdOsd(), ComposeOsd(), then TakeHdOsd() for the OpenGL
// presenter.
#pragma once

#include "host/overlay/canvas.h"

struct SnesHdFrame;

// Decides whether this frame also needs the display on a layer of its own, to be laid over the
// high-resolution mode 7 picture. `hd` may be null.
void PrepareHdOsd(const SnesHdFrame* hd, int width, int height);

// Lays the status, the toast and the volume bar over a frame, at 1 / `divisor` of their size.
void ComposeOsd(const Canvas& frame, int divisor);

// The layer that PrepareHdOsd() began, if it did.
PictureView TakeHdOsd();

// The current frame as the game composes it, or no picture when that is just the PPU's output.
PictureView ComposeStateThumbnail();

// After each simulated frame: refreshes the thumbnails, and feeds rewind and achievements.
void NoteStateFrame();
