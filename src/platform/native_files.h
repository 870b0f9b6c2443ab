// The file operations that each platform implements in its own way. Private to platform/.
#pragma once

#include "platform/files.h"

namespace platform::native {

File Open(const std::filesystem::path& path, const std::string& mode);
File CreateNew(const std::filesystem::path& path, Access access);
bool Sync(std::FILE* file);
// The size of what the stream reads, or nothing when that is not a regular file.
std::optional<uint64_t> RegularFileSize(std::FILE* file);
bool RestrictToOwner(const std::filesystem::path& path);
bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform::native
