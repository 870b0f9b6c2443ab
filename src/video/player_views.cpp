/*
 * Gives each extra view its own window, SDL renderer and streaming texture, held in a fixed table
 * of slots. A present walks the table: it asks the hook, opens the window if there is none, asks
 * again with the real output size, then uploads and draws. A view that the hook declines loses its
 * window but may return later, while a slot's closed flag outlives its window until
 * SnesSecondaryViewsDestroy clears the table. Window and renderer work runs under KeepGlContext,
 * so the caller finds its OpenGL context current again.
 */
#include "video/player_views.h"

#include <SDL3/SDL.h>

#include <array>
#include <climits>

#include "util/text.h"

namespace {

constexpr SDL_Point kDefaultSize{768, 288};
constexpr int kGap = 12;
constexpr int kRoomForTitleBars = 72;

struct SecondaryViewSlot {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // owns the texture
  SDL_Texture* texture = nullptr;
  bool closed = false;
};
std::array<SecondaryViewSlot, 7> s_views;

// SDL's renderer may be an OpenGL one too, and does not give the presenter its context back.
class KeepGlContext {
 public:
  KeepGlContext() = default;
  KeepGlContext(const KeepGlContext&) = delete;
  ~KeepGlContext() {
    if (!context_ || SDL_GL_GetCurrentContext() == context_) return;
    if (SDL_Window* window = SDL_GetWindowFromID(window_)) SDL_GL_MakeCurrent(window, context_);
  }

 private:
  // Must stay declared before window_, whose initialiser reads it: members are initialised in
  // order of declaration.
  const SDL_GLContext context_ = SDL_GL_GetCurrentContext();
  // Held as an ID and looked up again in the destructor, so a window destroyed in between gives
  // null, not a dangling pointer.
  const SDL_WindowID window_ = context_ ? SDL_GetWindowID(SDL_GL_GetCurrentWindow()) : 0;
};

void Release(SecondaryViewSlot& slot) {
  if (!slot.window) return;
  const KeepGlContext keep;
  // This frees the slot's texture as well, so the texture needs no call of its own.
  if (slot.renderer) SDL_DestroyRenderer(slot.renderer);
  SDL_DestroyWindow(slot.window);
  slot = {.closed = slot.closed};
}

// Side by side, as near to `size` each as the display has room for.
void Tile(SDL_Window* left, SDL_Window* right, SDL_Point size) {
  SDL_Rect usable;
  if (!SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(left), &usable)) return;
  // Cuts one side to its limit and scales the other to match: 768 x 288 with 600 to spare becomes
  // 600 x 225. The product is taken in 64 bits so that it cannot overflow.
  const auto limit = [](int& length, int& other, int most) {
    if (length <= most) return;
    other = static_cast<int>(int64_t{other} * most / length);
    length = most;
  };
  // Three gaps: at both edges and between the windows. A usable width of 1920 leaves (1920 - 36) /
  // 2 = 942 for each.
  const SDL_Point room{(usable.w - 3 * kGap) / 2, usable.h - kRoomForTitleBars};
  if (room.x < 1 || room.y < 1) return;
  limit(size.x, size.y, room.x);
  // The second cut can only shrink the width further, so the first limit still holds.
  limit(size.y, size.x, room.y);
  if (size.x < 1 || size.y < 1) return;

  const int top = usable.y + (usable.h - size.y) / 2;
  SDL_SetWindowSize(left, size.x, size.y);
  SDL_SetWindowSize(right, size.x, size.y);
  SDL_SetWindowPosition(left, usable.x + kGap, top);
  SDL_SetWindowPosition(right, usable.x + usable.w - size.x - kGap, top);
}

bool Open(SecondaryViewSlot& slot, const PlayerView& view, SDL_Window* main_window) {
  const SDL_Point size{view.window_width > 0 ? view.window_width : kDefaultSize.x,
                       view.window_height > 0 ? view.window_height : kDefaultSize.y};
  const SDL_WindowFlags main_flags = SDL_GetWindowFlags(main_window);
  // A hidden main window gets hidden views.
  slot.window = SDL_CreateWindow(TextOr(view.title, "Player view"), size.x, size.y,
                                 SDL_WINDOW_RESIZABLE | (main_flags & SDL_WINDOW_HIDDEN));
  slot.renderer = slot.window ? SDL_CreateRenderer(slot.window, nullptr) : nullptr;
  if (!slot.renderer) return false;
  // A present that waited for the display would hold up the caller once for each view.
  SDL_SetRenderVSync(slot.renderer, SDL_RENDERER_VSYNC_DISABLED);
  // Tile resizes and moves the main window too, which must not happen in fullscreen.
  if (!(main_flags & SDL_WINDOW_FULLSCREEN)) Tile(main_window, slot.window, size);
  return true;
}

bool Upload(SecondaryViewSlot& slot, const PictureView& picture) {
  // A row must hold all its pixels, and the pitch must survive the cast to int below.
  if (!picture || picture.pitch < picture.width * sizeof(uint32_t) || picture.pitch > INT_MAX)
    return false;
  if (!slot.texture || slot.texture->w != picture.width || slot.texture->h != picture.height) {
    if (slot.texture) SDL_DestroyTexture(slot.texture);
    slot.texture = SDL_CreateTexture(slot.renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
    if (!slot.texture) return false;
    SDL_SetTextureScaleMode(slot.texture, SDL_SCALEMODE_NEAREST);
    // The picture's alpha byte has no effect: pixels replace what is there.
    SDL_SetTextureBlendMode(slot.texture, SDL_BLENDMODE_NONE);
  }
  return SDL_UpdateTexture(slot.texture, nullptr, picture.pixels, static_cast<int>(picture.pitch));
}

SDL_FRect ToFloats(const Viewport& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
          static_cast<float>(r.h)};
}

void Draw(const SecondaryViewSlot& slot, const PlayerView& view) {
  const SDL_FRect source = ToFloats(view.source), destination = ToFloats(view.destination);
  SDL_SetRenderDrawColor(slot.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(slot.renderer);
  SDL_RenderTexture(slot.renderer, slot.texture, &source, &destination);
  SDL_RenderPresent(slot.renderer);
}

}  // namespace

bool SnesSecondaryViewsPresent(SDL_Window* main_window, const uint32_t* frame, uint32_t width,
                               uint32_t height, PlayerViewHook hook) {
  if (!hook) return true;
  const KeepGlContext keep;
  for (uint32_t index = 0; index < s_views.size(); ++index) {
    SecondaryViewSlot& slot = s_views[index];
    PlayerView view;
    // Captured by reference below: the first shown() passes 0 x 0 and the second the size read in
    // between. The view keeps the first answer's fields when the hook is asked again.
    SDL_Point output{0, 0};
    const auto shown = [&] {
      if (hook(frame, width, height, index, output.x, output.y, &view)) return true;
      Release(slot);
      return false;
    };
    if (!shown() || slot.closed) continue;
    if (!slot.window && !Open(slot, view, main_window)) return false;
    SDL_GetRenderOutputSize(slot.renderer, &output.x, &output.y);
    // A window without any area is skipped for this frame but stays open.
    if (output.x < 1 || output.y < 1 || !shown()) continue;
    if (!Upload(slot, view.picture)) return false;
    Draw(slot, view);
  }
  return true;
}

bool SnesSecondaryViewsEvent(const SDL_Event& event) {
  if (event.type != SDL_EVENT_WINDOW_CLOSE_REQUESTED) return false;
  for (SecondaryViewSlot& slot : s_views) {
    if (!slot.window || SDL_GetWindowID(slot.window) != event.window.windowID) continue;
    slot.closed = true;
    Release(slot);
    return true;
  }
  return false;
}

void SnesSecondaryViewsDestroy() {
  for (SecondaryViewSlot& slot : s_views) Release(slot);
  s_views = {};
}
