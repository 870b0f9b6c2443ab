// Files and folders, named in UTF-8 on every platform. Streams are always binary.
//
// Anything that a player would miss is written through platform/atomic_file.h instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace platform {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Access { kShared, kOwnerOnly };

// As fopen ("r", "w", "a", "r+"), but a folder does not open, and opening to read never waits for
// the writer of a named pipe. Null with errno set on failure.
[[nodiscard]] File OpenFile(const std::string& path, const char* mode);
// Creates a file for writing. Never opens an existing one: that fails with EEXIST.
[[nodiscard]] File CreateNewFile(const std::string& path, Access access = Access::kShared);
// Creates the file afresh for writing in place. Whatever had the name goes first, so that a link
// planted there is replaced, and what it leads to is left alone.
[[nodiscard]] File CreateFileAfresh(const std::string& path);

[[nodiscard]] bool Write(std::FILE* file, ByteSpan bytes);
[[nodiscard]] bool Seek(std::FILE* file, int64_t offset, int origin = SEEK_SET);
int64_t Tell(std::FILE* file);
[[nodiscard]] bool FlushToDisk(std::FILE* file);
// False when this or any earlier write to the stream failed.
[[nodiscard]] bool Close(File file);

// Writes a file in place, for output that can be made again.
[[nodiscard]] bool WriteWholeFile(const std::string& path, ByteSpan bytes);

// Renames `from` over `to` in one step: at every moment `to` is its old self or all of `from`.
[[nodiscard]] bool RenameOver(const std::string& from, const std::string& to);
// True when the file is gone afterwards, also if it never was there. A link goes, not its target.
bool RemoveFile(const std::string& path);
// Makes an existing file readable and writable by its owner alone. A link is not followed.
bool RestrictToOwner(const std::string& path);

// False only when there is certainly nothing there, so an unreadable file still exists.
bool Exists(const std::string& path);
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
std::optional<std::time_t> ModificationTime(const std::string& path);
// Whether both files are there and `path` was written after `other`, to the file system's finest.
bool WrittenAfter(const std::string& path, const std::string& other);
// Creates the folder and its parents. True when it exists afterwards.
bool MakeFolders(const std::string& path);
bool MakeFolders(const std::string& path, std::error_code& error);
// Creates one folder. False when it cannot, or when the name is taken.
[[nodiscard]] bool MakeNewFolder(const std::string& path);
// The names in a folder, sorted as bytes; none when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path, std::error_code& error);

std::string AbsolutePath(const std::string& path);
std::string WorkingFolder();
[[nodiscard]] bool SetWorkingFolder(const std::string& path);
std::string ExecutablePath();
std::string ExecutableFolder();  // Without a final slash.

// To and from std::filesystem. A name that the platform cannot spell gives an empty path.
std::filesystem::path ToPath(std::string_view utf8);
std::string FromPath(const std::filesystem::path& path);

// Lets a test fail, or die at, each step of a write. When set, it is asked before the step; false
// makes the step fail as a full or broken disk would.
enum class FileStep { kCreate, kWrite, kFlush, kClose, kRename, kRemove };
extern bool (*g_file_step_hook)(FileStep step);

}  // namespace platform

// A whole file, as text or as bytes. Nothing when it cannot be opened or read to its end, and at
// once when it is not a regular file (a pipe or a device) or holds more than a gibibyte; errno is
// then ENOENT if it is simply not there, ENODEV if it is no regular file, EFBIG if it is too large.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);
[[nodiscard]] std::optional<ByteArray> ReadFileBytes(const std::string& path);
