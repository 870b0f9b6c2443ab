// What GameHost::observe is told: one record for each thing that the main loop does.
//
// Times are seconds on the host's monotonic clock. A figure that does not apply, or that the system
// will not give, is -1. The record and its texts last only for the call.
#pragma once

#include <cstdint>

#include "host/profile.h"
#include "video/hd_gpu.h"

struct SDL_Renderer;
struct SDL_Window;

enum class ObservationKind : uint32_t {
  kLoopStart,
  kStageEnd,       // duration: the stage's; value: the thread's CPU time in it
  kLoopIteration,  // the same two, since the last iteration
  kPacingRequest,  // value: how long the loop means to wait
  kLoopEnd,
};

struct HostObservation {
  ObservationKind kind;
  ProfileStage stage;  // of kStageEnd
  uint32_t frame;
  uint32_t reserved;
  uint64_t presentations;
  uint64_t missed_presentations;
  double time;
  double duration;
  double value;
  double value2;

  double display_hz;
  SDL_Window* window;
  SDL_Renderer* renderer;  // null with OpenGL
  int32_t drawable_width;
  int32_t drawable_height;
  int32_t vsync;  // the setting; at kLoopStart with OpenGL, the real swap interval
  int32_t paused;
  int32_t shader_chain;

  // Player 1's gamepad.
  int32_t pad_instance;
  int32_t stick_x;
  int32_t stick_y;
  int32_t has_pad;
  int32_t pad_buttons;

  const char* output;  // "SDL software", "SDL" or "OpenGL"
  const char* note;    // "window changed", or null

  // At kLoopStart with OpenGL.
  const char* gl_vendor;
  const char* gl_renderer;
  const char* gl_version;

  // At the end of kUploadPresent, while the HD renderer exists.
  const SnesHdGpu* hd_gpu;
  SnesHdGpuStats hd_gpu_stats;
};
