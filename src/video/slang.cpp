/*
 * Runs one shader preset at a time over the pictures, through the function table from
 * libra::Get(), and offers its parameters to the settings menu. SnesSlang_Load reads the preset,
 * lists its parameters, compiles the chain and fills s_preset, which the rendering and menu
 * functions share. New values are only marked in unsent and reach the chain with the next frame.
 * Each frame passes from the source through a flipped copy and the chain into an output texture,
 * then to the framebuffer of the caller. A frame that fails unloads the preset.
 */
#include "video/slang.h"

#include <SDL3/SDL_video.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <span>

#include "host/overlay/osd.h"
#include "host/overlay/settings_menu.h"
#include "platform/atomic_file.h"
#include "util/switches.h"
#include "util/text.h"
#include "video/gl.h"
#include "video/glsl_preset.h"
#include "video/slang_library.h"

namespace {

constexpr int kMaxParams = 384;
constexpr size_t kMaxDescription = 95;
constexpr int kToastMs = 5000;
constexpr GLuint kSamplerUnits = 16;

struct RunningPreset {
  std::string key;  // the path as it was asked for
  libra::Chain chain;
  std::vector<SnesSlangParam> params;
  std::bitset<kMaxParams> unsent;  // values that the chain has yet to be told
  int selected = 0;
  // Zero on the first frame, which tells the chain to clear its history.
  size_t frame_count = 0;

  gl::Texture input, output;
  gl::TextureCopier copier;
  gl::Framebuffer output_reader;
};
// Not an owning pointer, so that a fatal exit makes no OpenGL calls on its way out.
RunningPreset* s_preset;

// The library also leaves sampler objects bound, which would override our textures' own filters.
struct LibraryCallGuard : gl::StateGuard {
  ~LibraryCallGuard() {
    for (GLuint unit = 0; unit < kSamplerUnits; ++unit) gl::BindSampler(unit, 0);
  }
};

void Discard(libra::Error error) {
  if (error) libra::Get().error_free(&error);
}

// Takes the error over and frees it, so callers must not use it afterwards. A null error still
// prints what was being done, for calls that fail without giving one.
void ReportError(const std::string& doing, libra::Error error) {
  char* text = nullptr;
  if (error && libra::Get().error_write(error, &text) == 0 && text) {
    fprintf(stderr, "slang: %s: %s\n", doing.c_str(), text);
    libra::Get().error_free_string(&text);
  } else {
    fprintf(stderr, "slang: %s\n", doing.c_str());
  }
  Discard(error);
}

// The result is false in every case, so that a caller can show the message and return in one
// statement.
bool Fail(SlangStatus status) {
  snes_osd_push(SnesSlang_StatusText(status), kToastMs);
  return false;
}

// The lower of the two versions, so that neither side is handed a layout newer than it knows.
uint64_t ApiVersion() { return std::min(libra::Get().instance_api_version(), libra::kApiVersion); }

// --- Parameters

const char* OverridesPath() {
  return TextOr(SwitchText("KORVANE_SLANG_PARAMS_FILE"), "slang_params.txt");
}

// The file is read on the first call only; one that cannot be read counts as empty.
SnesSlangOverrides& Overrides() {
  static SnesSlangOverrides overrides = [] {
    SnesSlangOverrides saved;
    saved.Parse(ReadWholeFile(OverridesPath()).value_or(""));
    return saved;
  }();
  return overrides;
}

// The parameter must be an element of s_preset->params, since its distance from the start is the
// bit to set. A value that is not a number ends up as the minimum, because std::max keeps its
// first argument when the comparison fails.
void SetValue(SnesSlangParam& param, float value) {
  param.value = std::min(param.max, std::max(param.min, value));
  s_preset->unsent.set(&param - s_preset->params.data());
}

std::vector<SnesSlangParam> ListParams(libra::Preset preset) {
  libra::ParameterList list{};
  if (const libra::Error error = libra::Get().preset_get_runtime_params(&preset, &list)) {
    ReportError("reading the preset's parameters", error);
    return {};
  }
  std::vector<SnesSlangParam> params;
  for (const libra::Parameter& p : std::span(list.entries, list.count)) {
    // The cap keeps each index within the unsent bitset.
    if (!p.name || params.size() == kMaxParams) continue;
    params.push_back({p.name, std::string(CutUtf8(TextOr(p.description, ""), kMaxDescription)),
                      p.initial, p.minimum, p.maximum, p.step, p.initial});
  }
  if (list.count > kMaxParams) {
    fprintf(stderr, "slang: preset has %llu parameters; the menu shows the first %d\n",
            static_cast<unsigned long long>(list.count), kMaxParams);
  }
  // The entries belong to the library, so they are freed only once the loop has finished with
  // them.
  Discard(libra::Get().preset_free_runtime_params(list));
  return params;
}

// The chain's own values, then the player's saved ones, then the switch's.
void ChooseStartingValues() {
  for (SnesSlangParam& param : s_preset->params) {
    float value = param.value;
    const libra::Error error =
        libra::Get().gl_filter_chain_get_param(&s_preset->chain, param.name.c_str(), &value);
    // Not marked as unsent, since the chain already has this value. It also becomes the preset
    // value that the menu compares against.
    if (!error) param.preset_value = param.value = value;
    Discard(error);
    if (const std::optional<float> saved = Overrides().Get(s_preset->key, param.name))
      SetValue(param, *saved);
  }
  const char* const list = TextOr(SwitchText("KORVANE_SLANG_PARAMS"), "");
  // Applied last, so the switch wins over a saved value; nothing here writes it to the overrides
  // file.
  for (const auto& [name, value] : SnesSlang_ParseParamList(list)) {
    const auto param = std::ranges::find(s_preset->params, name, &SnesSlangParam::name);
    if (param != s_preset->params.end())
      SetValue(*param, value);
    else
      fprintf(stderr, "slang: KORVANE_SLANG_PARAMS: preset has no parameter '%s'\n", name.c_str());
  }
}

void SendChangedValues() {
  if (s_preset->unsent.none()) return;
  for (size_t i = 0; const SnesSlangParam& param : s_preset->params) {
    if (!s_preset->unsent[i++]) continue;
    if (const libra::Error error = libra::Get().gl_filter_chain_set_param(
            &s_preset->chain, param.name.c_str(), param.value))
      ReportError(param.name, error);
  }
  // Cleared even for values that the chain refused, so a bad one is reported once and not with
  // every frame.
  s_preset->unsent.reset();
}

// --- The chain

const void* GlLoader(const char* name) {
  return reinterpret_cast<const void*>(SDL_GL_GetProcAddress(name));
}

// Uses the preset up.
libra::Chain CreateChain(libra::Preset preset, const std::string& path) {
  const LibraryCallGuard guard;
  const libra::ChainOptions options{
      .api_version = ApiVersion(), .glsl_version = 330, .disable_cache = true};
  libra::Chain chain = nullptr;
  const libra::Error error =
      libra::Get().gl_filter_chain_create(&preset, GlLoader, &options, &chain);
  // The handle is still set if the create call did not take the preset, and then it has to be
  // freed here.
  if (preset) Discard(libra::Get().preset_free(&preset));
  if (!error && chain) return chain;
  ReportError("compiling " + path, error);
  return nullptr;
}

libra::Image ImageOf(const gl::Texture& texture) {
  const GlTextureRef ref = texture.ref();
  return {ref.name, GL_RGBA8, static_cast<uint32_t>(ref.width), static_cast<uint32_t>(ref.height)};
}

libra::Error DrawFrame(RunningPreset& preset, GlTextureRef source, const gl::Rect& area) {
  const LibraryCallGuard guard;
  gl::DisableFragmentOperations();
  // As large as the target area, so the blit at the end copies pixel for pixel without scaling.
  preset.output.Resize(area.w, area.h);
  preset.copier.Copy(source, preset.input, /*upside_down=*/true);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Sent before the chain runs, so a change made in the menu shows in this very frame.
  SendChangedValues();

  const libra::FrameOptions options{.api_version = ApiVersion(),
                                    .clear_history = preset.frame_count == 0,
                                    .direction = 1,
                                    .subframes = 1,
                                    .subframe = 1,
                                    .frames_per_second = 60,
                                    .brightness = 200};
  if (const libra::Error error = libra::Get().gl_filter_chain_frame(
          &preset.chain, preset.frame_count++, ImageOf(preset.input), ImageOf(preset.output),
          nullptr, nullptr, &options))
    return error;

  // Set again because the chain may have changed this state, which would then affect the blit.
  gl::DisableFragmentOperations();
  gl::Attach(GL_READ_FRAMEBUFFER, preset.output_reader, preset.output.ref().name);
  // The guard was made before the bindings changed, so it still knows where the caller was
  // drawing.
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, guard.draw_framebuffer());
  gl::BlitFramebuffer(0, 0, area.w, area.h, area.x, area.y, area.x + area.w, area.y + area.h,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return nullptr;
}

// --- The settings rows

SnesSlangParam* Selected() {
  // Null without a preset or when the preset has no parameters; the row functions below lean on
  // this one check. The index stays valid because it starts at 0 and ParamSelSet clamps it.
  return s_preset && !s_preset->params.empty() ? &s_preset->params[s_preset->selected] : nullptr;
}

bool RowsDimmed() { return !Selected(); }

int ParamSelGet() { return s_preset ? s_preset->selected : 0; }

void ParamSelSet(int index) {
  // The row's range is fixed at kMaxParams, whatever the preset has: with 12 parameters, index 383
  // selects number 11.
  if (Selected()) s_preset->selected = std::clamp<int>(index, 0, s_preset->params.size() - 1);
}

std::string ParamSelText(int) {
  const SnesSlangParam* param = Selected();
  if (!param) return s_preset ? "NONE" : "NO SLANG PRESET";
  return ToUpper(Format("%d/%d %s", s_preset->selected + 1,
                        static_cast<int>(s_preset->params.size()),
                        TextOr(param->description.c_str(), param->name.c_str())));
}

int ParamValueGet() {
  const SnesSlangParam* param = Selected();
  return param ? SnesSlangParam_ToIndex(*param, param->value) : 0;
}

void ParamValueSet(int index) {
  SnesSlangParam* param = Selected();
  if (!param) return;
  const float value = SnesSlangParam_FromIndex(*param, index);
  // An unchanged value ends here, which spares a write of the file.
  if (value == param->value) return;
  // Comes before saving, so that the clamped value is the one stored.
  SetValue(*param, value);
  if (!Overrides().Set(s_preset->key, param->name, param->value, param->preset_value))
    fprintf(stderr, "slang: %s is full; %s not saved\n", OverridesPath(), param->name.c_str());
  if (!recomp_atomic_file_store(OverridesPath(), AsBytes(Overrides().Write())))
    fprintf(stderr, "slang: cannot write %s; %s not saved\n", OverridesPath(), param->name.c_str());
}

std::string ParamValueText(int) {
  const SnesSlangParam* param = Selected();
  if (!param) return "-";
  const std::string text = SnesSlangParam_FormatValue(param->value);
  if (param->value == param->preset_value) return text;
  return text + " (PRESET " + SnesSlangParam_FormatValue(param->preset_value) + ")";
}

}  // namespace

bool SnesSlang_Load(const std::string& key) {
  // Done before any check, so a failed load leaves no preset running, and an empty key is a plain
  // unload without a message.
  SnesSlang_Unload();
  if (key.empty()) return false;
  if (libra::Get().status != SlangStatus::kOk) return Fail(libra::Get().status);

  const std::string path = LocateShaderFile(key);
  libra::Preset preset = nullptr;
  if (const libra::Error error = libra::Get().preset_create(path.c_str(), &preset);
      error || !preset) {
    ReportError("reading " + path, error);
    return Fail(SlangStatus::kPresetUnreadable);
  }
  // Has to come before CreateChain, which uses the preset up.
  std::vector<SnesSlangParam> params = ListParams(preset);
  const libra::Chain chain = CreateChain(preset, path);
  if (!chain) return Fail(SlangStatus::kCompileFailed);

  fprintf(stderr, "slang: %s ready, %d parameters\n", path.c_str(),
          static_cast<int>(params.size()));
  // Set before the starting values are chosen, because ChooseStartingValues and SetValue work on
  // s_preset.
  s_preset = new RunningPreset{key, chain, std::move(params)};
  ChooseStartingValues();
  return true;
}

void SnesSlang_Unload() {
  if (!s_preset) return;
  // A failure here is only reported; the rest of the state is deleted all the same.
  if (const libra::Error error = libra::Get().gl_filter_chain_free(&s_preset->chain))
    ReportError("freeing the filter chain", error);
  delete std::exchange(s_preset, nullptr);
}

bool SnesSlang_Active() { return s_preset != nullptr; }

bool SnesSlang_Render(uint32_t texture, int width, int height, const Viewport& area) {
  // False means that nothing was drawn and the caller still has a picture to show.
  if (!s_preset || texture == 0 || std::min({width, height, area.w, area.h}) < 1) return false;
  const libra::Error error = DrawFrame(*s_preset, {texture, width, height}, area);
  if (!error) return true;
  ReportError("drawing a frame; slang preset dropped", error);
  // Later calls then return at the first check, so the failure is shown once. The error was
  // already freed by ReportError.
  SnesSlang_Unload();
  return Fail(SlangStatus::kDrawFailed);
}

void SnesSlang_RegisterSettings() {
  // Registered once for whichever preset runs later, so the ranges are the fixed upper limits and
  // the rows dim while there is nothing to select.
  snes_settings_menu_add({
      .kind = SettingKind::kNumber,
      .label = "SLANG PARAMETER",
      .get = ParamSelGet,
      .set = ParamSelSet,
      .text = ParamSelText,
      .max = kMaxParams - 1,
      .help = "PICKS ONE SETTING OF THE RUNNING SLANG PRESET; THE ROW BELOW CHANGES IT.",
      .dimmed = RowsDimmed,
      .indent = 1,
  });
  snes_settings_menu_add({
      .kind = SettingKind::kNumber,
      .label = "SLANG VALUE",
      .get = ParamValueGet,
      .set = ParamValueSet,
      .text = ParamValueText,
      .max = kSlangMaxSteps,
      .help = "SHOWS AT ONCE. KEPT PER PRESET IN SLANG_PARAMS.TXT.",
      .dimmed = RowsDimmed,
      .indent = 1,
  });
}
