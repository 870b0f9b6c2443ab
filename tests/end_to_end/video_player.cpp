// The real game under a descriptor that asks for the shader rows, and for player views when
// TEST_VIEWS is set: two copies of the frame, the first of which is closed as if by the player.
#include <SDL3/SDL.h>

#include <cstdio>

#include "game/game.h"
#include "util/switches.h"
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

}  // namespace

int main(int argc, char** argv) {
  static GameHost game = kGameHost;
  game.shader_rows = true;
  if (SwitchSet("TEST_VIEWS")) {
    game.player_views = ShowTwoViews;
    game.before_frame = CloseWindows;
  }
  return korvane_desktop_main(&game, argc, argv);
}
