/*
 * Shows frames through an SDL renderer, reached by way of the table kSdlRendererFuncs.
 * SdlRenderer_BeginDraw locks a streaming texture and hands its pixels to the caller;
 * SdlRenderer_EndDraw unlocks it, draws the borders and the picture, and presents them. The
 * viewport and the locked view pass between the two in s_sdl, so the calls belong in pairs, after
 * SdlRenderer_Init has succeeded.
 */
#include "host/sdl_presenter.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "diagnostics/headless_capture.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/pacing.h"
#include "host/profile.h"
#include "host/sdl_handles.h"
#include "host/window.h"
#include "machine/console/host_services.h"
#include "video/border_blur.h"

namespace {

struct Presenter {
  SDL_Renderer* renderer = nullptr;  // owns the textures
  SDL_Texture* texture = nullptr;
  SDL_Texture* blur_texture = nullptr;
  Viewport viewport;
  bool has_borders = false;
  PictureView locked;  // the texture's pixels, between begin_draw and end_draw
};
Presenter s_sdl;

bool IsSoftware() { return g_config.output_method == OutputMethod::kSdlSoftware; }

void ApplyVSync() {
  if (IsSoftware()) return;
  const int interval = VSyncInterval();
  // A negative interval asks for adaptive VSync, which not every driver offers; ordinary VSync is
  // the fallback.
  if (!SDL_SetRenderVSync(s_sdl.renderer, interval) && interval < 0)
    SDL_SetRenderVSync(s_sdl.renderer, 1);
}

SDL_ScaleMode ConfiguredFilter() {
  return g_config.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
}

SDL_Texture* CreateTexture(SDL_TextureAccess access, int width, int height, SDL_ScaleMode filter) {
  SDL_Texture* texture =
      SDL_CreateTexture(s_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, access, width, height);
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);  // The PPU leaves alpha at zero.
  SDL_SetTextureScaleMode(texture, filter);
  return texture;
}

bool ResizeFrameTexture(int width, int height) {
  // An unchanged size keeps the texture, so most frames allocate nothing. A failed creation leaves
  // a null pointer, and the next call tries again.
  if (s_sdl.texture && s_sdl.texture->w == width && s_sdl.texture->h == height) return true;
  if (s_sdl.texture) SDL_DestroyTexture(s_sdl.texture);
  s_sdl.texture = CreateTexture(SDL_TEXTUREACCESS_STREAMING, width, height, ConfiguredFilter());
  return s_sdl.texture != nullptr;
}

bool UploadBorderBlur(const PictureView& picture) {
  // Made at the first blurred frame and kept until the renderer is destroyed, as its size does not
  // depend on the picture.
  if (!s_sdl.blur_texture) {
    s_sdl.blur_texture = CreateTexture(SDL_TEXTUREACCESS_STATIC, kLargeBlurWidth, kLargeBlurHeight,
                                       SDL_SCALEMODE_LINEAR);
  }
  if (!s_sdl.blur_texture) return false;
  LargeBorderBlur blur;
  EnlargeBorderBlur(BlurForBorders(picture), blur);
  return SDL_UpdateTexture(s_sdl.blur_texture, nullptr, blur.data(), kLargeBlurWidth * 4);
}

void CaptureRenderTarget(uint32_t frame) {
  SdlSurface shot(SDL_RenderReadPixels(s_sdl.renderer, nullptr));
  if (shot && shot->format != SDL_PIXELFORMAT_ARGB8888)
    shot.reset(SDL_ConvertSurface(shot.get(), SDL_PIXELFORMAT_ARGB8888));
  // A failed read or conversion is still passed on, with null pixels and a zero size, under the
  // same frame number.
  if (!shot) return HeadlessCapture_Present(nullptr, 0, 0, 0, {}, frame);
  HeadlessCapture_Present(shot->pixels, shot->pitch, shot->w, shot->h, {0, 0, shot->w, shot->h},
                          frame);
}

bool SdlRenderer_Init(SDL_Window* window) {
  if (!g_config.shader.empty())
    fputs("Warning: Shaders are supported only with the OpenGL backend\n", stderr);
  // A null name leaves the choice to SDL, which is where the driver hint set by RendererApply
  // takes effect.
  s_sdl.renderer = SDL_CreateRenderer(window, IsSoftware() ? SDL_SOFTWARE_RENDERER : nullptr);
  if (!s_sdl.renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  ApplyVSync();
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    const char* name = SdlRenderer_Name();
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f frame_pacing=%s)\n",
           name ? name : "(unknown)", SdlRenderer_SwapInterval(), DisplayRefresh(),
           g_host.simulation_hz, std::string(FramePacingName(FramePacingMode())).c_str());
  }
  // If this fails, the renderer stays in s_sdl for SdlRenderer_Destroy to release.
  if (!ResizeFrameTexture(g_host.frame_width, g_host.frame_height)) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void SdlRenderer_Destroy() {
  if (s_sdl.renderer) SDL_DestroyRenderer(s_sdl.renderer);
  // The textures went with the renderer, so their pointers are only cleared. A later
  // SdlRenderer_Init would otherwise take a stale one for usable.
  s_sdl = {};
}

void SdlRenderer_GetOutputSize(int* width, int* height) {
  if (!SDL_GetRenderOutputSize(s_sdl.renderer, width, height)) *width = *height = 0;
}

void SdlRenderer_BeginDraw(int width, int height, uint32_t** pixels, int* pitch) {
  if (!ResizeFrameTexture(width, height)) Die("SDL texture allocation failed");

  int drawable_width, drawable_height;
  SdlRenderer_GetOutputSize(&drawable_width, &drawable_height);
  // The layout uses the width before horizontal scaling: with a horizontal_scale of 2, a texture
  // 512 pixels wide is laid out as 256.
  s_sdl.viewport =
      ComputeViewport(width / g_host.horizontal_scale, height, drawable_width, drawable_height,
                      ConfiguredViewportRules(g_game->compute_viewport));
  s_sdl.has_borders = s_sdl.viewport.w < drawable_width || s_sdl.viewport.h < drawable_height;

  const ProfileScope locking(ProfileStage::kTextureLock);
  void* locked = nullptr;
  if (!SDL_LockTexture(s_sdl.texture, nullptr, &locked, pitch)) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pixels = nullptr;
    // s_sdl.locked is still empty from the previous SdlRenderer_EndDraw, so the coming one neither
    // blurs nor unlocks.
    return;
  }
  *pixels = static_cast<uint32_t*>(locked);
  s_sdl.locked = {*pixels, static_cast<size_t>(*pitch), width, height};
}

void UnlockFrameTexture() {
  const ProfileScope unlocking(ProfileStage::kTextureUnlock);
  if (s_sdl.locked.pixels) SDL_UnlockTexture(s_sdl.texture);
  s_sdl.locked = {};
}

void DrawBorders(bool blurred) {
  const ProfileScope clearing(ProfileStage::kClear);
  // Clears the whole target even when a blur follows; the blur is stretched over all of it, and
  // DrawFrameTexture then covers the middle.
  SDL_RenderClear(s_sdl.renderer);
  if (blurred) SDL_RenderTexture(s_sdl.renderer, s_sdl.blur_texture, nullptr, nullptr);
}

void DrawFrameTexture() {
  const ProfileScope drawing(ProfileStage::kDraw);
  const SDL_Rect viewport{s_sdl.viewport.x, s_sdl.viewport.y, s_sdl.viewport.w, s_sdl.viewport.h};
  SDL_FRect target;
  SDL_RectToFRect(&viewport, &target);
  SDL_RenderTexture(s_sdl.renderer, s_sdl.texture, nullptr, &target);
}

void SdlRenderer_EndDraw() {
  // Stretching a picture to the window is most of a headless run's work: only do it for a capture.
  const bool captured = HeadlessCapture_FrameWanted(g_host.present_frame);
  // A headless run draws only the frames wanted for a capture, whatever present_unseen says.
  const bool seen = g_host.headless ? captured : !g_host.present_unseen;

  // Has to come before the unlock, after which the pixels may no longer be read. The upload is the
  // last condition, so it runs only when its result will be drawn, and a failure just means plain
  // borders.
  const bool blurred = seen && g_config.blur_borders && s_sdl.has_borders && s_sdl.locked.pixels &&
                       UploadBorderBlur(s_sdl.locked);
  UnlockFrameTexture();
  // Even an unseen frame had to be unlocked first, so that the next SdlRenderer_BeginDraw can lock
  // the texture again.
  if (!seen) return;

  DrawBorders(blurred);
  DrawFrameTexture();
  // Reading back must precede SDL_RenderPresent, after which the contents of the back buffer are
  // undefined.
  if (captured) CaptureRenderTarget(g_host.present_frame);
  const ProfileScope swapping(ProfileStage::kSwap);
  SDL_RenderPresent(s_sdl.renderer);
}

void SdlRenderer_Reconfigure() {
  // Without a renderer there is nothing to update; SdlRenderer_Init reads the same settings
  // itself.
  if (!s_sdl.renderer) return;
  ApplyVSync();
  if (s_sdl.texture) SDL_SetTextureScaleMode(s_sdl.texture, ConfiguredFilter());
}

}  // namespace

// Filled by position, so the order must follow the fields of RendererFuncs.
const RendererFuncs kSdlRendererFuncs = {
    SdlRenderer_Init,      SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
    SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure,
};

int SdlRenderer_SwapInterval() {
  // Asks SDL for the interval in effect, which can differ from the configured one after the
  // fallback in ApplyVSync.
  int interval = 0;
  return SDL_GetRenderVSync(s_sdl.renderer, &interval) ? interval : kUnknownSwapInterval;
}

const char* SdlRenderer_Name() { return SDL_GetRendererName(s_sdl.renderer); }
