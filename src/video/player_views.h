// Player views: up to seven more windows, whose pictures a game supplies through a hook.
//
// After each presented frame the hook is asked about every view: first with an output size of
// 0 x 0, for whether it shows and what its window is like, then with the window's size, for the
// picture. A window that the player has closed stays closed. Main thread only.
#pragma once

#include <cstdint>

#include "video/renderer.h"

union SDL_Event;

struct PlayerView {
  const char* title = nullptr;  // default "Player view"
  int32_t window_width = 0;     // default 768
  int32_t window_height = 0;    // default 288
  PictureView picture;
  Viewport source;       // the part of the picture to show
  Viewport destination;  // where in the window
};

// False: this view is not shown now.
using PlayerViewHook = bool (*)(const uint32_t* frame, uint32_t width, uint32_t height,
                                uint32_t index, int output_width, int output_height,
                                PlayerView* view);

// False when a view cannot be shown. `hook` may be null.
[[nodiscard]] bool SnesSecondaryViewsPresent(SDL_Window* main_window, const uint32_t* frame,
                                             uint32_t width, uint32_t height, PlayerViewHook hook);

// True when the event closed a view's window.
bool SnesSecondaryViewsEvent(const SDL_Event& event);

void SnesSecondaryViewsDestroy();
