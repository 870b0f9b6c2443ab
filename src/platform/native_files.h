// The file operations that each platform implements in its own way. Private to platform/.
#pragma once

#include "platform/files.h"

namespace platform::native {

File Open(const std::filesystem::path& path, const std::string& mode);
File CreateNew(const std::filesystem::path& path, Access access);
bool Sync(std::FILE* file);
bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform::native
