// One installed version of a mod package, as its manifest.toml describes it. Rows keep the order
// of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mods {

// What went wrong, in words for the player; nothing when all is well.
using Error = std::optional<std::string>;

struct Target {
  std::string game_id;
  std::string rom_sha256;
};

struct Feature {
  std::string id, name, author, source_name, source_url, description;
  std::string group = "General";
  bool default_enabled = false;
  bool experimental = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;
  std::vector<std::string> requirements;      // Each "package/feature".
  std::vector<std::string> distinct_options;  // Choice options that must not hold the same value.
};

enum class OptionType { kBoolean, kChoice, kInteger };

struct Choice {
  std::string value, label;
};

struct Option {
  std::string feature, id, label, description, group;
  OptionType type = OptionType::kBoolean;
  std::string default_value = "false";
  int64_t min = 0, max = 1, step = 1;
  std::vector<Choice> choices;
};

// A file or folder that the player supplies.
struct Resource {
  std::string feature, id, label, description;
  std::string format;
  std::string identity;  // Its role, such as kMsu1PackIdentity.
  std::string normalized_sha1, normalized_sha256, sha256;
  std::string shared_key;  // Resources with the same key share one chosen path.
  std::string file_patterns, file_description;
  int64_t size = 0;  // 0 is not checked.
  bool required = true;
};

inline constexpr std::string_view kMsu1PackIdentity = "snes.msu1.pack";

inline bool resource_is_directory(const Resource& resource) {
  return resource.format == "folder" || resource.format == "directory";
}

struct Poke {
  uint32_t address;
  uint8_t value;
};

// Another build of the game program.
struct VariantRow {
  std::string feature, id, display_name, module, save_namespace, selector_group;
  int64_t selector_order = 0;
  std::optional<Poke> selector_wram;
  std::string source_rom;  // A resource of the same feature.
  std::string patch;       // A patch row of the same feature.
  std::vector<Poke> boot_pokes;
  uint32_t boot_entry = 0;
};

// Deprecated.
struct PatchRow {
  std::string feature, id, file, target_sha256;
};

struct Package {
  bool builtin = false;
  int format_version = 0;
  std::string id, version, name, author, source_name, source_url, description, license;
  std::string directory;
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantRow> variants;
  std::vector<PatchRow> patches;
};

// Each lookup gives the first row that matches, or null.
template <typename Rows>
auto* FindById(Rows& rows, std::string_view id) {
  for (auto& row : rows)
    if (row.id == id) return &row;
  return decltype(rows.data()){};
}

template <typename Row>
const Row* FindInFeature(const std::vector<Row>& rows, std::string_view feature,
                         std::string_view id) {
  for (const Row& row : rows)
    if (row.feature == feature && row.id == id) return &row;
  return nullptr;
}

inline const Feature* find_feature(const Package& package, std::string_view id) {
  return FindById(package.features, id);
}
inline const Option* find_option(const Package& package, std::string_view feature,
                                 std::string_view id) {
  return FindInFeature(package.options, feature, id);
}
inline const Resource* find_resource(const Package& package, std::string_view feature,
                                     std::string_view id) {
  return FindInFeature(package.resources, feature, id);
}

// Fills an empty package from a manifest and checks it. After an error it must be discarded.
[[nodiscard]] Error read_manifest(const std::string& path, Package& package);
[[nodiscard]] Error ParseManifest(std::string_view text, Package& package);

// The checks that need the whole package. Also fills in the defaults that depend on other fields.
[[nodiscard]] Error CheckPackage(Package& package);

[[nodiscard]] Error validate_option_value(const Option& option, const std::string& value);

}  // namespace mods
