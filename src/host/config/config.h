// The player's settings: one record, filled from config.ini and written back into it.
//
// Start-up describes the game with ConfigSetTraits(), then calls LoadConfiguration(). Whoever
// changes a setting afterwards assigns to g_config and sets g_config_dirty; WriteConfigFile()
// merges the record into the player's file. A change that must not outlive the run goes through
// ConfigOverrideForRun(). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr int kMaxSeats = 8;
constexpr int kMaxInputActions = 3;
constexpr int kDefaultDeadzone = 3277;  // A tenth of a stick's travel.

enum class DisplayAspect : uint8_t { kTelevision, kSquarePixels, kSquareFrame };
enum class OutputMethod : uint8_t { kSdl, kSdlSoftware, kOpenGl };
enum class VSync : uint8_t { kOff, kOn, kAdaptive };
enum class FramePacing : uint8_t { kAuto, kLock, kVrr };
enum class InputSource : uint8_t { kNone, kKeyboard, kGamepad };

template <typename T>
using PerSeat = std::array<T, kMaxSeats>;

// The initial values are what a file that names nothing gives.
struct Config {
  // [Graphics]
  int window_width = 0, window_height = 0;  // 0 x 0 lets the host choose.
  int window_scale = 0;                     // 0: not given.
  int fullscreen = 0;                       // 0 windowed, 1 desktop, 2 with a mode change.
  bool new_renderer = false;
  bool ignore_aspect_ratio = false;
  DisplayAspect display_aspect = DisplayAspect::kTelevision;
  bool linear_filtering = false;
  bool blur_borders = false;
  bool integer_scaling = false;
  bool mode7_enabled = true;
  int mode7_scale = 8;        // 1..64
  int mode7_supersample = 1;  // 1..4
  OutputMethod output_method = OutputMethod::kSdl;
  std::string renderer;  // "auto", "opengl", "software", an SDL driver; empty: by output_method.
  std::string shader;    // A preset's path; empty: none.
  bool shader_warmup = true;
  bool no_sprite_limits = false;
  bool widescreen = false;
  bool frame_blend = false;
  VSync vsync = VSync::kOn;
  FramePacing frame_pacing = FramePacing::kAuto;

  // [Sound]
  bool enable_audio = true;
  int audio_freq = 32040;
  int audio_channels = 2;
  int audio_samples = 512;
  int volume = 100;  // Percent.

  // [General]
  bool autosave = false;
  bool display_perf_in_title = false;
  bool retro_achievements = true;
  bool disable_frame_delay = false;
  bool controller_thread = false;
  bool skip_launcher = false;
  bool enable_reference_oracle = true;
  int run_ahead = 0;

  // [Rewind]
  bool rewind_enabled = true;
  int rewind_depth = 60;
  int rewind_interval = 6;

  // [GamepadMap]
  PerSeat<bool> enable_gamepad = {true, true};
  int gamepad_deadzone = kDefaultDeadzone;

  // [Controller]. Key and pad bindings are numbers; host/config/bindings.h explains them.
  PerSeat<InputSource> source = {InputSource::kKeyboard};
  PerSeat<int> deadzone = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1: gamepad_deadzone.
  PerSeat<std::string> guid;  // 32 lower-case hex digits; empty: any device.
  std::string rewind_gesture, launcher_gesture, settings_gesture;
  int save_state_menu_pad = 0;
  std::array<int, kMaxInputActions> action_key = {};
  std::array<int, kMaxInputActions> action_pad = {};

  // [Netplay], [Diagnostics]
  std::string player_name;
  bool expose_coverage_mod = false;
  int coverage_capture = -1;  // -1 not set, 0 off, 1 on.
};

extern Config g_config;
extern bool g_config_dirty;               // The file is rewritten at exit.
extern std::string g_active_config_file;  // Empty means "config.ini".

// What the game's descriptor decides about defaults and about the keys that are written back.
struct ConfigTraits {
  int pad_seats = 2;      // Clamped to 2..8.
  int input_actions = 0;  // Anything outside 0..3 means none.
  bool widescreen = false;
  bool state_menu_defaults = false;
  bool state_menu_pad_binding = false;
  bool in_game_launcher = false;
  bool settings_menu = false;
  bool host_rewind_settings = false;
  const char* default_config_ini = nullptr;
};

// Call first: DefaultConfigIni() and the reader depend on it.
void ConfigSetTraits(const ConfigTraits& traits);
const ConfigTraits& ConfigGetTraits();

// The text of a new config.ini.
std::string DefaultConfigIni();

// Reads `path` (empty: "config.ini"), which becomes the active file, then config.local.ini over it
// for this run, and applies the defaults that depend on the traits. Faulty lines are reported and
// skipped.
void LoadConfiguration(const std::string& path);

// Reads one file with its includes, then adds the default bindings of whatever is still unnamed.
void ParseConfigFile(const std::string& path);

// Writes back, with a breadcrumb each, the outdated values that reading replaced.
void ConfigWriteMigrations();

// Merges the record into the file (empty: "config.ini"), keeping comments, order and foreign keys.
// On failure it warns and the file is as it was.
bool WriteConfigFile(const std::string& path);

// Takes the values that the files which the active one includes gave as theirs: a write leaves
// them there, until the player changes them.
void ConfigNoteIncludedValues();

// Applies `change` to g_config for this run only: the file keeps the player's values of the
// settings it touched, until the player changes them again.
void ConfigOverrideForRun(const std::function<void(Config&)>& change);

int ConfigPlayerDeadzone(unsigned seat);    // In axis units.
bool ConfigHasPlayerSource(unsigned seat);  // A file named this seat's source.

// The presenter asked for: `renderer`, or the name that stands for `output_method`.
std::string ConfigRendererName(const Config& config);

std::optional<FramePacing> ParseFramePacing(std::string_view text);
std::string_view FramePacingName(FramePacing pacing);
std::string_view SnesDisplayAspect_Name(DisplayAspect aspect);
