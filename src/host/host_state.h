// What the files of the desktop host share: the game's descriptor and one record of the run.
//
// Internal to host/. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "host/game_host.h"
#include "video/renderer.h"

inline constexpr double kDefaultSimulationHz = 60.098811862;
inline constexpr int kNativeWidth = 256;
inline constexpr int kNativeHeight = 224;
inline constexpr int kAutosaveSlot = 0;

struct HostState {
  // Fixed by start-up.
  std::string window_title;
  double simulation_hz = kDefaultSimulationHz;
  bool headless = false;        // capturing frames or audio, with no window to see
  bool unpaced = false;         // --unpaced
  bool present_unseen = false;  // a scripted run on a video driver that shows nothing
  bool mods_ready = false;      // the mod package manager is running
  SDL_Window* window = nullptr;
  RendererFuncs renderer{};

  // The main loop.
  bool running = false;  // clearing it ends the run
  bool paused = false;
  bool pause_dimmed = false;  // while paused, the picture is shown darkened
  bool turbo = false;
  bool overlay_modal = false;     // a menu or the rewind strip has frozen the game
  bool reset_clock = false;       // asks the loop to pace from now instead of catching up
  uint32_t frame = 0;             // frames run so far
  uint64_t state_generation = 0;  // RtlStateGeneration() as the loop last saw it

  // The picture.
  int frame_width = kNativeWidth;  // in native pixels, widescreen margins included
  int frame_height = kNativeHeight;
  int ws_extra = 0;            // margin columns on each side
  int horizontal_scale = 1;    // 2 while the surface being presented has hi-res columns
  uint32_t present_frame = 0;  // the frame being presented
  double present_alpha = 1.0;  // how far the present lies towards the next frame
};

// Never null: an empty descriptor until start-up installs the game's.
extern const GameHost* g_game;
extern HostState g_host;

// The host switch `name`: the variable KORVANE_<name>, else <env_prefix>_<name>. Null when both
// are unset or empty.
const char* HostGetenv(const char* name);

// A host switch as a number (by default in any C base), or `fallback` when it is unset.
int64_t HostGetenvNumber(const char* name, int64_t fallback, int base = 0);

// Follows every console reset, state load and menu that may have loaded one: drops the enhanced
// field, runs the game's after_reset hook and re-anchors the pacing clock.
void AfterStateLoad();
