// Which version of each package is in use, which features are on, and which files they were given.
#include "execution/coverage/coverage.h"
#include "mods/runtime.h"

namespace mods {
namespace {

// Looks up without creating an entry, unlike the subscript operator. The pointer leads into the
// map and lasts as long as that entry does.
template <typename Value>
const Value* Find(const std::map<std::string, Value>& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// A package, feature or resource without a selection reads as an empty path, the same as nothing
// chosen.
std::string OwnPath(const Runtime& runtime, const Package& package, const Resource& resource) {
  const auto* selection = Find(runtime.selections, package.id);
  const auto* feature = selection ? Find(selection->features, resource.feature) : nullptr;
  const auto* path = feature ? Find(feature->resources, resource.id) : nullptr;
  return path ? *path : "";
}

// The first path that any owner of the key has chosen becomes everybody's.
std::string SharedPath(Runtime& runtime, const std::string& key) {
  // A recorded path wins over what the owners have chosen themselves; they are searched just when
  // the key has no entry.
  if (const auto* path = Find(runtime.shared_resource_paths, key)) return *path;
  for (const Package* package : SelectedPackages(runtime))
    for (const Resource& resource : package->resources) {
      if (resource.shared_key != key) continue;
      const std::string path = OwnPath(runtime, *package, resource);
      // Recording the path also brings it into state.toml at the next save. A search that finds
      // nothing records nothing and is repeated next time.
      if (!path.empty()) return runtime.shared_resource_paths[key] = path;
    }
  return "";
}

}  // namespace

// Null means that no package has this id. A selected version that is not installed falls back to
// the last one in the map, so each id in packages must hold at least one version.
const Package* selected_package(const Runtime& runtime, const std::string& id) {
  const auto* versions = Find(runtime.packages, id);
  if (!versions) return nullptr;
  const auto* selection = Find(runtime.selections, id);
  const Package* chosen = selection ? Find(*versions, selection->version) : nullptr;
  return chosen ? chosen : &versions->rbegin()->second;  // As bytes: "9.0" comes after "10.0".
}

// Ordered by package id. The pointers lead into runtime.packages and hold until that map is
// changed.
std::vector<const Package*> SelectedPackages(const Runtime& runtime) {
  std::vector<const Package*> selected;
  for (const auto& [id, versions] : runtime.packages)
    selected.push_back(selected_package(runtime, id));
  return selected;
}

FeatureSelection& SelectionOf(Runtime& runtime, const Package& package, const Feature& feature) {
  PackageSelection& selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  FeatureSelection& chosen = selection.features[feature.id];
  // Until the choice is explicit, each call puts the default back, so code that changes enabled
  // must set is_explicit too or lose the change.
  if (!chosen.is_explicit) chosen.enabled = feature.default_enabled;
  return chosen;
}

bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature) {
  const bool enabled = SelectionOf(runtime, package, feature).enabled;
  if (!package.builtin) return enabled;
  // For the built-in package the choice is handed on first and the state in force is then
  // returned, so the result may differ from the selection.
  tier2_capture_set_selection(enabled);  // An option, a switch or config.ini may overrule it.
  return tier2_capture_enabled();
}

// The references inside point into runtime.packages, not to copies, so the list must not outlive a
// change to the packages.
std::vector<PackageFeature> EnabledFeatures(Runtime& runtime) {
  std::vector<PackageFeature> enabled;
  for (const Package* package : SelectedPackages(runtime))
    for (const Feature& feature : package->features)
      if (feature_enabled(runtime, *package, feature)) enabled.push_back({*package, feature});
  return enabled;
}

std::string resource_path(Runtime& runtime, const Package& package, const Resource& resource) {
  return resource.shared_key.empty() ? OwnPath(runtime, package, resource)
                                     : SharedPath(runtime, resource.shared_key);
}

}  // namespace mods
