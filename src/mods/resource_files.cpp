/*
 * Judges the path chosen for a resource and returns a verdict with text to show. An empty path is
 * settled first, then the kind and size of what is on disk, and contents are hashed just for
 * resources that state a normalized SHA-256. Digests are remembered by path, next to the messages
 * for wrong ROMs, which depend on the catalog in use. A new catalog therefore drops the messages
 * and keeps the digests. This shared state has no lock, so callers must not overlap.
 */
#include "mods/resource_files.h"

#include <map>

#include "host/rom_identity.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/text.h"

namespace mods {
namespace {

struct HashMemo {
  uint64_t size = 0;
  std::filesystem::file_time_type modified;
  std::string sha256;
  std::map<std::string, std::string> wrong_rom_status;  // By the digest that was expected.
};

std::map<std::string, HashMemo> s_memos;  // By path.
// A view that owns nothing: the array handed to SetRomCatalog must outlive its use here.
std::span<const RomCatalogEntry> s_rom_catalog;

// Runs after the digests were found to differ, so a verdict of verified gets the plain message, as
// does one without text. VerifyRom takes an empty status to mean not yet worked out.
std::string wrong_rom_status_uncached(const Resource& resource, const std::string& path) {
  const RomIdentityVerdict verdict =
      snes_rom_identity_check_file(path, {resource.normalized_sha256, s_rom_catalog});
  if (verdict.code == RomVerdictCode::kVerified || verdict.message.empty())
    return "Wrong ROM: select the original supported version";
  return std::string(CutUtf8(verdict.message, 255));
}

ResourceStatus VerifyRom(const Resource& resource, const std::string& path) {
  constexpr uint64_t kLargestRom = 64 << 20;
  // A size that cannot be read becomes the largest number and so fails the limit below.
  const uint64_t size = platform::FileSize(path).value_or(UINT64_MAX);
  if (size > kLargestRom) return {false, "ROM size is invalid"};
  std::error_code no_time;
  const auto modified = std::filesystem::last_write_time(platform::ToPath(path), no_time);
  if (no_time) return {false, "Cannot read ROM"};

  HashMemo& memo = s_memos[path];
  if (memo.sha256.empty() || memo.size != size || memo.modified != modified) {
    // Clears the digest and the old messages along with the stamp. If hashing then fails, the
    // digest stays empty and the next call tries again.
    memo = {size, modified};
    if (sha256_file(path, memo.sha256)) return {false, "Cannot read ROM"};
  }
  if (memo.sha256 == resource.normalized_sha256) return {true, "ROM verified"};
  std::string& status = memo.wrong_rom_status[resource.normalized_sha256];
  if (status.empty()) status = wrong_rom_status_uncached(resource, path);
  return {false, status};
}

Error CheckKindAndSize(const Resource& resource, const std::string& path) {
  const bool is_folder = platform::IsFolder(path), either = resource.format == "file-or-directory";
  if (resource_is_directory(resource)) return is_folder ? Error() : "Folder not found";
  if (either && is_folder) return {};
  if (either && resource.identity == kMsu1PackIdentity && !StringEndsWithNoCase(path, ".msu"))
    return "Select an .msu file";
  if (!platform::IsFile(path)) return "File not found";
  // A size of zero means that the manifest states none.
  if (resource.size && platform::FileSize(path) != static_cast<uint64_t>(resource.size))
    return "File size does not match";
  return {};
}

}  // namespace

ResourceStatus validate_resource_file(const Resource& resource, const std::string& path) {
  if (path.empty() && !resource.required) return {true, "Not selected"};
  if (path.empty())
    return {false, resource_is_directory(resource) ? "Required: select a folder"
                                                   : "Required: select a file"};
  if (const Error error = CheckKindAndSize(resource, path)) return {false, *error};
  if (!resource.normalized_sha256.empty()) return VerifyRom(resource, path);
  return {true,
          resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch"};
}

// Leaves digest untouched on failure, which VerifyRom relies on.
Error sha256_file(const std::string& path, std::string& digest) {
  constexpr uint64_t kLargestFile = 256 << 20;
  constexpr size_t kCopierHeader = 0x200, kRomPage = 0x8000;
  if (!platform::OpenFile(path, "r")) return "cannot open " + path;
  if (platform::FileSize(path) > kLargestFile) return "archive is too large";
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return "cannot read " + path;
  // A file of 0x80200 bytes leaves 0x200 over whole pages, so its first 0x200 bytes are skipped;
  // one of 0x80000 leaves nothing and is hashed whole.
  const size_t header = bytes->size() % kRomPage == kCopierHeader ? kCopierHeader : 0;
  digest = ToHex(sha256_compute(ByteSpan(*bytes).subspan(header)));
  return {};
}

void SetRomCatalog(const RomCatalogEntry* entries, size_t count) {
  s_rom_catalog = {entries, count};
  for (auto& [path, memo] : s_memos) memo.wrong_rom_status.clear();
}

}  // namespace mods
