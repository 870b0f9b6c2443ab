/*
 * Gives the host and the plugins plain functions over one process-wide manager. Initialising
 * builds the runtime from the parked shipped root and the target, and committing settles the list
 * of plugins. Activation clears the callback lists, runs the reset callbacks and then the
 * committed plugins, which fill the lists again. During play the frame, input and sound entries
 * walk those lists in the order of registration.
 */
#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>

#include "mods/resource_files.h"
#include "mods/runtime.h"
#include "mods/toml_values.h"

namespace {

// Plugins register before main(), so everything here is made on first use.
struct Manager {
  mods::Runtime runtime;
  // Kept outside the runtime because initialising replaces that whole object. It must be set
  // before then to have an effect.
  std::string pending_shipped_root;
  std::vector<ModResetCallback> reset_callbacks;

  // What one activation has gathered. Keeping it in a struct of its own lets a single assignment
  // drop it all.
  struct Activation {
    std::vector<ModFrameCallback> frame_callbacks;
    std::vector<ModInputTransform> input_transforms;
    std::vector<ModApuWriteFilter> apu_write_callbacks;
    uint32_t synthetic_sram_size = 0;
  } active;
};

Manager& state() {
  static Manager manager;
  return manager;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

void mod_boundary_exception(const char* where, const char* what) {
  std::fprintf(stderr, "mods: %s failed: %s\n", where, what);
  state().runtime.last_error = std::string("Mods are unavailable: ") + what;
}

// Runs the body of an entry. An exception becomes the last error, and the result 0.
template <typename Body>
auto Guarded(const char* where, Body body) {
  try {
    return body();
  } catch (const std::exception& exception) {
    mod_boundary_exception(where, exception.what());
  } catch (...) {
    mod_boundary_exception(where, "unknown exception");
  }
  // A value-initialised result: 0 for a number, nothing for void. For the package query, 0 also
  // means "installed, but not this version".
  return decltype(body())();
}

int Outcome(const mods::Error& error) {
  // Success clears the text left by an earlier failure.
  state().runtime.last_error = error.value_or("");
  return !error;
}

template <typename Callback>
int AddOnce(const char* where, std::vector<Callback>& list, Callback callback) {
  return Guarded(where, [&] {
    // A second registration of the same function returns 1 but adds nothing, so it still runs once
    // per pass. Null returns 0.
    if (callback && !std::ranges::count(list, callback)) list.push_back(callback);
    return callback ? 1 : 0;
  });
}

// By index, because a callback may add another.
void RunAll(const std::vector<void (*)()>& callbacks) {
  for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
}

}  // namespace

void snes_mod_runtime_set_shipped_root_c(const char* path) {
  Guarded(__func__, [&] { state().pending_shipped_root = OrEmpty(path); });
}

void snes_mod_runtime_set_rom_catalog_c(const RomCatalogEntry* catalog, int count) {
  mods::SetRomCatalog(catalog, catalog ? std::max(count, 0) : 0);
}

int snes_mod_runtime_initialize_c(const char* root, const char* target_id,
                                  const char* target_sha256) {
  return Guarded(__func__, [&] {
    // Drops the packages and plan of an earlier run. Reset callbacks and registered plugins are
    // held elsewhere and stay.
    state().runtime = {root ? root : "mods", state().pending_shipped_root, OrEmpty(target_id),
                       OrEmpty(target_sha256)};
    return Outcome(mods::mod_runtime_initialize(state().runtime));
  });
}

int snes_mod_runtime_commit_c(const char* rom_path) {
  if (!state().runtime.initialized) return 1;
  return Guarded(__func__, [&] {
    return Outcome(mods::mod_runtime_commit(state().runtime, OrEmpty(rom_path)));
  });
}

void snes_mod_runtime_activate_plugins_c() {
  if (!state().runtime.initialized) return;
  Guarded(__func__, [] {
    // Must come before the callbacks run, since they register into the lists being emptied.
    state().active = {};
    RunAll(state().reset_callbacks);
    for (const mods::ResolvedPlugin& plugin : state().runtime.committed.plugins) plugin.activate();
  });
}

// The pointer holds only until the text next changes, so copy it to keep it.
const char* snes_mod_runtime_last_error_c() { return state().runtime.last_error.c_str(); }

int snes_mod_runtime_have_package_c(const char* id, const char* version, char* name, size_t size) {
  if (name && size) *name = 0;
  return Guarded(__func__, [&] {
    const auto found = state().runtime.packages.find(OrEmpty(id));
    if (found == state().runtime.packages.end()) return -1;
    const auto& versions = found->second;
    // The name is that of the first version listed, even when another version was asked for.
    if (name) std::snprintf(name, size, "%s", versions.begin()->second.name.c_str());
    // A null version ends the test at its first half, so it never reaches the lookup.
    return !*OrEmpty(version) || versions.contains(version) ? 1 : 0;
  });
}

int snes_mod_runtime_any_package_feature_enabled_c() {
  return Guarded(__func__, [] {
    return std::ranges::any_of(mods::EnabledFeatures(state().runtime),
                               [](const auto& enabled) { return !enabled.package.builtin; });
  });
}

void snes_mod_runtime_frame_tick_c() {
  Guarded(__func__, [] { RunAll(state().active.frame_callbacks); });
}

uint32_t snes_mod_runtime_transform_input_c(uint32_t pad, const ModInputContext* context) {
  constexpr uint32_t kButtons = 0xFFF;
  Guarded(__func__, [&] {
    const auto& transforms = state().active.input_transforms;
    // Each result is cut to twelve bits before the next transform sees it: 0x1234 goes on as
    // 0x234. If one throws, the changes made before it stand.
    for (size_t i = 0; i < transforms.size(); ++i) pad = transforms[i](pad, context) & kButtons;
  });
  return pad;
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  return Guarded(__func__, [&] {
    const auto& filters = state().active.apu_write_callbacks;
    // The first filter to return nonzero drops the write, and later ones are not asked. An
    // exception gives 0, which lets the write through.
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i](address, value)) return 1;
    return 0;
  });
}

int snes_mod_runtime_synthetic_sram_size_c() { return state().active.synthetic_sram_size; }

int snes_mod_register_activation_plugin(const char* id, ModPluginActivate activate) {
  if (!activate || !mods::valid_id(OrEmpty(id))) return 0;
  return Guarded(__func__, [&] {
    mods::RegisteredPlugin& plugin = mods::registered_plugins()[id];
    // The first function to claim an id keeps it. Registering the same one again succeeds; a
    // different one gets 0.
    if (!plugin.activate) plugin.activate = activate;
    return plugin.activate == activate;
  });
}

int snes_mod_register_presentation_plugin(const char* id, ModPluginActivate activate) {
  // The flag is set only after the claim succeeds, so a refused caller cannot change another
  // plugin's entry.
  return snes_mod_register_activation_plugin(id, activate) &&
         Guarded(__func__, [&] { return mods::registered_plugins()[id].presentation_only = true; });
}

int snes_mod_register_reset_callback(ModResetCallback callback) {
  return AddOnce(__func__, state().reset_callbacks, callback);
}

int snes_mod_register_frame_callback(ModFrameCallback callback) {
  return AddOnce(__func__, state().active.frame_callbacks, callback);
}

int snes_mod_register_input_transform(ModInputTransform transform) {
  return AddOnce(__func__, state().active.input_transforms, transform);
}

int snes_mod_register_apu_write_filter(ModApuWriteFilter filter) {
  return AddOnce(__func__, state().active.apu_write_callbacks, filter);
}

// The last call wins, and activation sets the size back to 0.
void snes_mod_set_synthetic_sram_size(uint32_t size) { state().active.synthetic_sram_size = size; }
