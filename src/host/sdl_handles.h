// Owning pointers to SDL's objects.
#pragma once

#include <SDL3/SDL.h>

#include <memory>

template <auto kDestroy>
struct SdlDeleter {
  // The destroy function is a template argument, so the deleter holds no state. unique_ptr does
  // not call it for null.
  void operator()(auto* object) const { kDestroy(object); }
};

using SdlWindow = std::unique_ptr<SDL_Window, SdlDeleter<SDL_DestroyWindow>>;
using SdlRenderer = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_DestroyRenderer>>;
using SdlSurface = std::unique_ptr<SDL_Surface, SdlDeleter<SDL_DestroySurface>>;
