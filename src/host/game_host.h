// How a game describes itself to the desktop host.
//
// A game fills one constant GameHost and returns korvane_desktop_main() from main(). Only
// display_name and game_info are required: every other slot may stay empty, and a hook that is
// null is skipped. Texts are UTF-8, pictures ARGB8888, pitches in bytes. Hooks run on the main
// thread, except prepare_content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "video/renderer.h"

struct HostObservation;
struct InputActionTable;
struct PlayerView;
struct ReplaySessionInfo;
struct RomCatalogEntry;
struct RtlGameInfo;
struct SnesHdFrame;
struct SnesHdGpu;
struct SnesHdGpuResult;
struct SpcPlayer;
union SDL_Event;

struct WidescreenModSettings {
  int32_t enabled = 0;
  int32_t aspect = 0;  // 0 fit the window, 1 16:9, 2 21:9, 3 32:9
  int32_t reserved[2] = {};
};

// A presentation mod built into the game, which the host's widescreen rows drive: a change is
// get(), one member altered, apply() and, if that accepted it, save().
struct GameMod {
  const char* owner = nullptr;
  const char* id = nullptr;
  void* ctx = nullptr;
  void* reserved = nullptr;
  void (*get)(void* ctx, WidescreenModSettings* settings) = nullptr;
  bool (*apply)(void* ctx, const WidescreenModSettings* settings) = nullptr;
  bool (*save)(void* ctx) = nullptr;
  const char* (*error)(void* ctx) = nullptr;  // why the last save failed
};

struct FrameReport {
  uint32_t frame = 0;
  double run_seconds = 0;    // since the main loop began
  double frame_seconds = 0;  // spent on this frame
  int32_t audio_rate = 0;    // of the device; 0 without one
};

// What RtlGameInfo::enhanced_field is given: the PPU's picture, centred in a frame to redraw.
struct EnhancedFieldRequest {
  uint32_t* pixels = nullptr;
  size_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t render_flags = 0;  // as the PPU had them
  int16_t extra_columns = 0;  // on each side of the PPU's 256
  uint32_t layout = 1;
};

// A hi-res field as the PPU drew it: two surfaces, each with one half of every pixel.
struct HiresSources {
  const uint32_t* main_pixels = nullptr;
  const uint32_t* hires_pixels = nullptr;
  const uint8_t* hires_lines = nullptr;  // 240 flags by PPU line: row m is line m + 1
  size_t main_pitch = 0;
  size_t hires_pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct GameHost {
  // Names.
  const char* display_name = nullptr;
  const char* window_title = nullptr;    // default "<display_name> (Recompiled)"
  const char* launcher_title = nullptr;  // default "<display_name> — Launcher"
  const char* region = nullptr;

  // The one cartridge image that the game was built for. The digests are hexadecimal and leave
  // out a copier header; unless both are well formed, images are not checked.
  const char* rom_file_name = nullptr;  // looked for beside the executable
  const char* rom_sha256 = nullptr;
  const char* rom_crc32 = nullptr;

  const char* target_id = nullptr;           // starts the mod package manager
  const char* version = nullptr;             // default "dev"
  const char* env_prefix = nullptr;          // a second prefix for the host's switches
  const char* sram_path = nullptr;           // its folder is the save root, but for save_root
  const char* default_config_ini = nullptr;  // in place of the built-in text
  const RtlGameInfo* game_info = nullptr;
  int32_t pad_seats = 0;              // clamped to 2..8
  const GameMod* (*mod)() = nullptr;  // adds the widescreen rows

  double simulation_hz = 0;  // default 60.098811862
  int32_t frame_width = 0;   // default 256
  int32_t frame_height = 0;  // default 224
  bool widescreen = false;   // the PPU draws frames of up to 800 columns

  bool state_menu_defaults = false;  // the key layout with the save-state menu on F7
  bool pixel_shape_row = false;
  bool shader_rows = false;
  bool blur_borders_row = false;

  SpcPlayer* (*spc_player)() = nullptr;
  const ReplaySessionInfo* replay_session = nullptr;
  const SnesHdFrame* (*hd_frame)() = nullptr;  // in place of the host's own HD capture

  void (*after_config)() = nullptr;
  // The file as it was read, copier header included, before transform_rom.
  void (*rom_loaded)(std::span<const uint8_t> image) = nullptr;
  void (*after_reset)() = nullptr;  // also after every state that the host loads
  void (*before_frame)(uint32_t frame) = nullptr;
  void (*after_frame)(const FrameReport* report) = nullptr;
  bool (*strict_cadence)() = nullptr;  // true: late frames are caught up
  bool (*fast_forward)() = nullptr;    // true: this frame is neither paced nor shown

  // May change the size of the frame about to be drawn.
  void (*prepare_frame)(int drawable_width, int drawable_height, int* width, int* height) = nullptr;
  void (*frame_drawn)(uint32_t frame) = nullptr;  // once the surfaces are bound
  void (*frame_observer)(const uint32_t* pixels, uint32_t frame) = nullptr;
  // Writes the frame to be shown; false leaves that to the host. `alpha` is how far the present
  // lies between the last simulated frame and the next.
  bool (*present_frame)(uint32_t* destination, size_t pitch, const uint32_t* source, int width,
                        int height, double alpha) = nullptr;
  // A result above 0 is the rate to present at. Given for a display rate of 0 too, it takes
  // presentation off vsync and onto a clock of its own.
  double (*vsync_veto)(double display_hz) = nullptr;
  int (*window_base_width)(int frame_width) = nullptr;  // at scale 1; default 5/4 of the frame
  int (*window_base_height)() = nullptr;                // default 240
  ViewportHook compute_viewport = nullptr;

  bool host_rewind_settings = false;  // rewind follows the [Rewind] section
  bool in_game_launcher = false;
  void (*shutdown)() = nullptr;  // after the autosave, before battery RAM is written

  const RomCatalogEntry* rom_catalog = nullptr;  // other dumps that a player might bring
  int32_t rom_catalog_count = 0;
  const char* rom_hint = nullptr;  // ends the message about a wrong image

  void (*frame_observer2)(const uint32_t* pixels, uint32_t frame) = nullptr;
  bool state_menu_pad_binding = false;  // a pad binding opens the save-state menu
  // Writes 2 * width columns; false leaves that to the host.
  bool (*compose_hires)(uint32_t* destination, size_t pitch, const HiresSources* sources, int width,
                        int height, double alpha) = nullptr;
  const InputActionTable* input_actions = nullptr;  // only tested against null
  int32_t input_action_count = 0;                   // 1..3
  bool (*coverage_capture)() = nullptr;             // true starts a coverage bundle
  void (*window_created)(SDL_Window* window) = nullptr;
  bool (*event)(const SDL_Event* event) = nullptr;  // true consumes it
  bool (*pause_toggle)(bool paused) = nullptr;      // polled; true toggles the pause
  // Supplies the whole picture to be shown, at a size of the game's choosing.
  bool (*present_surface)(const uint32_t* frame, int width, int height, int drawable_width,
                          int drawable_height, PictureView* surface) = nullptr;
  void (*machine_ready)() = nullptr;  // between the host's first settings rows and its last
  bool (*player_views)(const uint32_t* frame, uint32_t width, uint32_t height, uint32_t index,
                       int output_width, int output_height, PlayerView* view) = nullptr;
  // May replace the image. False, or an empty image, is fatal.
  bool (*transform_rom)(std::vector<uint8_t>* image, const char* path) = nullptr;
  const RtlGameInfo* (*get_game_info)() = nullptr;  // registered in place of game_info

  bool (*hd_surface)(SnesHdGpu* gpu, uint32_t scale, int viewport_width, int viewport_height,
                     bool visible_samples, SnesHdGpuResult* result) = nullptr;
  void (*hd_observer)(uint32_t requested_scale, uint32_t drawn_scale) = nullptr;
  bool no_runahead = false;
  bool hd_with_frame_blend = false;
  bool present_surface_hd = false;  // present_surface pictures get the HD frame and overlay too

  bool (*observe_filter)() = nullptr;
  void (*observe)(const HostObservation* observation) = nullptr;

  const char* const* required_mods = nullptr;  // package ids, ended by null
  bool (*load_sram)() = nullptr;               // false: battery RAM is not read
  bool (*save_sram)() = nullptr;               // false: battery RAM is not written
  void (*before_rom)() = nullptr;              // once the mod package manager has started
  bool quick_actions = false;                  // actions 1 and 2 are quick save and quick load
  bool (*quick_actions_allowed)() = nullptr;

  // Slow work that must precede the game: it runs on a thread, behind a progress window.
  void (*prepare_content)(const char* image_path) = nullptr;
  const char* prepare_content_title = nullptr;
  bool prepare_content_quiet = false;

  const char* save_root = nullptr;
  bool settings_menu = false;
};

// Runs the game until the player leaves, and returns the process's exit code.
[[nodiscard]] int korvane_desktop_main(const GameHost* game, int argc, char** argv);
[[nodiscard]] int korvane_desktop_main(const GameHost* game,
                                       const std::vector<std::string>& command_line);

// Sets [Graphics] Widescreen and rewrites the configuration file.
void korvane_desktop_set_widescreen(bool enabled);
