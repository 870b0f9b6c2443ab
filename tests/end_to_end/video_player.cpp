// The real game under a descriptor that asks for the shader rows, and for player views when
// TEST_VIEWS is set: two copies of the frame, the first of which is closed as if by the player.
// With TEST_HD_SURFACE it draws high-resolution mode 7 for itself.
#include <SDL3/SDL.h>

#include <cstdio>

#include "game/game.h"
#include "host/field.h"
#include "ppu/hd_frame.h"
#include "util/switches.h"
#include "video/hd_gpu.h"
#include "video/player_views.h"

namespace {

constexpr const char* kTitles[] = {"first", "second"};

void RequestClose(const char* title) {
  SDL_Window** windows = SDL_GetWindows(nullptr);
  for (SDL_Window** window = windows; *window; ++window) {
    SDL_Event close{.window = {SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0, 0, SDL_GetWindowID(*window)}};
    if (SDL_strcmp(SDL_GetWindowTitle(*window), title) == 0) SDL_PushEvent(&close);
  }
  SDL_free(windows);
}

bool ShowTwoViews(const uint32_t* frame, uint32_t width, uint32_t height, uint32_t index,
                  int output_width, int output_height, PlayerView* view) {
  if (index >= std::size(kTitles)) return false;
  const int w = width, h = height;
  *view = {.title = kTitles[index],
           .picture = {frame, width * sizeof *frame, w, h},
           .source = {0, 0, w, h},
           .destination = {0, 0, output_width, output_height}};
  if (output_width > 0)
    printf("view %s drawn at %dx%d\n", view->title, output_width, output_height);
  return true;
}

void CloseWindows(uint32_t frame) {
  if (frame == 3) RequestClose("first");
  if (frame == SwitchNumber("TEST_VIEWS", 0)) RequestClose(kGameHost.window_title);
}

// By way of what no capture gives: integer transforms, and the map as an extended tilemap.
bool DrawHdSurface(SnesHdGpu* gpu, uint32_t scale, int width, int height, bool visible_samples,
                   SnesHdGpuResult* result) {
  auto* frame = const_cast<SnesHdFrame*>(CapturedHdFrame());
  if (!frame) return false;
  const auto& vram = frame->pictures[0]->vram;
  frame->objects[0].reset(new SnesHdObject{0, 128, 128, {vram.begin(), vram.begin() + 128 * 128}});
  frame->object_count = 1;
  for (SnesHdLine& line : std::span(frame->line_records.get(), frame->lines)) {
    if (line.kind == SnesHdLineKind::kMode7) line.kind = SnesHdLineKind::kFixed;
    line.object_index = 1;
  }
  return SnesHdGpuRender(gpu, frame, scale, width, height, visible_samples, 1 << 30, {}, {},
                         result);
}

}  // namespace

int main(int argc, char** argv) {
  static GameHost game = kGameHost;
  game.shader_rows = true;
  if (SwitchSet("TEST_HD_SURFACE")) game.hd_surface = DrawHdSurface;
  if (SwitchSet("TEST_VIEWS")) {
    game.player_views = ShowTwoViews;
    game.before_frame = CloseWindows;
  }
  return korvane_desktop_main(&game, argc, argv);
}
