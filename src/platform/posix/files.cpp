/*
 * Implements the file operations on POSIX descriptors, which allow flags and checks that a stream
 * alone does not offer. A descriptor that becomes a stream belongs to the returned File from then
 * on. Paths are passed through as bytes, without conversion from or to UTF-8.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_files.h"

namespace fs = std::filesystem;

namespace platform {

File native::Open(const fs::path& path, const std::string& mode) {
  if (mode != "r") return File(std::fopen(path.c_str(), (mode + "e").c_str()));  // Not inherited.
  // Without O_NONBLOCK the open of a named pipe waits for a writer, perhaps for ever. Reads wait
  // for bytes again afterwards, as a stream expects.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  File file(fdopen(descriptor, "r"));
  // fdopen() takes over the descriptor only when it succeeds.
  if (!file) close(descriptor);
  return file;
}

File native::CreateNew(const fs::path& path, Access access) {
  // O_EXCL fails if the name exists, even as a dangling link, so nothing is overwritten. The mode
  // is set at creation, so an owner-only file is never open to others for a moment first.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              access == Access::kOwnerOnly ? 0600 : 0666);
  if (descriptor < 0) return nullptr;
  File file(fdopen(descriptor, "w"));
  if (!file) close(descriptor);
  return file;
}

// Covers only what the kernel has been given: bytes still in the stream's buffer need an fflush()
// before.
bool native::Sync(std::FILE* file) { return fsync(fileno(file)) == 0; }

std::optional<uint64_t> native::RegularFileSize(std::FILE* file) {
  struct stat facts = {};
  if (fstat(fileno(file), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(facts.st_size);
}

bool native::RestrictToOwner(const fs::path& path) {
  // One descriptor serves the check and the change, so both concern the same file even if the path
  // is replaced in between. A symbolic link is refused. Mode 0640 becomes 0600, while 0400 already
  // shuts others out and stays.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat facts = {};
  const bool done = fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) &&
                    ((facts.st_mode & 077) == 0 || fchmod(descriptor, S_IRUSR | S_IWUSR) == 0);
  close(descriptor);
  return done;
}

bool native::Rename(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  // The new name survives a power loss only once its folder is on the disk too.
  const int folder = open(to.has_parent_path() ? to.parent_path().c_str() : ".", O_CLOEXEC);
  // The rename has happened by now, so a folder that cannot be opened or synced does not turn the
  // result into a failure.
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool Seek(std::FILE* file, int64_t offset, int origin) { return fseeko(file, offset, origin) == 0; }
int64_t Tell(std::FILE* file) { return ftello(file); }

std::string ExecutablePath() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

fs::path ToPath(std::string_view utf8) { return utf8; }
std::string FromPath(const fs::path& path) { return path; }

}  // namespace platform
