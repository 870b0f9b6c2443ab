/*
 * Opens, creates, renames and measures files on Windows, with UTF-8 text turned into the wide
 * paths the system wants. CreateNew and RestrictToOwner share OwnerOnlyDescriptor, which builds an
 * access list naming the user the process runs as. CreateNew and Rename translate the last Windows
 * error into errno, so callers can treat failures as they would those of the C library.
 */
#include "platform/windows/win32.h"

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>

#include "platform/native_files.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using LocalMemory = std::unique_ptr<void, decltype(&LocalFree)>;

// A descriptor that grants everything to the current user and inherits nothing. Null on failure.
LocalMemory OwnerOnlyDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Holds the TOKEN_USER and, behind it, the SID that its pointer refers to.
  alignas(TOKEN_USER) char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  HANDLE token = nullptr;
  DWORD size = 0;
  wchar_t* sid = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(Own(token).get(), TokenUser, user, sizeof user, &size) &&
      ConvertSidToStringSidW(LoadLe<TOKEN_USER>(user).User.Sid, &sid)) {
    // P keeps the folder's inheritable rights out, and the one entry allows FA, full file access,
    // to this SID.
    const std::wstring rule = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(rule.c_str(), SDDL_REVISION_1, &descriptor,
                                                         nullptr);
  }
  return {descriptor, LocalFree};
}

void SetErrnoFromLastError() {
  // Must follow the failed call directly, before another call changes the last error. Anything not
  // listed counts as EACCES.
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_DISK_FULL: errno = ENOSPC; break;
    default: errno = EACCES;
  }
}

// Unlike MoveFileEx, this succeeds while a scanner or indexer holds the target open. It needs
// Windows 10 and NTFS.
bool RenameWithPosixSemantics(const fs::path& from, const fs::path& to) {
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 1, kPosixSemantics = 2;
  // Renaming through a handle needs the DELETE right on the source.
  const Handle file = Own(CreateFileW(from.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr));
  std::error_code error;
  const std::wstring name = fs::absolute(to, error).make_preferred();
  if (!file || error) return false;

  // In bytes and not characters: a name of 10 characters takes 20.
  const DWORD name_size = name.size() * sizeof(wchar_t);
  ByteArray info(sizeof(FILE_RENAME_INFO) + name_size);
  StoreLe<DWORD>(&info[0], kReplaceIfExists | kPosixSemantics);
  StoreLe(&info[offsetof(FILE_RENAME_INFO, FileNameLength)], name_size);
  std::memcpy(&info[offsetof(FILE_RENAME_INFO, FileName)], name.data(), name_size);
  return SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info.data(), info.size());
}

}  // namespace

File native::Open(const fs::path& path, const std::string& mode) {
  return File(_wfopen(path.c_str(), Widen(mode + "b").c_str()));
}

File native::CreateNew(const fs::path& path, Access access) {
  const bool owner_only = access == Access::kOwnerOnly;
  const LocalMemory rights = owner_only ? OwnerOnlyDescriptor() : LocalMemory(nullptr, LocalFree);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, rights.get(), FALSE};
  Handle handle;
  // If the owner-only rights could not be built, no file is made, instead of one with wider
  // access.
  if (rights || !owner_only)
    handle = Own(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    SetErrnoFromLastError();
    return nullptr;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return nullptr;
  handle.release();  // The descriptor owns it now.
  File file(_fdopen(descriptor, "wb"));
  // Closing the descriptor closes the handle beneath it as well.
  if (!file) _close(descriptor);
  return file;
}

// _commit works below the stream, so buffered data must be flushed with fflush beforehand.
bool native::Sync(std::FILE* file) { return _commit(_fileno(file)) == 0; }

std::optional<uint64_t> native::RegularFileSize(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER size = {};
  // Pipes and consoles have no size to report and give nullopt.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

bool native::RestrictToOwner(const fs::path& path) {
  const LocalMemory rights = OwnerOnlyDescriptor();
  return rights && SetFileSecurityW(path.c_str(),
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    rights.get());
}

bool native::Rename(const fs::path& from, const fs::path& to) {
  // MoveFileExW steps in where the file system or Windows version lacks POSIX renames. errno then
  // tells of this second attempt.
  if (RenameWithPosixSemantics(from, to) ||
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  SetErrnoFromLastError();
  return false;
}

bool Seek(std::FILE* file, int64_t offset, int origin) {
  // fseek takes a long, which has 32 bits on Windows and would stop at 2 GiB.
  return fseeko64(file, offset, origin) == 0;
}
int64_t Tell(std::FILE* file) { return ftello64(file); }

std::string ExecutablePath() {
  constexpr DWORD kLongestPath = 32768;
  std::wstring path(kLongestPath, 0);
  // Cut to the length that was written, which is 0 on failure and gives an empty path.
  path.resize(GetModuleFileNameW(nullptr, path.data(), kLongestPath));
  return Narrow(path);
}

fs::path ToPath(std::string_view utf8) { return Widen(utf8); }
std::string FromPath(const fs::path& path) { return Narrow(path.native()); }

}  // namespace platform
