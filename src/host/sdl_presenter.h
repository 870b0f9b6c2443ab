// The presenter built on SDL's 2D renderer: one streaming texture, stretched into the window.
#pragma once

#include "video/renderer.h"

extern const RendererFuncs kSdlRendererFuncs;

// The vsync that the renderer really uses, or kUnknownSwapInterval.
int SdlRenderer_SwapInterval();

// SDL's name for the renderer; null without one.
const char* SdlRenderer_Name();
