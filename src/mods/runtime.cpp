// Initialisation and commit.
#include "mods/runtime.h"

#include <cstdio>

#include "execution/program/variants.h"
#include "mods/resource_files.h"
#include "mods/toml_values.h"
#include "platform/process.h"
#include "util/switches.h"
#include "util/text.h"

namespace mods {
namespace {

// Writes no terminator, so the field must be zeroed beforehand, as Declare does. A field of 16
// bytes takes at most 15, which leaves the last zero in place.
template <size_t kSize>
void CopyText(char (&field)[kSize], std::string_view text) {
  CutUtf8(text, kSize - 1).copy(field, kSize - 1);
}

// Text that is no digest, including an absent one, gives a zeroed field with present at 0, so
// readers must look at present first.
void CopyDigest(Sha256Digest& field, uint32_t& present, std::string_view hex) {
  const auto digest = ParseSha256(hex);
  field = digest.value_or(Sha256Digest());
  present = digest.has_value();
}

DeclaredVariant Declare(const Package& package, const VariantRow& row) {
  // The zeroing matters: it ends the copied texts, starts the poke count at 0 and leaves each has_
  // flag off unless something below sets it.
  DeclaredVariant variant = {};
  CopyText(variant.id, row.id);
  CopyText(variant.display_name, row.display_name);
  CopyText(variant.module, row.module);
  CopyText(variant.save_namespace, row.save_namespace);
  CopyText(variant.selector_group, row.selector_group);
  CopyText(variant.package_id, package.id);
  CopyText(variant.feature_id, row.feature);
  CopyText(variant.source_rom_resource, row.source_rom);
  variant.selector_order = static_cast<int32_t>(row.selector_order);
  if (row.selector_wram) {
    variant.has_selector_condition = 1;
    variant.selector_wram_offset = row.selector_wram->address;
    variant.selector_value = row.selector_wram->value;
  }
  if (const Resource* rom = find_resource(package, row.feature, row.source_rom))
    CopyDigest(variant.source_rom_sha256, variant.has_source_rom_sha256, rom->sha256);
  if (const PatchRow* patch = FindInFeature(package.patches, row.feature, row.patch)) {
    CopyText(variant.patch_path, package.directory + "/" + patch->file);
    CopyDigest(variant.patch_target_sha256, variant.has_patch_target_sha256, patch->target_sha256);
  }
  for (const Poke& poke : row.boot_pokes)
    variant.boot_pokes[variant.boot_poke_count++] = {poke.address, poke.value};
  variant.boot_entry = row.boot_entry;
  return variant;
}

// Of every package in use, whether or not the variant's feature is on.
void publish_variants(const Runtime& runtime) {
  // Both initialisation and commit publish, so the former list has to go first or variants would
  // be registered twice.
  snes_variant_clear_declared();
  for (const Package* package : SelectedPackages(runtime))
    for (const VariantRow& row : package->variants) {
      const DeclaredVariant variant = Declare(*package, row);
      snes_variant_register_declared(&variant);  // It reports its own refusals.
    }
}

// Gives back the first pack chosen, but goes on to check the others, so a bad second pack is still
// an error. An optional resource with no file passes with an empty path and leaves pack as it was.
Error FindMsu1Pack(Runtime& runtime, std::string& pack) {
  for (const auto& [package, feature] : EnabledFeatures(runtime))
    for (const Resource& resource : package.resources) {
      if (resource.feature != feature.id || resource.identity != kMsu1PackIdentity) continue;
      const std::string path = resource_path(runtime, package, resource);
      if (const auto status = validate_resource_file(resource, path); !status.ok)
        return status.text;
      if (pack.empty()) pack = path;
    }
  return {};
}

// The audio side finds its pack through a switch. A mod borrows that, and gives it back.
Error HandOverMsu1Pack(const std::string& pack) {
  constexpr char kSwitch[] = "KORVANE_MSU1";
  // Has a value while a mod holds the switch. An empty string inside it means that the switch was
  // not set before, which differs from holding nothing.
  static std::optional<std::string> before_pack;
  if (!pack.empty()) {
    // Saved on the first loan alone. If pack A is followed by pack B, saving again would record A
    // as the value to give back.
    if (!before_pack) before_pack = SwitchSet(kSwitch) ? SwitchValue(kSwitch) : "";
    if (!platform::SetEnv(kSwitch, pack.c_str())) return "cannot set MSU-1 resource environment";
  } else if (before_pack) {
    if (!platform::SetEnv(kSwitch, before_pack->empty() ? nullptr : before_pack->c_str()))
      return "cannot restore MSU-1 resource environment";
    // Forgotten after a successful restore, so that a failed one can be tried again at the next
    // commit.
    before_pack.reset();
  }
  return {};
}

// Since sha256_file leaves out a copier header, an image with one matches the same target as an
// image without.
Error CheckImage(const Runtime& runtime, const std::string& rom_path) {
  std::string digest;
  if (Error error = sha256_file(rom_path, digest)) return error;
  if (digest == runtime.target_sha256) return {};
  return "The selected ROM does not match this mod catalog target.";
}

// What a launcher's page of mods would highlight, for a start that has none to show it.
void ReportConflicts(const Validation& validation) {
  for (const Diagnostic& diagnostic : validation.diagnostics)
    std::fprintf(stderr, "mods: %s/%s: %s\n", diagnostic.package_id.c_str(),
                 diagnostic.feature_id.c_str(), diagnostic.message.c_str());
}

}  // namespace

Error mod_runtime_initialize(Runtime& runtime) {
  if (runtime.target_id.empty() || !valid_sha256(runtime.target_sha256))
    return "invalid SNES mod target identity";
  // Packages must be known before the state is read, because a resource row without a feature is
  // resolved by searching them. Validation needs both. The flag is set last, so it stays false
  // after any error.
  if (Error error = DiscoverPackages(runtime)) return error;
  if (Error error = load_state(runtime)) return error;
  runtime.current = validate(runtime);
  publish_variants(runtime);
  runtime.initialized = true;
  return {};
}

Error mod_runtime_commit(Runtime& runtime, const std::string& rom_path) {
  // An empty path skips the image check.
  if (Error error = rom_path.empty() ? Error() : CheckImage(runtime, rom_path)) return error;
  // Validated afresh, as the choices may have changed since the last time.
  runtime.current = validate(runtime);
  if (!runtime.current.ok()) {
    ReportConflicts(runtime.current);
    return "Resolve the highlighted mod conflicts before Play.";
  }
  if (Error error = save_state(runtime)) return error;
  // Follows the save, so a failed write leaves the former committed plan. An error further down
  // leaves both the file and this plan at the new choices.
  runtime.committed = runtime.current;

  std::string pack;
  if (Error error = FindMsu1Pack(runtime, pack)) return error;
  if (Error error = HandOverMsu1Pack(pack)) return error;
  // Repeated because a different version of a package, with other variants, may have been selected
  // since initialisation.
  publish_variants(runtime);
  return {};
}

}  // namespace mods
