// The OpenGL presenter: letterboxing, blurred borders, high-resolution mode 7, shader presets and
// screenshots.
//
// Call OpenGLRenderer_Create() before creating the window, then drive the table as for any
// presenter (renderer.h). The setters only store their argument, for the next init, reconfigure or
// end_draw, and are harmless while another presenter is in use. Main thread only.
#pragma once

#include <cstdint>

#include "video/hd_gpu.h"
#include "video/renderer.h"

extern const RendererFuncs kOpenGLRendererFuncs;

// Asks SDL for a core-profile context, and fills in the table.
void OpenGLRenderer_Create(RendererFuncs* funcs);

// Draws the high-resolution picture in the renderer's place; false leaves it to the renderer.
using HdSurfaceHook = bool (*)(SnesHdGpu* gpu, uint32_t scale, int viewport_width,
                               int viewport_height, bool visible_samples, SnesHdGpuResult* result);
// Told for each picture the scale that it was drawn at; 0 for a native picture.
using HdObserver = void (*)(uint32_t requested_scale, uint32_t drawn_scale);

void korvane_opengl_set_hd_surface(HdSurfaceHook hook);
void korvane_opengl_set_hd_observer(HdObserver hook);
void korvane_opengl_set_viewport(ViewportHook hook);

void korvane_opengl_set_vsync(int interval);
// Waits for the GPU after each swap, so that the driver queues no frames.
void korvane_opengl_set_hard_sync(bool on);
// 2 for a surface of hi-res columns, else 1. Returns what it stored.
int korvane_opengl_set_horizontal_scale(int scale);
// Between begin_draw and end_draw. The overlay is premultiplied and as large as the surface.
void korvane_opengl_set_hd(const SnesHdFrame* frame, const uint32_t* overlay, size_t overlay_pitch);
// Offers the next picture to the headless capture, as this frame.
void korvane_opengl_capture_frame(uint32_t frame);
void OpenGLRenderer_RequestScreenshot();

// The interval that the context really has, or kUnknownSwapInterval.
int korvane_opengl_swap_interval();
bool korvane_opengl_shader_loaded();
// False without a context, or when the interval cannot be had.
bool korvane_opengl_video_info(const char** renderer, const char** vendor, const char** version,
                               int* interval);
// Null and false while there is no high-resolution renderer.
const SnesHdGpu* korvane_opengl_hd_gpu();
bool korvane_opengl_hd_stats(SnesHdGpuStats* stats);
