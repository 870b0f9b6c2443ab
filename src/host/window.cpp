/*
 * Opens the game window with the presenter that the settings ask for, and looks after its mode,
 * scale, cursor and size. StartSdl settles the output method and starts SDL, OpenWindow then
 * creates the window and its presenter, and CloseWindow takes both down. When OpenGL fails,
 * LeaveOpenGl decides whether SDL's renderer may take over, and records the change in the
 * configuration, which later calls read. s_window remembers the chosen flags and scale, while
 * g_host holds the live window and renderer.
 */
#include "host/window.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "diagnostics/headless_capture.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/pacing.h"
#include "host/renderer_choice.h"
#include "host/sdl_presenter.h"
#include "machine/console/host_services.h"
#include "platform/shared_library.h"
#include "util/switches.h"
#include "util/text.h"
#include "video/opengl_presenter.h"
#include "video/player_views.h"

namespace {

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 10;
constexpr int kBaseHeight = 240;
constexpr int kResizeBorder = 20;
constexpr double kAssumedRefreshHz = 60;

struct Window {
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  int scale = kDefaultScale;
  DrawableSize last_drawable;
  bool cursor_shown = true;
};
Window s_window;

// The window at scale 1.
SDL_Point BaseSize() {
  // By default the width is stretched by 5/4 and rounded to the nearest pixel: 256 gives (1280 +
  // 2) / 4 = 320. The lower limit of 1 also keeps LargestScale from dividing by zero.
  const int width = g_game->window_base_width ? g_game->window_base_width(g_host.frame_width)
                                              : (g_host.frame_width * 5 + 2) / 4;
  const int height = g_game->window_base_height ? g_game->window_base_height() : kBaseHeight;
  return {std::max(width, 1), std::max(height, 1)};
}

SDL_Point InitialSize() {
  SDL_Point size{g_config.window_width, g_config.window_height};
  if (g_host.headless) {
    HeadlessCapture_OutputSize(&size.x, &size.y);
  } else if (size.x == 0 || size.y == 0) {
    // The configured size counts only when both parts are set. With 1280 by 0, the 1280 is dropped
    // too and the scale decides.
    const SDL_Point base = BaseSize();
    size = {base.x * s_window.scale, base.y * s_window.scale};
  }
  return size;
}

void ChooseWindowMode() {
  const bool hidden = g_host.headless || HostGetenvNumber("WINDOW_HIDDEN", 0) != 0;
  const bool big_picture = std::string_view(TextOr(SwitchText("TESSORA_MODE"), "")) == "bigpicture";
  // These overrides come before the flags are built from the setting. Hiding the window beats any
  // fullscreen setting, while Big Picture only replaces 0 and leaves a chosen mode alone.
  if (hidden) {
    ConfigOverrideForRun([](Config& config) { config.fullscreen = 0; });
  } else if (g_config.fullscreen == 0 && big_picture) {
    ConfigOverrideForRun([](Config& config) { config.fullscreen = 1; });
  }
  s_window.flags = g_host.headless ? 0 : SDL_WINDOW_RESIZABLE;
  if (hidden) s_window.flags |= SDL_WINDOW_HIDDEN;
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) s_window.flags |= SDL_WINDOW_FULLSCREEN;
  // 0 means that no scale was chosen. Larger requests are cut, so 12 becomes 10.
  s_window.scale =
      g_config.window_scale == 0 ? kDefaultScale : std::min(g_config.window_scale, kMaxScale);
}

// Lets a window without a frame be resized by its edges, and dragged with Ctrl.
SDL_HitTestResult SDLCALL HitTestCallback(SDL_Window* window, const SDL_Point* point, void*) {
  constexpr SDL_HitTestResult kZones[3][3] = {
      {SDL_HITTEST_RESIZE_TOPLEFT, SDL_HITTEST_RESIZE_TOP, SDL_HITTEST_RESIZE_TOPRIGHT},
      {SDL_HITTEST_RESIZE_LEFT, SDL_HITTEST_NORMAL, SDL_HITTEST_RESIZE_RIGHT},
      {SDL_HITTEST_RESIZE_BOTTOMLEFT, SDL_HITTEST_RESIZE_BOTTOM, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
  };
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) return SDL_HITTEST_NORMAL;
  if (SDL_GetModState() & SDL_KMOD_CTRL) return SDL_HITTEST_DRAGGABLE;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  // In a window 640 wide, x = 5 falls in zone 0, x = 300 in zone 1 and x = 620 in zone 2. The
  // table is indexed by row first, so y comes before x.
  const auto zone = [](int at, int size) {
    return at < kResizeBorder ? 0 : at < size - kResizeBorder ? 1 : 2;
  };
  return kZones[zone(point->y, height)][zone(point->x, width)];
}

bool CreateMainWindow(SDL_WindowFlags presenter_flags) {
  const SDL_Point size = InitialSize();
  const SDL_WindowFlags flags = s_window.flags | presenter_flags;
  g_host.window = SDL_CreateWindow(g_host.window_title.c_str(), size.x, size.y, flags);
  if (!g_host.window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    return false;
  }
  if (g_game->window_created) g_game->window_created(g_host.window);
  SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", size.x, size.y,
                         static_cast<unsigned>(flags));
  return true;
}

bool StartPresenter(const RendererFuncs& presenter, const char* name) {
  // Stored before init is tried, so that CloseWindow still finds the presenter and can destroy it
  // after a failure.
  g_host.renderer = presenter;
  if (!presenter.init(g_host.window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)",
                           static_cast<int>(g_config.output_method));
    return false;
  }
  host_report_breadcrumb("renderer initialized: %s", name);
  return true;
}

bool OpenSdlWindow() {
  if (!CreateMainWindow(0)) {
    printf("Failed to create window: %s\n", SDL_GetError());
    return false;
  }
  const bool software = g_config.output_method == OutputMethod::kSdlSoftware;
  return StartPresenter(kSdlRendererFuncs, software ? "sdl-software" : "sdl");
}

bool OpenGlWindow() {
  korvane_opengl_set_viewport(g_game->compute_viewport);
  korvane_opengl_set_hd_surface(g_game->hd_surface);
  korvane_opengl_set_hd_observer(g_game->hd_observer);
  korvane_opengl_set_vsync(VSyncInterval());
  RendererFuncs presenter;
  OpenGLRenderer_Create(&presenter);
  if (CreateMainWindow(SDL_WINDOW_OPENGL) && StartPresenter(presenter, "opengl")) return true;
  // The half-open window was created for OpenGL, so it is closed and the GL attributes are reset
  // before OpenSdlWindow creates another.
  CloseWindow();
  SDL_GL_ResetAttributes();
  return false;
}

void UseOutputMethod(OutputMethod method) {
  ConfigOverrideForRun([method](Config& config) { config.output_method = method; });
}

// A capture without OpenGL needs no display at all.
void UseHeadlessSoftware() {
  HeadlessCapture_SelectVideoDriver(false);
  // SDL may have read the environment already, and has a newer variable that would win.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  UseOutputMethod(OutputMethod::kSdlSoftware);
}

// Pictures captured through another presenter would differ, so a headless run that named OpenGL
// gets nothing else. One that left the choice to the host does.
bool MayLeaveOpenGl() { return !g_host.headless || g_config.renderer == "auto"; }

bool LeaveOpenGl() {
  if (!MayLeaveOpenGl()) return false;
  host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
  if (!g_host.headless) {
    UseOutputMethod(OutputMethod::kSdl);
    return true;
  }
  // SDL picks its video driver when the subsystem starts, so video has to be shut down and started
  // again for the dummy driver to take effect.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  UseHeadlessSoftware();
  return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

// The values here stand in for borders that the system does not report. They limit the scale, but
// are not used to place the window.
struct Borders {
  int top = 31, left = 1, bottom = 1, right = 1;
};

std::optional<Borders> WindowBorders() {
  Borders b;
  if (!SDL_GetWindowBordersSize(g_host.window, &b.top, &b.left, &b.bottom, &b.right)) return {};
  return b;
}

// A window may overhang the usable area by a quarter of a step.
int LargestScale(SDL_Point base, const SDL_Rect& usable, const Borders& borders) {
  // For a base of 320x240, a usable area of 1920x1040 and the default borders, the width allows
  // (80 + 1918) / 320 = 6 and the height (60 + 1008) / 240 = 4, so the result is 4. A very small
  // area can give 0, which the caller raises to 1.
  return std::min((base.x / 4 + usable.w - borders.left - borders.right) / base.x,
                  (base.y / 4 + usable.h - borders.top - borders.bottom) / base.y);
}

// The window stays under the pointer, so that the wheel can go on scaling it.
void CentreOnPointer(SDL_Point size, const SDL_Rect& usable, const Borders& borders) {
  float pointer_x = 0, pointer_y = 0;
  SDL_GetGlobalMouseState(&pointer_x, &pointer_y);
  const auto place = [](float centre, int length, int first, int end) {
    // The far edge is limited first and the near edge last, so a window too large for the area
    // keeps its top left corner visible. With the pointer at 1900, a length of 1280 and an area
    // from 1 to 1919, the window starts at 639.
    return std::max(std::min(static_cast<int>(centre) - length / 2, end - length), first);
  };
  SDL_SetWindowPosition(
      g_host.window,
      place(pointer_x, size.x, usable.x + borders.left, usable.x + usable.w - borders.right),
      place(pointer_y, size.y, usable.y + borders.top, usable.y + usable.h - borders.bottom));
}

void ShowCursor(bool shown) {
  if (shown == s_window.cursor_shown) return;
  s_window.cursor_shown = shown;
  shown ? SDL_ShowCursor() : SDL_HideCursor();
}

}  // namespace

bool StartSdl() {
  // This comes first because the output method read below depends on the renderer choice.
  RendererApply(RendererChoice());
  const bool opengl = g_config.output_method == OutputMethod::kOpenGl;
  if (g_host.headless && !opengl) UseHeadlessSoftware();

  if (!g_host.headless) platform::PinGamepadLibrary();
  const SDL_InitFlags devices = g_host.headless ? 0 : SDL_INIT_AUDIO | SDL_INIT_GAMEPAD;
  // A failed start gets a second chance only in a headless OpenGL run, where LeaveOpenGl switches
  // to the dummy driver and starts video again.
  if (SDL_Init(SDL_INIT_VIDEO | devices) || (g_host.headless && opengl && LeaveOpenGl()))
    return true;
  host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
  printf("Failed to init SDL: %s\n", SDL_GetError());
  return false;
}

bool OpenWindow() {
  ChooseWindowMode();
  if (g_config.output_method != OutputMethod::kOpenGl) return OpenSdlWindow();
  return OpenGlWindow() || (LeaveOpenGl() && OpenSdlWindow());
}

// The presenter goes before the window it draws into. Absent parts are skipped and the handles are
// cleared, so this also serves a window that was only partly opened.
void CloseWindow() {
  SnesSecondaryViewsDestroy();
  if (g_host.renderer.destroy) g_host.renderer.destroy();
  g_host.renderer = {};
  ShowCursor(true);
  if (g_host.window) SDL_DestroyWindow(g_host.window);
  g_host.window = nullptr;
}

// True means that a secondary view took the event. Closing the main window only queues a quit and
// returns false.
bool HandleCloseRequest(const SDL_Event& event) {
  if (event.type != SDL_EVENT_WINDOW_CLOSE_REQUESTED || !g_game->player_views) return false;
  if (SnesSecondaryViewsEvent(event)) return true;
  // By itself SDL quits only when the last window closes.
  SDL_Event quit{SDL_EVENT_QUIT};
  // The SDL_HasEvent test keeps a second quit out of the queue when one is already waiting.
  if (SDL_GetWindowFromEvent(&event) == g_host.window && !SDL_HasEvent(SDL_EVENT_QUIT))
    SDL_PushEvent(&quit);
  return false;
}

// Asks the presenter first, then the window, and falls back on the last size in which both sides
// were positive. One zero side is enough to reject an answer.
DrawableSize CurrentDrawableSize() {
  DrawableSize size;
  const auto known = [&size] { return size.width > 0 && size.height > 0; };
  if (g_host.renderer.get_output_size) g_host.renderer.get_output_size(&size.width, &size.height);
  if (!known() && g_host.window) SDL_GetWindowSize(g_host.window, &size.width, &size.height);
  if (known()) s_window.last_drawable = size;
  return s_window.last_drawable;
}

bool WindowIsFullscreen() { return s_window.flags & SDL_WINDOW_FULLSCREEN; }

void SetWindowFullscreen(bool fullscreen) {
  // The flag is flipped only when it differs, so asking twice for the same mode does not undo it.
  if (fullscreen != WindowIsFullscreen()) s_window.flags ^= SDL_WINDOW_FULLSCREEN;
  if (g_host.window) SDL_SetWindowFullscreen(g_host.window, fullscreen);
  RefreshGameCursor();
}

void ToggleWindowBorder() {
  s_window.flags ^= SDL_WINDOW_BORDERLESS;
  SDL_SetWindowBordered(g_host.window, !(s_window.flags & SDL_WINDOW_BORDERLESS));
}

void ChangeWindowScale(int step) {
  constexpr SDL_WindowFlags kSizedByTheSystem =
      SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED;
  if (!g_host.window || SDL_GetWindowFlags(g_host.window) & kSizedByTheSystem) return;

  const SDL_DisplayID display = SDL_GetDisplayForWindow(g_host.window);
  SDL_Rect usable;
  const bool has_bounds = display != 0 && SDL_GetDisplayUsableBounds(display, &usable);
  const std::optional<Borders> borders = WindowBorders();
  const SDL_Point base = BaseSize();
  const int largest =
      has_bounds ? LargestScale(base, usable, borders.value_or(Borders{})) : kMaxScale;
  // The lower limit is applied last, so the scale stays at 1 even when nothing fits. With a
  // largest scale of 4, a step up from 3 gives 4 and further steps change nothing.
  s_window.scale = std::max(std::min(s_window.scale + step, largest), 1);

  const SDL_Point size{base.x * s_window.scale, base.y * s_window.scale};
  SDL_SetWindowSize(g_host.window, size.x, size.y);
  // Following the pointer needs both the usable area and the real borders. Without either, the
  // window is centred on its display.
  if (has_bounds && borders) return CentreOnPointer(size, usable, *borders);
  const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_SetWindowPosition(g_host.window, centred, centred);
}

void RefreshGameCursor() {
  if (!g_host.window) return;
  // The cursor is hidden only while the window has both keyboard and mouse focus and no modal
  // overlay is open.
  ShowCursor(g_host.overlay_modal || SDL_GetKeyboardFocus() != g_host.window ||
             SDL_GetMouseFocus() != g_host.window);
}

double DisplayRefresh() {
  const SDL_DisplayMode* mode =
      g_host.window ? SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_host.window)) : nullptr;
  if (!mode) return kAssumedRefreshHz;
  // The ratio is preferred because it is exact: 60000 / 1001 gives 59.94 and not a rounded 60.
  // Without a usable ratio, the plain rate is returned.
  if (mode->refresh_rate_numerator <= 0 || mode->refresh_rate_denominator <= 0)
    return mode->refresh_rate;
  return static_cast<double>(mode->refresh_rate_numerator) / mode->refresh_rate_denominator;
}

int PresenterSwapInterval() {
  // The configuration gives the right answer even after a fallback, because LeaveOpenGl has
  // changed the output method there.
  const bool opengl = g_config.output_method == OutputMethod::kOpenGl;
  return opengl ? korvane_opengl_swap_interval() : SdlRenderer_SwapInterval();
}
