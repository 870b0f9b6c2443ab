// What a package must satisfy as a whole, once its manifest has been read.
#include <algorithm>
#include <cstdio>

#include "mods/package.h"
#include "mods/toml_values.h"

namespace mods {
namespace {

// Serves the optional fields: one that was left out passes, while one that is present must still
// satisfy the given check.
bool EmptyOr(bool (*valid)(std::string_view), const std::string& text) {
  return text.empty() || valid(text);
}

// Writes to the package itself, which is why the checks take it by a reference that is not const.
void FillIfEmpty(std::string& text, std::string_view fallback) {
  if (text.empty()) text = fallback;
}

// The row belongs to a feature of the package, and is the first there with its id.
template <typename Row>
bool WellPlaced(const Package& package, const std::vector<Row>& rows, const Row& row) {
  // Compares addresses, not contents, so row must be an element of rows and not a copy. Of two
  // rows with the same feature and id, the second finds the first and is refused.
  return find_feature(package, row.feature) && valid_id(row.id) &&
         FindInFeature(rows, row.feature, row.id) == &row;
}

Error CheckHeader(Package& package) {
  if (package.format_version != 1 || !valid_id(package.id) || package.version.empty() ||
      package.name.empty() || package.targets.empty() || package.features.empty())
    return "manifest is missing required package fields";
  for (const Target& target : package.targets)
    if (target.game_id.empty() || !valid_sha256(target.rom_sha256))
      return "manifest has an invalid target";
  // Looking up the feature's own id must lead back to this very object. A later feature with the
  // same id gets the earlier one's address and fails.
  for (const Feature& feature : package.features)
    if (!valid_id(feature.id) || feature.name.empty() ||
        find_feature(package, feature.id) != &feature)
      return "manifest has an invalid or duplicate feature";
  return {};
}

// The rows are checked first and distinct_options after them, so that the second loop searches
// options whose id, feature and choices have already passed.
Error CheckOptions(Package& package) {
  for (const Option& option : package.options) {
    if (!WellPlaced(package, package.options, option) || option.label.empty())
      return "manifest has an invalid option";
    // The default must pass the same test as any other value. For an integer option this also
    // refuses a step of zero or less, and a minimum above the maximum. A choice option with an
    // empty list fails here too, as no default can match, so the any_of below, which is false for
    // an empty list, has just blank fields to look for.
    if (Error error = validate_option_value(option, option.default_value)) return error;
    const auto incomplete = [](const Choice& c) { return c.value.empty() || c.label.empty(); };
    if (option.type == OptionType::kChoice && std::ranges::any_of(option.choices, incomplete))
      return "choice option has no valid choices";
  }
  for (const Feature& feature : package.features)
    for (const std::string& id : feature.distinct_options) {
      // The search stays within this feature, so an id that exists under another feature counts as
      // missing.
      const Option* option = find_option(package, feature.id, id);
      if (!option || option->type != OptionType::kChoice)
        return "distinct_options must name choice options in the same feature: " + id;
    }
  return {};
}

Error CheckResources(Package& package) {
  for (Resource& resource : package.resources) {
    if (!EmptyOr(valid_id, resource.shared_key) ||
        !EmptyOr(valid_sha256, resource.normalized_sha256))
      return "manifest has an invalid shared resource key or sha256";
    if (!WellPlaced(package, package.resources, resource) || resource.label.empty())
      return "manifest has an invalid resource";
    if (!EmptyOr(valid_sha1, resource.normalized_sha1))
      return "manifest has an invalid resource sha1";
    if (!EmptyOr(valid_sha256, resource.sha256)) return "manifest has an invalid resource sha256";

    // Patterns and descriptions are filled in for files; a folder resource keeps whatever the
    // manifest gave, even nothing.
    if (resource_is_directory(resource)) continue;
    const bool n64 = resource.format == "n64";
    FillIfEmpty(resource.file_patterns, n64 ? "*.z64,*.v64,*.n64" : "*");
    FillIfEmpty(resource.file_description, n64 ? "Nintendo 64 ROM" : "Owner resource");
  }
  return {};
}

// Judges the text alone and does not look at the disk. Two dots in a row are refused wherever they
// stand, so "a/../b" fails and so does "fix..ips". Declare later joins the name to the package
// directory with a slash.
bool StaysInsidePackage(const std::string& file) {
  return !file.empty() && file[0] != '/' && file[0] != '\\' && file.find("..") == file.npos &&
         file.find(':') == file.npos;
}

Error CheckPatches(Package& package) {
  for (const PatchRow& patch : package.patches) {
    if (!StaysInsidePackage(patch.file) || !WellPlaced(package, package.patches, patch))
      return "manifest has an invalid patch";
    // The digest may be left out; Declare then marks the variant as having no patch target digest.
    if (!EmptyOr(valid_sha256, patch.target_sha256))
      return "manifest has an invalid patch target_sha256";
  }
  return {};
}

Error CheckVariants(Package& package) {
  for (VariantRow& row : package.variants) {
    // The duplicate test takes no feature: a variant id must be unique in the whole package,
    // whereas options, resources and patches may repeat an id under different features.
    if (!find_feature(package, row.feature) || !valid_id(row.id) || row.module.empty() ||
        FindById(package.variants, row.id) != &row)
      return "manifest has an invalid or duplicate variant";
    // Comes after the id check, so that the fallback for both fields is an id already found valid.
    FillIfEmpty(row.display_name, row.id);
    FillIfEmpty(row.save_namespace, row.id);
    if (!row.source_rom.empty() && !find_resource(package, row.feature, row.source_rom))
      return "variant '" + row.id +
             "' names a source_rom that is not an external_rom of its feature";
    if (!row.patch.empty() && !FindInFeature(package.patches, row.feature, row.patch))
      return "variant '" + row.id + "' names a patch that is not declared by its feature";
  }
  return {};
}

// The grid starts at min, not at zero. With min 5 and step 10, 25 is accepted because 20 % 10 is
// 0, and 20 is refused because 15 % 10 is 5. The test for a positive step must stay ahead of the
// remainder, which would otherwise divide by zero.
bool OnTheGrid(const Option& option, int64_t value) {
  // Unsigned, because the distance between two 64-bit numbers need not fit in one.
  return value >= option.min && value <= option.max && option.step > 0 &&
         (static_cast<uint64_t>(value) - option.min) % option.step == 0;
}

}  // namespace

// Matches text exactly: "True" is not a boolean, and a choice is named by its value, not its
// label. An integer option leaves the switch for the range check, where text that is no number
// gets the same message as a number off the grid.
Error validate_option_value(const Option& option, const std::string& value) {
  switch (option.type) {
    case OptionType::kBoolean:
      if (value == "true" || value == "false") return {};
      return option.label + " must be true or false";
    case OptionType::kChoice:
      if (std::ranges::count(option.choices, value, &Choice::value)) return {};
      return option.label + " has an unknown choice";
    case OptionType::kInteger: break;
  }
  if (const auto number = parse_int(value); number && OnTheGrid(option, *number)) return {};
  return option.label + " is outside its allowed range";
}

// Stops at the first error. CheckHeader goes first because the later checks look up features by
// id. Defaults are written along the way, so a refused package may already have some of its empty
// fields filled.
Error CheckPackage(Package& package) {
  for (const auto check : {CheckHeader, CheckOptions, CheckResources, CheckPatches, CheckVariants})
    if (Error error = check(package)) return error;
  // Reached once every check has passed. It warns and does not refuse.
  if (!package.patches.empty())
    std::fprintf(stderr,
                 "korvane: package '%s': [[patch]] patched-ROM recompilation is deprecated; "
                 "reimplement ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for "
                 "compatibility.\n",
                 package.id.c_str());
  return {};
}

}  // namespace mods
