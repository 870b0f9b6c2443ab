/*
 * Supplies the descriptor and signal operations for copying output streams. Pipes and duplicates
 * are closed on exec, while dup2() onto a stream's number drops that flag, so a child inherits the
 * redirected stream only. Reads and writes start again after a signal.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_streams.h"

// Present in builds with a sanitizer.
extern "C" [[gnu::weak]] void __sanitizer_set_death_callback(void (*callback)());

namespace platform {

// Whoever wants a console here starts the program from a terminal.
void ShowStreamsOnConsole() {}

namespace native {

bool HasReader(std::FILE* stream) {
  struct stat status;
  const int descriptor = fileno(stream);
  // A character device that is no terminal, such as /dev/null, counts as having no reader.
  return fstat(descriptor, &status) == 0 && (!S_ISCHR(status.st_mode) || isatty(descriptor));
}

bool MakePipe(int& read_end, int& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = ends[0];
  write_end = ends[1];
  return true;
}

int DuplicateDescriptor(std::FILE* stream) {
  // Takes the lowest free number from 3 up, so the copy never lands on a standard stream that
  // happens to be closed.
  return fcntl(fileno(stream), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

void CloseDescriptor(int descriptor) { close(descriptor); }

bool PointStreamAt(std::FILE* stream, int descriptor) {
  return dup2(descriptor, fileno(stream)) >= 0;
}

size_t ReadSome(int descriptor, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = read(descriptor, buffer.data(), buffer.size());
    if (count >= 0) return count;
    if (errno != EINTR) return 0;
  }
}

bool WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = write(descriptor, text.data(), text.size());
    if (count < 0 && errno != EINTR) return false;
    // A pipe may take only part: after 3 of 10 bytes the loop goes on with the other 7.
    if (count > 0) text.remove_prefix(count);
  }
  return true;
}

void RunAfterSanitizerReport(void (*action)()) {
  // The weak symbol's address is null in a build without a sanitizer.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(action);
}

void SurviveBrokenPipes() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  // With the signal blocked, write() fails with EPIPE. The mask is the thread's own, so the
  // writing thread must make this call itself.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace native
}  // namespace platform
