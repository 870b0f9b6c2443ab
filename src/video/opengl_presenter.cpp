/*
 * Presents pictures in an OpenGL window through a table of functions. Init makes the context and
 * the Presenter; for each picture, BeginDraw hands out a pixel buffer, the host fills it and may
 * name an HD frame, and EndDraw draws, captures and swaps. DrawPicture() takes an HD texture when
 * a game's hook or the HD renderer supplies one and the uploaded buffer otherwise, then sends it
 * through the loaded shader. Settings from the host wait in s_controls, which outlives the
 * context, while s_gl is null whenever no renderer exists.
 */
#include "video/opengl_presenter.h"

#include <SDL3/SDL_video.h>

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/headless_capture.h"
#include "host/config/config.h"
#include "machine/console/host_services.h"
#include "platform/clock.h"
#include "util/text.h"
#include "video/blitter.h"
#include "video/border_blur.h"
#include "video/glsl_shader.h"
#include "video/screenshot_file.h"
#include "video/slang.h"
#include "video/slang_params.h"

namespace {

constexpr uint64_t kHdByteBudget = 128 << 20;
constexpr double kFlashMs = 150;
constexpr double kFlashOpacity = 0.5;
constexpr gl::Rect kAssumedDrawable{0, 0, 256, 224};

// What the host has asked for. It may do so before there is a context.
struct Controls {
  ViewportHook compute_viewport = nullptr;
  HdSurfaceHook hd_surface = nullptr;
  HdObserver hd_observer = nullptr;
  std::optional<int> vsync;
  bool hard_sync = false;
  int horizontal_scale = 1;

  bool want_screenshot = false;
  uint32_t capture_frame = 0;  // 0: none
  // Borrowed: it must stay valid until EndDraw returns. BeginDraw clears it and the overlay, so
  // the host sets both anew for each picture.
  const SnesHdFrame* hd_frame = nullptr;
  HdPlane hd_overlay;
};
Controls s_controls;

// All that lives and dies with the context.
struct Presenter {
  SDL_Window* window;
  SDL_GLContext context;
  Blitter blitter;

  std::vector<uint32_t> screen_pixels;
  PictureView screen;  // the surface last handed out
  gl::Texture screen_texture, blur_texture, overlay_texture;
  std::vector<uint32_t> read_back_pixels;
  std::optional<double> flash_start_ms;

  std::unique_ptr<SnesHdGpu, decltype(&SnesHdGpuDestroy)> hd_gpu{nullptr, SnesHdGpuDestroy};
  // Lives here, not in s_controls, so that a new context gets its own try.
  bool hd_tried = false;

  // Unset at first, so it differs from every setting and the first call loads.
  std::optional<std::string> shader_path;  // the setting last applied
  std::unique_ptr<GlslShader> glsl_shader;
};
// Not an owning pointer, so that a fatal exit makes no OpenGL calls on its way out.
Presenter* s_gl;

double NowMs() { return static_cast<double>(platform::MonotonicNanoseconds()) / 1e6; }

gl::Rect Drawable() {
  gl::Rect drawable;
  SDL_GetWindowSizeInPixels(s_gl->window, &drawable.w, &drawable.h);
  return drawable;
}

void ClearToBlack() {
  gl::ClearColor(0, 0, 0, 1);
  gl::Clear(GL_COLOR_BUFFER_BIT);
}

// SDL's renderers, which draw the player views, take the thread's context when they please.
void MakeCurrent() {
  if (SDL_GL_GetCurrentContext() != s_gl->context) SDL_GL_MakeCurrent(s_gl->window, s_gl->context);
}

// --- Shaders

// Returns whether the setting had changed.
bool LoadShaderFromConfig(double* build_ms) {
  if (s_gl->shader_path == g_config.shader) return false;
  const double start = NowMs();
  // Both kinds are dropped first, so at most one is loaded afterwards.
  s_gl->glsl_shader.reset();
  SnesSlang_Unload();
  // Recorded before loading, so a shader that fails to load is not tried again until the setting
  // changes.
  s_gl->shader_path = g_config.shader;
  if (SnesSlang_IsPresetPath(g_config.shader))
    SnesSlang_Load(g_config.shader);
  else if (!g_config.shader.empty())
    s_gl->glsl_shader = GlslShader::CreateFromFile(g_config.shader);
  *build_ms += NowMs() - start;
  return true;
}

// Returns whether it made one just now. A failure is not tried again.
bool CreateHdRenderer() {
  // hd_tried is set only once mode 7 is enabled, because || stops early; enabling it later still
  // gets the one try.
  if (!g_config.mode7_enabled || std::exchange(s_gl->hd_tried, true)) return false;
  s_gl->hd_gpu.reset(SnesHdGpuCreate());
  return s_gl->hd_gpu != nullptr;
}

bool SnesShaderWarmupEnabled() {
  return ShaderSwitch("KORVANE_SHADER_WARMUP", g_config.shader_warmup);
}

// Drivers finish compiling a program at its first draw, which should not be a frame of the game.
void WarmPrograms(const char* reason, bool base, bool preset, double build_ms) {
  const double hd_start = NowMs();
  const bool new_hd = CreateHdRenderer();
  GlslShader* const shader = preset ? s_gl->glsl_shader.get() : nullptr;
  // A preset that SnesSlang loaded is not among these, so it alone causes no draw.
  if (!base && !shader && !new_hd) return;

  const double draw_start = NowMs();
  gl::Rect area = Drawable();
  if (area.w < 1 || area.h < 1) area = kAssumedDrawable;
  gl::Texture blank;
  blank.Resize(kAssumedDrawable.w, kAssumedDrawable.h);
  if (base) {
    s_gl->blitter.Draw(blank.ref(), area, Blitter::Filter::kNearest);
    s_gl->blitter.Flash(area, 0);
  }
  if (shader) shader->DrawPasses(blank.ref(), area, g_config.linear_filtering);
  const unsigned hd_programs = new_hd ? SnesHdGpuWarm(s_gl->hd_gpu.get()) : 0;
  // Wipes the trial draws from the back buffer; gl::Finish() then makes draw_ms cover the GPU's
  // work too.
  ClearToBlack();
  gl::Finish();
  host_report_breadcrumb(
      "video warm-up (%s): base=%d preset_passes=%d hd_programs=%u build_ms=%.1f hd_build_ms=%.1f "
      "draw_ms=%.1f",
      reason, base ? 2 : 0, shader ? shader->PassCount() : 0, hd_programs, build_ms,
      draw_start - hd_start, NowMs() - draw_start);
}

// --- One picture

gl::Rect PictureArea(const gl::Rect& drawable) {
  // A double-width picture is measured at its single width: 512 with a horizontal scale of 2
  // counts as 256, so its shape on screen stays the same.
  gl::Rect area =
      ComputeViewport(s_gl->screen.width / s_controls.horizontal_scale, s_gl->screen.height,
                      drawable.w, drawable.h, ConfiguredViewportRules(s_controls.compute_viewport));
  // OpenGL counts y from the bottom. With a drawable 1000 high, a top of 30 and a height of 900
  // become 70.
  area.y = drawable.h - area.y - area.h;
  return area;
}

enum class HdSource { kNone, kGame, kRenderer };

HdSource DrawHdPicture(const gl::Rect& area, SnesHdGpuResult* result) {
  const Controls& c = s_controls;
  if (!g_config.mode7_enabled || (!c.hd_frame && !c.hd_surface)) return HdSource::kNone;
  CreateHdRenderer();
  SnesHdGpu* const gpu = s_gl->hd_gpu.get();
  if (!gpu) return HdSource::kNone;

  // Unless something is going to filter the picture, only the samples that show are worth taking.
  const bool visible_samples = !g_config.linear_filtering && !korvane_opengl_shader_loaded();
  const uint32_t scale = g_config.mode7_scale;
  // The game's hook goes first. When it declines, the frame is drawn here with the surface from
  // BeginDraw as its native plane, in place of the frame's own pixels.
  if (c.hd_surface && c.hd_surface(gpu, scale, area.w, area.h, visible_samples, result))
    return HdSource::kGame;
  const bool drawn =
      SnesHdGpuRender(gpu, c.hd_frame, scale, area.w, area.h, visible_samples, kHdByteBudget,
                      {s_gl->screen.pixels, s_gl->screen.pitch}, c.hd_overlay, result);
  return drawn ? HdSource::kRenderer : HdSource::kNone;
}

void TellHdObserver(HdSource source, const SnesHdGpuResult& hd) {
  if (!s_controls.hd_observer) return;
  const uint32_t requested = g_config.mode7_scale;
  // A viewport-sized texture says nothing about the scale, so the requested one is reported.
  // Otherwise 1024 over a 256 wide screen gives 4, which falls below the request when the raster
  // was halved.
  const uint32_t drawn = hd.visible_samples ? requested : hd.width / s_gl->screen.width;
  s_controls.hd_observer(requested, source == HdSource::kNone ? 0 : drawn);
}

GlTextureRef Upload(gl::Texture& texture, const PictureView& picture) {
  // The row length is in pixels: a pitch of 1024 bytes is 256. It goes back to 0, meaning tightly
  // packed, because other uploads such as the blurred border rely on that.
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(picture.pitch / sizeof(uint32_t)));
  texture.Upload(picture.width, picture.height, picture.pixels);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return texture.ref();
}

void DrawBlurredBorders(const gl::Rect& drawable) {
  s_gl->blur_texture.Upload(kBlurColumns, kBlurRows, BlurForBorders(s_gl->screen).data());
  s_gl->blitter.Draw(s_gl->blur_texture.ref(), drawable, Blitter::Filter::kLinear);
}

void DrawThroughShader(GlTextureRef picture, const gl::Rect& area, bool is_hd) {
  using enum Blitter::Filter;
  const bool linear = g_config.linear_filtering;
  // SnesSlang goes first; when it returns false, a GLSL shader or the plain blitter still shows
  // the picture.
  if (SnesSlang_Render(picture.name, picture.width, picture.height, area)) return;
  if (s_gl->glsl_shader) return s_gl->glsl_shader->Render(picture, area, linear);
  s_gl->blitter.Draw(picture, area, linear ? kLinear : is_hd ? kExactNearest : kNearest);
}

void DrawPicture(const gl::Rect& drawable) {
  const PictureView& screen = s_gl->screen;
  const gl::Rect area = PictureArea(drawable);
  SnesHdGpuResult hd;
  const HdSource source = DrawHdPicture(area, &hd);
  TellHdObserver(source, hd);

  gl::ActiveTexture(GL_TEXTURE0);
  const bool is_hd = source != HdSource::kNone;
  const GlTextureRef picture =
      is_hd ? GlTextureRef{hd.texture, static_cast<int>(hd.width), static_cast<int>(hd.height)}
            : Upload(s_gl->screen_texture, screen);
  // Blackens what the picture leaves uncovered; the blurred borders, when wanted, go on top of
  // that and under the picture.
  ClearToBlack();
  if (g_config.blur_borders && (area.w < drawable.w || area.h < drawable.h))
    DrawBlurredBorders(drawable);
  DrawThroughShader(picture, area, is_hd);

  // The renderer lays the overlay on by itself; a game's hook knows nothing of it.
  if (const HdPlane& plane = s_controls.hd_overlay; source == HdSource::kGame && plane.pixels) {
    const PictureView overlay{plane.pixels, plane.pitch, screen.width, screen.height};
    s_gl->blitter.DrawOver(Upload(s_gl->overlay_texture, overlay), area);
  }
}

std::optional<PixelView> ReadBack(const gl::Rect& drawable) {
  if (drawable.w < 1 || drawable.h < 1) return std::nullopt;
  std::vector<uint32_t>& pixels = s_gl->read_back_pixels;
  pixels.resize(static_cast<size_t>(drawable.w) * drawable.h);
  // Drops errors from earlier calls, so that the check below speaks only for this read.
  gl::ClearErrors();
  gl::ReadPixels(0, 0, drawable.w, drawable.h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  if (gl::GetError() != GL_NO_ERROR) return std::nullopt;
  // glReadPixels() puts the bottom row first, so the view starts at the last row and steps back.
  // For 4 by 3 pixels it starts at index 8 with a pitch of -4. It points into read_back_pixels and
  // holds until the next call.
  return PixelView{&pixels[pixels.size() - drawable.w], drawable.w, drawable.h, -drawable.w};
}

void Capture(const gl::Rect& drawable, uint32_t frame) {
  gl::Rect canvas;
  HeadlessCapture_OutputSize(&canvas.w, &canvas.h);
  // A drawable of another size than the canvas is not read. The frame is still presented, with
  // null pixels, as it is when reading fails.
  const std::optional<PixelView> shot = drawable == canvas ? ReadBack(drawable) : std::nullopt;
  if (!shot) return HeadlessCapture_Present(nullptr, 0, 0, 0, {}, frame);
  // PixelView counts its pitch in pixels, this call in bytes: a width of 256 gives -1024.
  HeadlessCapture_Present(shot->pixels, -4 * shot->width, shot->width, shot->height, canvas, frame);
}

void TakeScreenshot(const gl::Rect& drawable) {
  const std::optional<PixelView> shot = ReadBack(drawable);
  if (shot && SaveScreenshot(*shot)) s_gl->flash_start_ms = NowMs();
}

void DrawFlash(const gl::Rect& drawable) {
  // Falls from 1 to 0 over kFlashMs: after 75 ms it is 0.5 and the opacity 0.25. It goes by the
  // clock, so the frame rate does not alter its length.
  const double left = 1 - (NowMs() - *s_gl->flash_start_ms) / kFlashMs;
  if (left <= 0) return s_gl->flash_start_ms.reset();
  s_gl->blitter.Flash(drawable, static_cast<float>(left * kFlashOpacity));
}

// Nobody sees a headless run's other pictures, but presets and a game's hooks count them.
bool UncapturedPictureMatters() {
  return !HeadlessCapture_Enabled() || s_controls.want_screenshot || s_controls.hd_surface ||
         s_controls.hd_observer || korvane_opengl_shader_loaded();
}

// --- The context

void RequestVersion(int major, int minor) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
}

// 4.0 adds only double precision, which high-resolution mode 7 can do without.
SDL_GLContext CreateContext(SDL_Window* window) {
  RequestVersion(4, 0);
  if (const SDL_GLContext context = SDL_GL_CreateContext(window)) return context;
  RequestVersion(3, 3);
  return SDL_GL_CreateContext(window);
}

void ApplySwapInterval() {
  // The host's interval wins over the config. A negative one asks for adaptive sync, which not
  // every driver offers, hence the retry with 1.
  const int interval = s_controls.vsync.value_or(g_config.disable_frame_delay ? 0 : 1);
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) SDL_GL_SetSwapInterval(1);
}

void ReportContext(SDL_Window* window) {
  constexpr char kMissing[] = "<unavailable>";
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  const SDL_DisplayMode* known = SDL_GetCurrentDisplayMode(display);
  const SDL_DisplayMode mode = known ? *known : SDL_DisplayMode{};
  host_report_breadcrumb("video GL display: %s width=%d height=%d refresh_hz=%.3f",
                         TextOr(SDL_GetDisplayName(display), kMissing), mode.w, mode.h,
                         mode.refresh_rate);

  const char *renderer, *vendor, *version;
  int interval = 0;
  // Reads s_gl, so Init must have set it. The interval stays 0 when the query fails; swap_query
  // tells the two apart.
  const bool has_interval = korvane_opengl_video_info(&renderer, &vendor, &version, &interval);
  host_report_breadcrumb("video GL vendor: %s", TextOr(vendor, kMissing));
  host_report_breadcrumb("video GL renderer: %s", TextOr(renderer, kMissing));
  host_report_breadcrumb("video GL version: %s", TextOr(version, kMissing));

  const unsigned long long flags = SDL_GetWindowFlags(window);
  host_report_breadcrumb(
      "video GL window: swap_interval=%d swap_query=%s window_flags=0x%llx visible=%u "
      "minimized=%u focused=%u",
      interval, has_interval ? "ok" : "failed", flags, !(flags & SDL_WINDOW_HIDDEN),
      !!(flags & SDL_WINDOW_MINIMIZED), !!(flags & SDL_WINDOW_INPUT_FOCUS));
}

// --- The table

void OpenGLRenderer_Destroy() {
  if (!s_gl) return;
  const SDL_GLContext context = s_gl->context;
  // GL objects belong to the context, so it must be current and alive while the Presenter goes,
  // and is destroyed last.
  MakeCurrent();
  SnesSlang_Unload();
  delete std::exchange(s_gl, nullptr);
  SDL_GL_DestroyContext(context);
}

bool OpenGLRenderer_Init(SDL_Window* window) {
  const SDL_GLContext context = CreateContext(window);
  SDL_GL_ResetAttributes();  // SDL's own renderers would inherit them.
  if (!context) return false;
  ApplySwapInterval();
  // Until s_gl exists a failure has only the context to destroy; a later one goes through
  // OpenGLRenderer_Destroy().
  if (!gl::Load()) {
    SDL_GL_DestroyContext(context);
    return false;
  }
  s_gl = new Presenter{window, context};
  ReportContext(window);

  const double start = NowMs();
  if (!s_gl->blitter.Build()) {
    OpenGLRenderer_Destroy();
    return false;
  }
  double build_ms = NowMs() - start;
  LoadShaderFromConfig(&build_ms);
  if (SnesShaderWarmupEnabled()) WarmPrograms("start-up", true, true, build_ms);
  return true;
}

void OpenGLRenderer_GetOutputSize(int* width, int* height) {
  const gl::Rect drawable = Drawable();
  *width = drawable.w;
  *height = drawable.h;
}

void OpenGLRenderer_BeginDraw(int width, int height, uint32_t** pixels, int* pitch) {
  korvane_opengl_set_hd(nullptr, nullptr, 0);
  // May move the buffer, so pointers from an earlier BeginDraw are void. Old pixels are not
  // cleared.
  s_gl->screen_pixels.resize(static_cast<size_t>(width) * height);
  s_gl->screen = {s_gl->screen_pixels.data(), width * sizeof(uint32_t), width, height};
  *pixels = s_gl->screen_pixels.data();
  *pitch = static_cast<int>(s_gl->screen.pitch);
}

void OpenGLRenderer_EndDraw() {
  // Taken even when nothing is drawn, so that a request never carries over to a later picture.
  const uint32_t frame = std::exchange(s_controls.capture_frame, 0);
  const bool captured = frame != 0 && HeadlessCapture_FrameWanted(frame);
  if (!s_gl->screen || (!captured && !UncapturedPictureMatters())) return;

  MakeCurrent();
  const gl::Rect drawable = Drawable();
  DrawPicture(drawable);
  // Both reads need the back buffer, whose contents are undefined after the swap, and both come
  // before the flash so that it is not in the image.
  if (captured) Capture(drawable, frame);
  if (std::exchange(s_controls.want_screenshot, false)) TakeScreenshot(drawable);
  if (s_gl->flash_start_ms) DrawFlash(drawable);
  SDL_GL_SwapWindow(s_gl->window);
  // Waits for the GPU, so frames do not queue up behind the display.
  if (s_controls.hard_sync) gl::Finish();
}

void OpenGLRenderer_Reconfigure() {
  if (!s_gl) return;
  MakeCurrent();
  ApplySwapInterval();
  double build_ms = 0;
  const bool reloaded = LoadShaderFromConfig(&build_ms);
  // Only a newly loaded shader is warmed. The HD renderer is also made here if mode 7 has just
  // been enabled.
  if (SnesShaderWarmupEnabled()) WarmPrograms("settings change", false, reloaded, build_ms);
}

}  // namespace

const RendererFuncs kOpenGLRendererFuncs = {
    OpenGLRenderer_Init,      OpenGLRenderer_Destroy, OpenGLRenderer_GetOutputSize,
    OpenGLRenderer_BeginDraw, OpenGLRenderer_EndDraw, OpenGLRenderer_Reconfigure,
};

void OpenGLRenderer_Create(RendererFuncs* funcs) {
  // Attributes affect what SDL creates next; CreateContext() sets its own again.
  RequestVersion(3, 3);
  *funcs = kOpenGLRendererFuncs;
}

void korvane_opengl_set_hd_surface(HdSurfaceHook hook) { s_controls.hd_surface = hook; }
void korvane_opengl_set_hd_observer(HdObserver hook) { s_controls.hd_observer = hook; }
void korvane_opengl_set_viewport(ViewportHook hook) { s_controls.compute_viewport = hook; }
// Takes effect at the next Init or Reconfigure, which call ApplySwapInterval().
void korvane_opengl_set_vsync(int interval) { s_controls.vsync = interval; }
void korvane_opengl_set_hard_sync(bool on) { s_controls.hard_sync = on; }
void korvane_opengl_capture_frame(uint32_t frame) { s_controls.capture_frame = frame; }
void OpenGLRenderer_RequestScreenshot() { s_controls.want_screenshot = true; }

int korvane_opengl_set_horizontal_scale(int scale) {
  // Anything but 2 becomes 1, so PictureArea() never divides by zero. Returns the value kept.
  return s_controls.horizontal_scale = scale == 2 ? 2 : 1;
}

void korvane_opengl_set_hd(const SnesHdFrame* frame, const uint32_t* overlay,
                           size_t overlay_pitch) {
  s_controls.hd_frame = frame;
  s_controls.hd_overlay = {overlay, overlay_pitch};
}

int korvane_opengl_swap_interval() {
  if (!s_gl) return kUnknownSwapInterval;
  MakeCurrent();
  int interval = 0;
  return SDL_GL_GetSwapInterval(&interval) ? interval : kUnknownSwapInterval;
}

bool korvane_opengl_shader_loaded() { return SnesSlang_Active() || (s_gl && s_gl->glsl_shader); }

// The context must be current. Without a renderer the texts are null and *interval is left alone.
bool korvane_opengl_video_info(const char** renderer, const char** vendor, const char** version,
                               int* interval) {
  *renderer = s_gl ? gl::Text(GL_RENDERER) : nullptr;
  *vendor = s_gl ? gl::Text(GL_VENDOR) : nullptr;
  *version = s_gl ? gl::Text(GL_VERSION) : nullptr;
  return s_gl && SDL_GL_GetSwapInterval(interval);
}

// Null until CreateHdRenderer() has succeeded.
const SnesHdGpu* korvane_opengl_hd_gpu() { return s_gl ? s_gl->hd_gpu.get() : nullptr; }

bool korvane_opengl_hd_stats(SnesHdGpuStats* stats) {
  return s_gl && SnesHdGpuReadStats(s_gl->hd_gpu.get(), false, stats);
}
