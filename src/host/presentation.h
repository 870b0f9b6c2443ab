// The road from a drawn field (field.h) to the screen.
//
// DrawPpuFrameWithPerf() composes the last field, lays the on-screen display over it and hands it
// to the presenter. It may run any number of times for one field.
#pragma once

#include "host/field.h"
#include "host/overlay/canvas.h"
#include "video/renderer.h"

void DrawPpuFrameWithPerf();

// The composition of a game that has none of its own: a copy, which also feeds the BMP switches.
void RtlWidescreenPresent(const Canvas& destination, const PictureView& field);

// The last picture composed, without the on-screen display; no pixels before the first.
PictureView FrozenPicture();

// Tells the presenter whether the next surface has hi-res columns (2) or not (1).
void SetHorizontalScale(int scale);

// Prints the exit report's line of composition counts.
void ReportFrameOutputs();
