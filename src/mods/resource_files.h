// Whether the file or folder that a player chose for a resource is the right one.
#pragma once

#include <string>

#include "mods/package.h"

struct RomCatalogEntry;

namespace mods {

struct ResourceStatus {
  bool ok;
  std::string text;  // For the player, either way.
};

// A file is hashed again only when its size or time has changed.
ResourceStatus validate_resource_file(const Resource& resource, const std::string& path);

// The digest of a cartridge image, without its copier header.
[[nodiscard]] Error sha256_file(const std::string& path, std::string& digest);

void SetRomCatalog(const RomCatalogEntry* entries, size_t count);

}  // namespace mods
