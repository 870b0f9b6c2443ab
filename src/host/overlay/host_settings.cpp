/*
 * Fills the settings menu with the host's rows and carries out what the player picks in them. The
 * rows store no values: their get and set functions work directly on g_config, the window or the
 * game's widescreen mod, and a change to g_config also marks it dirty. Reset and quit are only
 * noted in s_action, to be collected with TakeSettingsAction(). Registration comes in two parts,
 * display and audio first and achievements and system last, which lets a caller add rows of its
 * own in between.
 */
#include "host/overlay/host_settings.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "achievements/achievements.h"
#include "host/audio_device.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/overlay/osd.h"
#include "host/overlay/settings_menu.h"
#include "host/pacing.h"
#include "host/window.h"
#include "platform/files.h"
#include "util/text.h"
#include "video/glsl_preset.h"
#include "video/slang.h"

namespace {

using enum SettingKind;

SettingsAction s_action = SettingsAction::kNone;

void AddHeader(const char* label) { snes_settings_menu_add({.kind = kHeader, .label = label}); }

// A row that is a member of the configuration. `changed` runs after each change.
template <typename T>
void AddConfigRow(T& member, SnesSettingsItem row, void (*changed)() = nullptr) {
  // Both functions keep a reference to the member, so it has to outlive the row; the callers pass
  // fields of the global g_config. An enum travels as its number, which for a choice row is the
  // index into `choices`, so the two orders must match.
  row.get = [&member] { return static_cast<int>(member); };
  row.set = [&member, changed](int value) {
    member = static_cast<T>(value);
    g_config_dirty = true;
    if (changed) changed();
  };
  snes_settings_menu_add(std::move(row));
}

// ---- Widescreen, which the game's own mod keeps and saves

WidescreenModSettings ModSettings(const GameMod* mod) {
  WidescreenModSettings settings;
  if (mod->get) mod->get(mod->ctx, &settings);
  return settings;
}

void ChangeMod(const GameMod* mod, int32_t WidescreenModSettings::*member, int value) {
  // Starting from the mod's current settings leaves its other fields as they are when one changes.
  // The save is tried only after apply() succeeds, and the message below is printed only when that
  // save fails.
  WidescreenModSettings settings = ModSettings(mod);
  settings.*member = value;
  if (!mod->apply || !mod->apply(mod->ctx, &settings) || !mod->save || mod->save(mod->ctx)) return;
  std::fprintf(stderr, "[settings] %s\n",
               mod->error ? mod->error(mod->ctx) : "widescreen not saved");
}

void AddWidescreenRows(const GameMod* mod) {
  snes_settings_menu_add({
      .kind = kToggle,
      .label = "WIDESCREEN",
      .get = [mod] { return ModSettings(mod).enabled != 0; },
      .set = [mod](int on) { ChangeMod(mod, &WidescreenModSettings::enabled, on); },
      .help = "SHOWS MORE OF THE GAME AT THE SIDES OF THE PICTURE.",
  });
  const auto shape = [mod] {
    const int aspect = ModSettings(mod).aspect;
    // A value outside the four choices is shown as FIT WINDOW, so the index stays within the list.
    // The 4 must follow the length of `choices` below.
    return aspect >= 0 && aspect < 4 ? aspect : 0;
  };
  snes_settings_menu_add({
      .kind = kChoice,
      .label = "WIDESCREEN SHAPE",
      .get = shape,
      .set = [mod](int aspect) { ChangeMod(mod, &WidescreenModSettings::aspect, aspect); },
      .choices = {"FIT WINDOW", "16:9", "21:9", "32:9"},
      .help = "HOW WIDE THE PICTURE GETS. FIT WINDOW FILLS THE WINDOW YOU HAVE.",
      .dimmed = [mod] { return !ModSettings(mod).enabled; },
      .indent = 1,
  });
}

// ---- Shaders

constexpr char kShaderFolder[] = "assets/shaders";
// "NONE" counts towards the 32, which leaves room for 31 presets.
constexpr size_t kMaxShaderChoices = 32, kMaxShaderFileName = 60, kMaxShaderLabel = 39;

struct ShaderPreset {
  std::string label, path;
};

// "NONE", then the presets by label.
std::vector<ShaderPreset> ListShaderPresets() {
  std::vector<ShaderPreset> presets = {{"NONE", ""}};
  // With a data folder, the shipped presets are not in the working directory.
  std::set<std::string> files;
  // Collecting into a set means that a file present under both roots is listed once.
  for (const std::string& root : {platform::ExecutableFolder(), std::string(".")})
    for (std::string& file : platform::ListFolder(root + "/" + kShaderFolder))
      files.insert(std::move(file));
  // The .glslp files are taken first, so when the list fills up it is the .slangp files that are
  // left out.
  for (const std::string_view extension : {".glslp", ".slangp"}) {
    for (const std::string& file : files) {
      // The path stays relative to the root. LocateShaderFile() resolves it just for the check
      // below, and the relative form is what ChooseShader() stores in the configuration.
      const std::string path = Format("%s/%s", kShaderFolder, file.c_str());
      if (presets.size() == kMaxShaderChoices || file.size() > kMaxShaderFileName ||
          !StringEndsWithNoCase(file, extension) || !platform::IsFile(LocateShaderFile(path)))
        continue;
      // Drops the extension and cuts the rest to 39 characters, so "crt_geom.glslp" ends up as
      // "CRT GEOM". The subtraction cannot wrap, because the file is known to end with the
      // extension.
      std::string label =
          ToUpper(file.substr(0, std::min(file.size() - extension.size(), kMaxShaderLabel)));
      std::ranges::replace(label, '_', ' ');
      presets.push_back({label, path});
    }
  }
  // "NONE" has to stay at index 0, which CurrentShader() returns when nothing matches. The stable
  // sort keeps a .glslp preset ahead of a .slangp one with the same label.
  std::ranges::stable_sort(presets.begin() + 1, presets.end(), {}, &ShaderPreset::label);
  return presets;
}

int CurrentShader(const std::vector<ShaderPreset>& presets) {
  // Only the file names are compared, so a configured preset matches even with a different folder
  // in front. One that is not in the list shows as "NONE".
  for (int i = 1; i < std::ssize(presets); ++i)
    if (FileNameOf(presets[i].path) == FileNameOf(g_config.shader)) return i;
  return 0;
}

void ChooseShader(const std::string& path) {
  g_config.shader = path;
  g_config_dirty = true;
  // OpenGL can take the new shader at once. Any other output only stores the choice, so the player
  // is told why the picture has not changed, unless the shader was just switched off.
  if (g_config.output_method == OutputMethod::kOpenGl) return ReconfigurePresenter();
  if (path.empty()) return;
  // "auto" picks OpenGL at the next start, now that there is a shader.
  const bool automatic = g_config.renderer.empty() || g_config.renderer == "auto";
  snes_osd_push(
      automatic ? "Shader: restart the game to apply" : "Shaders need the OpenGL renderer", 4000);
}

void AddShaderRows() {
  // The get and set functions below each hold a copy of this list, so an index keeps its meaning
  // after this function returns, even if the files on disk change.
  const std::vector<ShaderPreset> presets = ListShaderPresets();
  SnesSettingsItem row = {
      .kind = kChoice,
      .label = "SHADER",
      .get = [presets] { return CurrentShader(presets); },
      .set = [presets](int index) { ChooseShader(presets[index].path); },
      .help = "A PICTURE FILTER: CRT, LCD, SHARP PIXELS OR SMOOTH UPSCALERS. NEEDS OPENGL OUTPUT.",
  };
  for (const ShaderPreset& preset : presets) row.choices.push_back(preset.label);
  snes_settings_menu_add(std::move(row));
  SnesSlang_RegisterSettings();
}

// ---- The sections

void AddDisplayRows() {
  AddHeader("DISPLAY");
  snes_settings_menu_add({
      .kind = kToggle,
      .label = "FULLSCREEN",
      .get = WindowIsFullscreen,
      .set = ChooseFullscreen,
      .help = "A WINDOW OR THE WHOLE SCREEN. ALT+ENTER SWITCHES IT IN GAME TOO.",
  });
  // Rows for something that the game does not offer are left out entirely, not dimmed. A mod()
  // that returns null counts as no mod.
  if (const GameMod* mod = g_game->mod ? g_game->mod() : nullptr) AddWidescreenRows(mod);
  if (g_game->pixel_shape_row) {
    AddConfigRow(g_config.display_aspect,
                 {.kind = kChoice,
                  .label = "PIXEL SHAPE",
                  .choices = {"TV (4:3)", "SQUARE (8:7)", "SQUARE FRAME (1:1)"},
                  .help = "TV STRETCHES PIXELS LIKE A CRT DID. SQUARE KEEPS EVERY PIXEL SQUARE."});
  }
  AddConfigRow(g_config.frame_pacing,
               {.kind = kChoice,
                .label = "FRAME PACING",
                .choices = {"AUTO", "LOCK TO REFRESH", "VARIABLE REFRESH"},
                .help = "LOCK: SMOOTH ON 60/120/240 HZ SCREENS, GAME 0.2% SLOWER. VARIABLE: "
                        "G-SYNC/FREESYNC."},
               RetryRefreshLock);
  if (g_game->blur_borders_row) {
    AddConfigRow(g_config.blur_borders,
                 {.kind = kToggle,
                  .label = "BLURRED BORDERS",
                  .help = "FILLS THE BLACK BARS BESIDE THE PICTURE WITH A SOFT BLUR OF THE GAME."});
  }
  if (g_game->shader_rows) AddShaderRows();
}

void AddAudioRows() {
  AddHeader("AUDIO");
  // The last argument can read the new volume from g_config because AddConfigRow() stores it
  // before calling. It is a plain function pointer, so it could not capture the value.
  AddConfigRow(g_config.volume,
               {.kind = kNumber,
                .label = "VOLUME",
                .text = [](int percent) { return Format("%d%%", percent); },
                .max = 100,
                .step = 5,
                .help = "KEYPAD + AND - CHANGE IT IN GAME TOO."},
               [] { SetAudioVolume(g_config.volume); });
}

void AddAchievementRows() {
  AddHeader("RETROACHIEVEMENTS");
  // The text comes from a function, not a fixed string, so the row can follow a status that
  // changes after registration.
  snes_settings_menu_add(
      {.kind = kInfo, .label = "ACCOUNT", .text = [](int) { return SnesRa_Status(); }});
  snes_settings_menu_add(
      {.kind = kInfo, .label = "GAME", .text = [](int) { return SnesRa_GameStatus(); }});
}

// Every system action closes the menu first.
void AddAction(const char* label, bool confirm, const char* help, void (*then)()) {
  // `then` is a plain function pointer, so the actions below capture nothing and leave their
  // result in globals.
  const auto action = [then] {
    snes_settings_menu_close();
    then();
  };
  snes_settings_menu_add(
      {.kind = kAction, .label = label, .action = action, .confirm = confirm, .help = help});
}

void AddSystemRows() {
  AddHeader("SYSTEM");
  // Closing the menu is the whole job here, and AddAction() already does that.
  AddAction("BACK TO GAME", false, "CLOSES THIS MENU. B OR ESCAPE DO THE SAME.", [] {});
  AddAction("SAVE STATES", false, "OPENS THE SAVE-STATE BROWSER.",
            [] { g_overlay_requests.savestate_menu = true; });
  // Reset and quit are marked to be confirmed because they lose unsaved progress. If one is chosen
  // before the other has been collected, the later choice replaces it.
  AddAction("RESET GAME", true, "RESTARTS FROM POWER-ON. PROGRESS SINCE YOUR LAST SAVE IS LOST.",
            [] { s_action = SettingsAction::kReset; });
  AddAction("QUIT TO DESKTOP", true,
            "CLOSES THE GAME AND GOES BACK TO WINDOWS. PROGRESS SINCE YOUR LAST SAVE IS LOST.",
            [] { s_action = SettingsAction::kQuit; });
}

}  // namespace

void RegisterHostSettings() {
  AddDisplayRows();
  AddAudioRows();
}

void RegisterHostTailSettings() {
  AddAchievementRows();
  AddSystemRows();
}

// Taking the action clears it, so a single choice cannot reset or quit twice.
SettingsAction TakeSettingsAction() { return std::exchange(s_action, SettingsAction::kNone); }
