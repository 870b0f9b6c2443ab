/*
 * Connects the standard streams to a console and offers the descriptor calls needed to divert them
 * through a pipe. HandleOf and IsRedirected find out what a stream leads to. Output that goes to a
 * file or pipe is left there when a console is shown, and a stream without a handle is reopened
 * before it is pointed elsewhere.
 */
#include "platform/standard_streams.h"

#include "platform/windows/win32.h"

#include <fcntl.h>
#include <io.h>

#include "platform/native_streams.h"

namespace platform {
namespace {

// A program without a console starts with streams that have no descriptor, or one with no handle.
HANDLE HandleOf(std::FILE* stream) {
  const intptr_t handle = _fileno(stream) >= 0 ? _get_osfhandle(_fileno(stream)) : -1;
  return handle == -1 || handle == -2 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

bool IsRedirected(std::FILE* stream) {
  const DWORD type = HandleOf(stream) ? GetFileType(HandleOf(stream)) : FILE_TYPE_UNKNOWN;
  // A console counts as a character device, as does NUL, so neither is taken for a redirection.
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void ShowStreamsOnConsole() {
  if (!GetConsoleWindow() && !AttachConsole(ATTACH_PARENT_PROCESS) && !AllocConsole()) return;
  for (std::FILE* stream : {stdout, stderr})
    if (!IsRedirected(stream)) std::freopen("CONOUT$", "w", stream);
  std::freopen("CONIN$", "r", stdin);
}

namespace native {

bool HasReader(std::FILE* stream) {
  DWORD mode;
  // A console answers GetConsoleMode and NUL does not, which tells the two apart.
  return IsRedirected(stream) || (HandleOf(stream) && GetConsoleMode(HandleOf(stream), &mode));
}

bool MakePipe(int& read_end, int& write_end) {
  int ends[2];
  // A child that inherited the write end would keep the pipe open, and the reader would not see
  // its end.
  if (_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) != 0) return false;
  read_end = ends[0];
  write_end = ends[1];
  return true;
}

int DuplicateDescriptor(std::FILE* stream) {
  const int copy = _dup(_fileno(stream));
  if (copy >= 0)
    SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(copy)), HANDLE_FLAG_INHERIT, 0);
  return copy;
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

bool PointStreamAt(std::FILE* stream, int descriptor) {
  // _dup2 needs a descriptor to replace, so a stream without one is first opened on NUL.
  if (!HandleOf(stream) && !std::freopen("NUL", "w", stream)) return false;
  return _dup2(descriptor, _fileno(stream)) == 0;
}

size_t ReadSome(int descriptor, std::span<char> buffer) {
  const int count = _read(descriptor, buffer.data(), static_cast<unsigned>(buffer.size()));
  // The end of the data and an error both give 0.
  return count > 0 ? count : 0;
}

bool WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const int count = _write(descriptor, text.data(), static_cast<unsigned>(text.size()));
    if (count <= 0) return false;
    text.remove_prefix(count);
  }
  return true;
}

void RunAfterSanitizerReport(void (*)()) {}  // MinGW has no sanitizers.

void SurviveBrokenPipes() {}  // Windows has no signal for them.

}  // namespace native
}  // namespace platform
