// High-resolution mode 7: draws an HD frame (ppu/hd_frame.h) again on the GPU, with the plane
// sampled `scale` times as finely and everything else as the PPU drew it.
//
// Whatever it refuses, the caller shows as the native picture. It needs a current OpenGL context,
// which it leaves as it found it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SnesHdFrame;
struct SnesHdGpu;

// One row of 32-bit pixels for each line of a frame, in place of those that the frame has.
struct HdPlane {
  const uint32_t* pixels = nullptr;  // null: the frame's own
  size_t pitch = 0;
};

struct SnesHdGpuResult {
  uint32_t texture = 0;  // Its first row is the frame's first line.
  uint32_t width = 0, height = 0;
  bool visible_samples = false;
};

struct SnesHdGpuStats {
  uint64_t frames = 0;
  uint64_t uploaded_bytes = 0;  // by the last draw
  uint64_t upload_ns = 0, draw_ns = 0;
  uint32_t raster_width = 0, raster_height = 0;
  uint32_t target_width = 0, target_height = 0;
  uint64_t array_bytes = 0, target_bytes = 0;
  bool timing_available = false;
  uint64_t timed_frame = 0;  // the one that upload_ns and draw_ns belong to
};

// Null when the driver is not up to it.
[[nodiscard]] SnesHdGpu* SnesHdGpuCreate();
void SnesHdGpuDestroy(SnesHdGpu* gpu);

// Draws once with each program, so that the driver finishes compiling it. Returns how many.
unsigned SnesHdGpuWarm(SnesHdGpu* gpu);

// Draws into a texture of the renderer's own: with `visible_samples` as large as the viewport,
// else the whole raster, halved until it fits the driver and the budget.
[[nodiscard]] bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale,
                                   int viewport_width, int viewport_height, bool visible_samples,
                                   uint64_t byte_budget, HdPlane native, HdPlane overlay,
                                   SnesHdGpuResult* result);

// Draws into (0, 0, width, height) of the bound framebuffer.
[[nodiscard]] bool SnesHdGpuDrawLayers(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale,
                                       uint32_t width, uint32_t height, HdPlane native,
                                       HdPlane overlay);

// Unless it may `wait` for the GPU, the times are those of an earlier frame.
bool SnesHdGpuReadStats(SnesHdGpu* gpu, bool wait, SnesHdGpuStats* stats);
