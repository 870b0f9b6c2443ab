#include "host/content_preparation.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>

#include "host/sdl_handles.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 112;
constexpr uint32_t kRepaintMs = 16;

struct Job {
  const char* image_path;
  void (*work)(const char*);
  std::atomic<bool> done = false;
};

int SDLCALL PrepareThread(void* context) {
  Job& job = *static_cast<Job*>(context);
  job.work(job.image_path);
  job.done = true;
  return 0;
}

struct ProgressWindow {
  SdlWindow window;
  SdlRenderer renderer;  // null when the window could not be had
  bool closed = false;
};

ProgressWindow OpenProgressWindow(const char* title) {
  ProgressWindow progress;
  const std::string caption = Format("%s - work finishes before exit if closed", title);
  const SDL_WindowFlags flags = SwitchSet("KORVANE_WINDOW_HIDDEN") ? SDL_WINDOW_HIDDEN : 0;
  progress.window.reset(SDL_CreateWindow(caption.c_str(), kWindowWidth, kWindowHeight, flags));
  if (progress.window) progress.renderer.reset(SDL_CreateRenderer(progress.window.get(), nullptr));
  if (progress.renderer) {
    fprintf(stderr, "[content] showing preparation window: %s\n", title);
  } else {
    fprintf(stderr, "[content] preparation window unavailable (%s); continuing without it\n",
            SDL_GetError());
    progress.window.reset();
  }
  return progress;
}

void Service(ProgressWindow& progress, const char* title) {
  for (SDL_Event event; SDL_PollEvent(&event);) {
    if (event.type != SDL_EVENT_QUIT && event.type != SDL_EVENT_WINDOW_CLOSE_REQUESTED) continue;
    SDL_HideWindow(progress.window.get());
    progress.closed = true;
  }
  if (progress.closed) return;
  SDL_Renderer* renderer = progress.renderer.get();
  SDL_SetRenderDrawColor(renderer, 22, 22, 30, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  SDL_SetRenderDrawColor(renderer, 235, 235, 245, SDL_ALPHA_OPAQUE);
  SDL_RenderDebugText(renderer, 24, 48, title);
  SDL_RenderDebugText(renderer, 24, 80, "Closing hides this window; work finishes before exit.");
  SDL_RenderPresent(renderer);
}

}  // namespace

bool SnesHostPrepareContent(const char* title, const std::string& image_path,
                            void (*work)(const char* image_path), bool quiet) {
  if (!work) return true;
  title = TextOr(title, "Preparing content");
  Job job{image_path.c_str(), work};
  SDL_Thread* thread = SDL_CreateThread(PrepareThread, "content-preparation", &job);
  if (!thread) {
    fprintf(stderr, "[content] preparation window unavailable (%s); preparing without it\n",
            SDL_GetError());
    fprintf(stderr, "[content] %s\n", title);
    work(image_path.c_str());
    return true;
  }

  ProgressWindow progress = quiet ? ProgressWindow{} : OpenProgressWindow(title);
  for (bool done = !progress.renderer; !done; SDL_Delay(kRepaintMs)) {
    done = job.done;  // Read first, so that a close during the work's last moments still counts.
    Service(progress, title);
  }
  SDL_WaitThread(thread, nullptr);
  if (!progress.renderer) fputs("[content] preparation completed without a window\n", stderr);
  return !progress.closed;
}
