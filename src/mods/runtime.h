// The mod package manager from the inside: what is installed, what the player chose, and whether
// that makes a plan the game can run. The rest of the program uses mods/mod_runtime.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/package.h"

namespace mods {

struct FeatureSelection {
  bool enabled = false;
  bool is_explicit = false;  // Chosen by the player; otherwise the feature's default holds.
  std::map<std::string, std::string> values;     // By option id.
  std::map<std::string, std::string> resources;  // Paths, by resource id.
};

struct PackageSelection {
  std::string version;  // Empty until chosen.
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id, feature_id;
  std::string related_package_id, related_feature_id;
  std::string key;  // Names the problem, and does not change with the wording.
  std::string message;
};

struct ResolvedPlugin {
  std::string plugin_id, package_id, feature_id;
  ModPluginActivate activate;
};

struct Validation {
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // In the order of their ids.

  bool ok() const { return diagnostics.empty(); }
};

struct Runtime {
  std::string root, shipped_root;
  std::string target_id, target_sha256;
  std::map<std::string, std::map<std::string, Package>> packages;  // By id, then version.
  std::map<std::string, PackageSelection> selections;  // Also of packages that are not installed.
  std::map<std::string, std::string> shared_resource_paths;
  Validation current, committed;
  std::string last_error;
  bool initialized = false;
};

struct RegisteredPlugin {
  ModPluginActivate activate = nullptr;
  bool presentation_only = false;
};
std::map<std::string, RegisteredPlugin>& registered_plugins();

// Life cycle (runtime.cpp). Initialisation expects a fresh runtime with its roots and target set.
[[nodiscard]] Error mod_runtime_initialize(Runtime& runtime);
[[nodiscard]] Error mod_runtime_commit(Runtime& runtime, const std::string& rom_path);

// Discovery (discovery.cpp): the shipped root, the mods root over it, and the built-in package.
[[nodiscard]] Error DiscoverPackages(Runtime& runtime);

// state.toml (state_file.cpp). Reading is lenient: what it does not understand, it skips.
[[nodiscard]] Error load_state(Runtime& runtime);
[[nodiscard]] Error save_state(const Runtime& runtime);

// Selection (selection.cpp). Asking about a feature creates its selection, so that state.toml
// comes to list everything that can be switched.
const Package* selected_package(const Runtime& runtime, const std::string& id);
std::vector<const Package*> SelectedPackages(const Runtime& runtime);
FeatureSelection& SelectionOf(Runtime& runtime, const Package& package, const Feature& feature);
bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature);
std::string resource_path(Runtime& runtime, const Package& package, const Resource& resource);

struct PackageFeature {
  const Package& package;
  const Feature& feature;
};
std::vector<PackageFeature> EnabledFeatures(Runtime& runtime);

// Validation (validation.cpp).
Validation validate(Runtime& runtime);

}  // namespace mods
