/*
 * Wraps std::filesystem and the native calls behind UTF-8 names, which ToPath() converts at each
 * use. The error_code overloads are used throughout, so file system failures come back as false,
 * null or nothing instead of exceptions. The steps of writing, renaming and removing first ask
 * Permitted(), where a hook can make them fail. Both whole-file readers at the end share
 * ReadAll().
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/native_files.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

bool Permitted(FileStep step) {
  if (!g_file_step_hook || g_file_step_hook(step)) return true;
  // Callers look at errno after a failure, so a refused step has to set it as a real one would.
  errno = EIO;
  return false;
}

// Follows links. The error is dropped because the type tells enough: a missing file is not_found,
// and other failures give another type.
fs::file_type TypeOf(const std::string& path) {
  std::error_code error;
  return fs::status(ToPath(path), error).type();
}

// Looks at a link itself, so that RemoveFile() can remove a link to a folder.
fs::file_type OwnTypeOf(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(ToPath(path), error).type();
}

// Reads into a buffer that doubles until a read leaves space in it. A file that claims 100 bytes
// gets 101 and is done in one read. One that claims 0 but holds 5 goes through 1, 2, 4 and 8,
// keeping what it has each time.
template <typename Buffer>
std::optional<Buffer> ReadAll(const std::string& path) {
  // Nothing that is read whole comes near this.
  constexpr uint64_t kLargestFile = uint64_t{1} << 30;
  const File file = OpenFile(path, "r");
  if (!file) return std::nullopt;
  // A pipe may never end and a device may never stop giving bytes.
  const std::optional<uint64_t> known_size = native::RegularFileSize(file.get());
  if (!known_size) {
    errno = ENODEV;
    return std::nullopt;
  }
  Buffer contents;
  size_t size = 0;
  // One byte beyond the known size finds the end in the same read. Some of the system's own files
  // claim to be empty, and a file may grow meanwhile.
  for (uint64_t room = *known_size + 1; room <= kLargestFile; room *= 2) {
    contents.resize(room);
    size += std::fread(contents.data() + size, 1, room - size, file.get());
    if (std::ferror(file.get())) return std::nullopt;
    // The stream has no error, so a short read means the end of the file.
    if (size < room) {
      contents.resize(size);
      return contents;
    }
  }
  errno = EFBIG;
  return std::nullopt;
}

}  // namespace

bool (*g_file_step_hook)(FileStep step) = nullptr;

File OpenFile(const std::string& path, const char* mode) {
  // Linux lets fopen open a folder for reading and fails only at the first read, so folders are
  // turned away here.
  if (IsFolder(path)) {
    errno = EISDIR;
    return nullptr;
  }
  // "r+" needs an existing file and creates nothing, so it is not asked about.
  if (mode[0] != 'r' && !Permitted(FileStep::kCreate)) return nullptr;
  std::string plain_mode = mode;
  std::erase(plain_mode, 'b');
  return native::Open(ToPath(path), plain_mode);
}

File CreateNewFile(const std::string& path, Access access) {
  return Permitted(FileStep::kCreate) ? native::CreateNew(ToPath(path), access) : nullptr;
}

bool Write(std::FILE* file, ByteSpan bytes) {
  // Empty spans skip fwrite, as their pointer may be null. Success may only mean that the bytes
  // are buffered; FlushToDisk() or Close() meets the later errors.
  return Permitted(FileStep::kWrite) &&
         (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
}

bool FlushToDisk(std::FILE* file) {
  // fflush hands the stream's buffer to the system and must come before the sync, which cannot
  // reach bytes still in the buffer.
  return Permitted(FileStep::kFlush) && std::fflush(file) == 0 && !std::ferror(file) &&
         native::Sync(file);
}

bool Close(File file) {
  // When the hook refuses, the stream is still closed, by the destructor of `file`.
  if (!file || !Permitted(FileStep::kClose)) return false;
  // Read before fclose, after which the stream may not be touched.
  const bool intact = !std::ferror(file.get());
  // release() gives up ownership, or the deleter would close the stream a second time.
  return std::fclose(file.release()) == 0 && intact;
}

bool WriteWholeFile(const std::string& path, ByteSpan bytes) {
  File file = OpenFile(path, "w");
  return file && Write(file.get(), bytes) && Close(std::move(file));
}

bool RenameOver(const std::string& from, const std::string& to) {
  return Permitted(FileStep::kRename) && native::Rename(ToPath(from), ToPath(to));
}

bool RemoveFile(const std::string& path) {
  // fs::remove would also take an empty folder, so folders are refused first.
  if (OwnTypeOf(path) == fs::file_type::directory || !Permitted(FileStep::kRemove)) return false;
  std::error_code error;
  fs::remove(ToPath(path), error);
  // A file that was not there sets no error and so counts as removed.
  return !error;
}

File CreateFileAfresh(const std::string& path) {
  if (!RemoveFile(path)) return nullptr;
  // If something takes the name after the removal, this fails instead of opening it.
  return CreateNewFile(path);
}

bool RestrictToOwner(const std::string& path) { return native::RestrictToOwner(ToPath(path)); }

bool Exists(const std::string& path) { return TypeOf(path) != fs::file_type::not_found; }
bool IsFile(const std::string& path) { return TypeOf(path) == fs::file_type::regular; }
bool IsFolder(const std::string& path) { return TypeOf(path) == fs::file_type::directory; }

std::optional<uint64_t> FileSize(const std::string& path) {
  std::error_code error;
  const uint64_t size = fs::file_size(ToPath(path), error);
  return error ? std::nullopt : std::optional(size);
}

std::optional<std::time_t> ModificationTime(const std::string& path) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(ToPath(path), error);
  if (error) return std::nullopt;
  // The file clock may count from another epoch, so it is converted first. The result may lose
  // fractions of a second.
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
}

bool WrittenAfter(const std::string& path, const std::string& other) {
  std::error_code error, other_error;
  const fs::file_time_type time = fs::last_write_time(ToPath(path), error);
  const fs::file_time_type other_time = fs::last_write_time(ToPath(other), other_error);
  // Compares the file system's own times, so writes within the same second can still be told
  // apart. Equal times give false.
  return !error && !other_error && time > other_time;
}

bool MakeFolders(const std::string& path) {
  std::error_code ignored;
  return MakeFolders(path, ignored);
}

bool MakeFolders(const std::string& path, std::error_code& error) {
  fs::create_directories(ToPath(path), error);
  // create_directories returns false for a folder that already exists, so the outcome is looked up
  // instead.
  return IsFolder(path);
}

bool MakeNewFolder(const std::string& path) {
  std::error_code error;
  // Also false, without an error, when the folder is already there.
  return std::filesystem::create_directory(ToPath(path), error);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::error_code ignored;
  return ListFolder(path, ignored);
}

std::vector<std::string> ListFolder(const std::string& path, std::error_code& error) {
  std::vector<std::string> names;
  // An error midway ends the loop but keeps the names found so far; only `error` tells such a list
  // from a full one.
  for (fs::directory_iterator it(ToPath(path), error), end; !error && it != end;
       it.increment(error))
    names.push_back(FromPath(it->path().filename()));
  std::ranges::sort(names);
  return names;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(ToPath(path), error);
  // On failure the path comes back as it was given, possibly still relative.
  return error ? path : FromPath(absolute);
}

std::string WorkingFolder() {
  std::error_code error;
  return FromPath(fs::current_path(error));
}

bool SetWorkingFolder(const std::string& path) {
  std::error_code error;
  // Applies to the whole process: relative paths in every thread now start from here.
  fs::current_path(ToPath(path), error);
  return !error;
}

std::string ExecutableFolder() { return FromPath(ToPath(ExecutablePath()).parent_path()); }

}  // namespace platform

// Line ends arrive as they are in the file, since no text conversion takes place.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  return platform::ReadAll<std::string>(path);
}

std::optional<ByteArray> ReadFileBytes(const std::string& path) {
  return platform::ReadAll<ByteArray>(path);
}
