/*
 * Lists the presenters once, finds the configured one in that list and turns an entry into this
 * run's output method. Callers pass an index between the steps, and 0, which is Auto, is the
 * fallback for an unknown name and for an index out of range. RendererApply has to run before the
 * SDL renderer is created, because SDL reads the driver hint at that moment.
 */
#include "host/renderer_choice.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "host/config/config.h"
#include "machine/console/host_services.h"

namespace {

constexpr size_t kMaxEntries = 12;

constexpr struct {
  std::string_view driver;
  std::string_view label;
} kDriverLabels[] = {
    {"direct3d", "Direct3D 9"},
    {"direct3d11", "Direct3D 11"},
    {"direct3d12", "Direct3D 12"},
    {"vulkan", "Vulkan"},
    {"metal", "Metal"},
    {"gpu", "SDL3_GPU"},
    {"software", "Software"},
};

std::string_view LabelOf(std::string_view driver) {
  for (const auto& row : kDriverLabels)
    if (row.driver == driver) return row.label;
  // An unlisted driver goes by its own name. The view then points into the argument, so
  // ListRenderers copies it.
  return driver;
}

std::vector<RendererEntry> ListRenderers() {
  std::vector<RendererEntry> entries = {{"auto", "Auto"}, {"opengl", "OpenGL"}};
  for (int i = 0; i < SDL_GetNumRenderDrivers() && entries.size() < kMaxEntries; ++i) {
    const std::string driver = SDL_GetRenderDriver(i);
    // The program's own OpenGL presenter stands in for all of SDL's.
    if (driver.empty() || driver.starts_with("opengl")) continue;
    entries.push_back({driver, std::string(LabelOf(driver))});
  }
  return entries;
}

// With a shader set, "auto" gives kOpenGl, while an explicit "vulkan" stays with kSdl.
OutputMethod OutputMethodFor(std::string_view id) {
  if (id == "software") return OutputMethod::kSdlSoftware;
  const bool needs_opengl = g_config.mode7_enabled || !g_config.shader.empty();
  if (id == "opengl" || (id == "auto" && needs_opengl)) return OutputMethod::kOpenGl;
  return OutputMethod::kSdl;
}

}  // namespace

std::span<const RendererEntry> RendererEnumerate() {
  // Built on the first call and not changed afterwards, so spans and indices hold for the whole
  // run.
  static const std::vector<RendererEntry> entries = ListRenderers();
  return entries;
}

size_t RendererChoice() {
  const std::string wanted = ConfigRendererName(g_config);
  const std::span<const RendererEntry> entries = RendererEnumerate();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].id == wanted) return i;
  fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n",
          wanted.c_str());
  return 0;
}

void RendererApply(size_t index) {
  const std::span<const RendererEntry> entries = RendererEnumerate();
  const std::string& id = entries[index < entries.size() ? index : 0].id;
  const OutputMethod method = OutputMethodFor(id);
  ConfigOverrideForRun([&](Config& config) {
    config.renderer = id;
    config.output_method = method;
  });
  if (method == OutputMethod::kSdl && id != "auto") {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id.c_str());
    host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id.c_str());
  }
}
