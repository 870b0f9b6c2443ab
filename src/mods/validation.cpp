// Checks every enabled feature against the running game, the other features and the program.
#include <algorithm>

#include "mods/resource_files.h"
#include "mods/runtime.h"

namespace mods {
namespace {

// The checks of one enabled feature.
struct FeatureCheck {
  // These are references, so a check must not outlive the turn of the loop in validate() that made
  // it.
  Runtime& runtime;
  const Package& package;
  const Feature& feature;
  // Shared by the checks of all features in one validate() call, which is how ClaimPlugins() sees
  // the claims of earlier features.
  Validation& result;

  // The key is the kind of check, a colon and its subject, such as "requires:a/b". The last two
  // arguments name the other feature involved and stay empty when there is none.
  void Report(std::string key, std::string message, std::string other_package = "",
              std::string other_feature = "") const {
    result.diagnostics.push_back({package.id, feature.id, std::move(other_package),
                                  std::move(other_feature), std::move(key), std::move(message)});
  }
};

// The id and the hash must match in the same target entry. A package without targets fits no game.
bool CheckTarget(const FeatureCheck& check) {
  for (const Target& target : check.package.targets)
    if (target.game_id == check.runtime.target_id &&
        target.rom_sha256 == check.runtime.target_sha256)
      return true;
  check.Report("target:" + check.runtime.target_id,
               "This feature does not support the selected stock ROM.");
  return false;
}

// Expects the one slash that parse_requirements() insists on: "a/b" looks for feature "b" in
// package "a". An unknown package and an unknown feature both give nothing, so the caller reports
// them alike.
std::optional<PackageFeature> find_requirement(const Runtime& runtime, const std::string& item) {
  const size_t slash = item.find('/');
  const Package* package = selected_package(runtime, item.substr(0, slash));
  const Feature* feature = package ? find_feature(*package, item.substr(slash + 1)) : nullptr;
  if (!feature) return std::nullopt;
  return PackageFeature{*package, *feature};
}

// A package with one feature goes by its own name; otherwise the feature follows in brackets.
std::string DisplayName(const Package& package, const Feature& feature) {
  return package.features.size() == 1 ? package.name : package.name + " (" + feature.name + ")";
}

void CheckRequirements(const FeatureCheck& check) {
  for (const std::string& item : check.feature.requirements) {
    const auto required = find_requirement(check.runtime, item);
    if (!required) {
      check.Report("requires:" + item, "Requires " + item + ", which is not installed.");
      continue;
    }
    const auto& [package, feature] = *required;
    if (!feature_enabled(check.runtime, package, feature))
      check.Report("requires:" + item,
                   "Requires " + DisplayName(package, feature) + ", which is turned off.",
                   package.id, feature.id);
  }
}

// Maps each value to the first option that has it. If three options share a value, the second and
// the third are each reported against the first.
void CheckDistinctOptions(const FeatureCheck& check) {
  const auto& values = SelectionOf(check.runtime, check.package, check.feature).values;
  std::map<std::string, const Option*> first_with_value;
  for (const std::string& id : check.feature.distinct_options) {
    // Each id has to name an option of this feature, since its default and label may be read
    // below.
    const Option* option = find_option(check.package, check.feature.id, id);
    // An option that was never set counts with its default, so two untouched options can clash.
    // emplace() leaves an existing entry alone, which keeps the first holder.
    const auto [first, is_new] = first_with_value.emplace(
        values.contains(id) ? values.at(id) : option->default_value, option);
    if (!is_new)
      check.Report("distinct-options:" + id,
                   first->second->label + " and " + option->label +
                       " use the same choice. Select a different position or assignment.");
  }
}

void CheckRequiredResources(const FeatureCheck& check) {
  for (const Resource& resource : check.package.resources) {
    // Optional resources are passed over, so a bad or absent one gives no diagnostic here.
    if (resource.feature != check.feature.id || !resource.required) continue;
    const ResourceStatus status =
        validate_resource_file(resource, resource_path(check.runtime, check.package, resource));
    if (!status.ok) check.Report("resource:" + resource.id, status.text);
  }
}

// The first feature to name a plugin keeps it and later ones are reported. A claim stands even if
// other checks of the same feature failed, so the plugin list means little without the
// diagnostics.
void ClaimPlugins(const FeatureCheck& check) {
  std::vector<ResolvedPlugin>& claimed = check.result.plugins;
  for (const std::string& id : check.feature.plugins) {
    const auto plugin = registered_plugins().find(id);
    // Looked up afresh for each id, because push_back() may move the elements and leave an older
    // iterator dangling.
    const auto rival = std::ranges::find(claimed, id, &ResolvedPlugin::plugin_id);
    if (plugin == registered_plugins().end())
      check.Report("plugin:" + id, "The executable does not provide this trusted plugin.");
    else if (rival != claimed.end())
      check.Report("plugin:" + id, "Two enabled features claim the same trusted plugin.",
                   rival->package_id, rival->feature_id);
    else
      claimed.push_back({id, check.package.id, check.feature.id, plugin->second.activate});
  }
}

}  // namespace

// Built on the first call, so code that registers during static initialization finds a ready map
// whatever the order of the source files.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

Validation validate(Runtime& runtime) {
  Validation result;
  for (const auto& [package, feature] : EnabledFeatures(runtime)) {
    const FeatureCheck check = {runtime, package, feature, result};
    // With the wrong game the other checks are skipped, and the feature claims no plugins that a
    // fitting one may need.
    if (!CheckTarget(check)) continue;
    CheckRequirements(check);
    CheckDistinctOptions(check);
    CheckRequiredResources(check);
    ClaimPlugins(check);
  }
  // Makes the order independent of the order of features. Ids are unique by now, since
  // ClaimPlugins() takes each one once.
  std::ranges::sort(result.plugins, {}, &ResolvedPlugin::plugin_id);
  return result;
}

}  // namespace mods
