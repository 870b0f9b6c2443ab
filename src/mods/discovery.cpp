// Finds packages at <root>/packages/<id>/<version>/manifest.toml.
#include "mods/runtime.h"
#include "platform/files.h"

namespace mods {
namespace {

// Reserved: AddPackage refuses a folder package with this id, so it cannot stand in for the
// built-in one.
constexpr char kCoveragePackageId[] = "korvane.diagnostics.coverage";

// The only target row is the runtime's own target, so the package fits whichever game is running.
// The builtin flag keeps it from counting as an installed package when the host asks whether any
// package feature is on.
Package CoveragePackage(const Runtime& runtime) {
  return {
      .builtin = true,
      .id = kCoveragePackageId,
      .version = "1.0.0",
      .name = "Developer diagnostics",
      .author = "korvane",
      .description = "Local diagnostics shared by every SNES game.",
      .targets = {{runtime.target_id, runtime.target_sha256}},
      .features = {{.id = "capture",
                    .name = "Coverage Capture",
                    .description = "Record interpreted code and AOT candidates to local files. "
                                   "Checkpoints are saved automatically during play and on exit.",
                    .group = "Developer"}}};
}

// Calls visit(name, path) for each folder inside `folder`, until one gives an error.
template <typename Visit>
Error ForEachSubfolder(const std::string& folder, Visit visit) {
  std::error_code failure;
  const std::vector<std::string> names = platform::ListFolder(folder, failure);
  if (failure) return "cannot scan mods directory: " + failure.message();
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (!platform::IsFolder(path)) continue;
    if (Error error = visit(name, path)) return error;
  }
  return {};
}

Error AddPackage(Runtime& runtime, const std::string& id, const std::string& version,
                 const std::string& folder) {
  const std::string manifest = folder + "/manifest.toml";
  // A version folder without a manifest is passed over, not reported as an error.
  if (!platform::IsFile(manifest)) return {};
  Package package = {.directory = folder};
  if (Error error = read_manifest(manifest, package)) return error;
  // The map is keyed by folder names, so they must agree with the manifest: packages/foo/1.2 has
  // to hold id "foo" and version "1.2".
  if (package.id != id || package.version != version)
    return "package directory does not match manifest: " + manifest;
  if (id == kCoveragePackageId)
    return "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";
  runtime.packages[id][version] = std::move(package);
  return {};
}

Error scan_packages(Runtime& runtime, const std::string& packages) {
  return ForEachSubfolder(packages, [&](const std::string& id, const std::string& versions) {
    return ForEachSubfolder(versions, [&](const std::string& version, const std::string& folder) {
      return AddPackage(runtime, id, version, folder);
    });
  });
}

}  // namespace

Error DiscoverPackages(Runtime& runtime) {
  const std::string own = runtime.root + "/packages", shipped = runtime.shipped_root + "/packages";
  // Made before the scan, because listing a missing folder would count as a failure. The shipped
  // root is only read, so its folder is tested for and not created.
  if (std::error_code failure; !platform::MakeFolders(own, failure))
    return "cannot create mods directory: " + failure.message();
  if (!runtime.shipped_root.empty() && runtime.shipped_root != runtime.root &&
      platform::IsFolder(shipped))
    if (Error error = scan_packages(runtime, shipped)) return error;
  // Scanned after the shipped root, so the player's copy of the same id and version replaces the
  // shipped one. Other versions stay side by side.
  if (Error error = scan_packages(runtime, own)) return error;
  // Added last, and only when both scans went through: the first bad package ends discovery with
  // its error.
  const Package builtin = CoveragePackage(runtime);
  runtime.packages[builtin.id][builtin.version] = builtin;
  return {};
}

}  // namespace mods
