// Mod packages, as the rest of the program sees them.
//
// At start-up the host hands over its ROM catalogue and the shipped root, initialises, commits the
// plan for the chosen image and, once the machine is built, activates the plugins. A plugin is a
// function compiled into the program that an enabled feature claims by name; when activated it adds
// the callbacks through which it takes part in the game.
//
// No exception crosses these functions: a failure is a result of 0 and a last-error text. All run
// on the main thread. The three that the core calls are in machine/console/host_services.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/console/host_services.h"

struct RomCatalogEntry;

// A second, read-only root with the packages that came with the program. Null or empty for none.
void snes_mod_runtime_set_shipped_root_c(const char* path);
// Known dumps, to tell a player which one a wrong file is. The array must outlive the runtime.
void snes_mod_runtime_set_rom_catalog_c(const RomCatalogEntry* catalog, int count);

// Finds the packages under `root` (null means "mods") and reads the player's choices.
[[nodiscard]] int snes_mod_runtime_initialize_c(const char* root, const char* target_id,
                                                const char* target_sha256);
// Checks the image, if one is named, and the plan, and writes state.toml. 1 when not initialised.
[[nodiscard]] int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
const char* snes_mod_runtime_last_error_c();

// -1: not installed; 0: installed, but not this version; 1: installed (any version, for null).
int snes_mod_runtime_have_package_c(const char* id, const char* version, char* name, size_t size);
// Whether any feature of an installed package is on. If none is, the plan suits any image.
int snes_mod_runtime_any_package_feature_enabled_c();

struct ModInputContext {
  uint64_t player;  // From 0.
  const uint8_t* wram;
  std::array<uint8_t, 8> gamepad;  // The head of the host's record of this player's pad.
};

using ModPluginActivate = void (*)();
using ModResetCallback = void (*)();
using ModFrameCallback = void (*)();
using ModInputTransform = uint32_t (*)(uint32_t pad, const ModInputContext* context);
using ModApuWriteFilter = int (*)(uint32_t address, uint32_t value);  // Nonzero drops the write.

// One player's twelve buttons, after every transform.
uint32_t snes_mod_runtime_transform_input_c(uint32_t pad, const ModInputContext* context);

// These last for the whole process.
int snes_mod_register_activation_plugin(const char* id, ModPluginActivate activate);
int snes_mod_register_presentation_plugin(const char* id, ModPluginActivate activate);
int snes_mod_register_reset_callback(ModResetCallback callback);

// These last until the next activation, so they are called from a plugin or a reset callback.
int snes_mod_register_frame_callback(ModFrameCallback callback);
int snes_mod_register_input_transform(ModInputTransform transform);
int snes_mod_register_apu_write_filter(ModApuWriteFilter filter);
void snes_mod_set_synthetic_sram_size(uint32_t size);
