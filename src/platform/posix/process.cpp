/*
 * Tells about this process and starts others. Both ways of starting a program share one helper and
 * differ only in whether they wait for the child to end. A failed start leaves its reason in
 * errno, where LastSystemError() finds it as long as no other call comes between.
 */
#include "platform/process.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::optional<pid_t> Spawn(std::vector<std::string> command) {
  if (command.empty()) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn() returns its error instead of setting errno, so it is stored there. It takes
  // argv[0] as a path and does not search PATH.
  errno = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  return errno == 0 ? std::optional(child) : std::nullopt;
}

}  // namespace

uint32_t ProcessId() { return getpid(); }

void NameThisThread(const std::string& name) {
  constexpr size_t kLongestName = 15;
  pthread_setname_np(pthread_self(), name.substr(0, kLongestName).c_str());
}

bool ProcessIsRunning(uint32_t id) {
  const auto process = static_cast<pid_t>(id);
  // Signal 0 only checks for existence, and EPERM means that the process exists but may not be
  // signalled. Ids of 0 and below would address process groups.
  return process > 0 && (kill(process, 0) == 0 || errno == EPERM);
}

uint32_t LastSystemError() { return errno; }

uint32_t ProcessCodePage() { return 65001; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool SetEnv(const char* name, const char* value) {
  return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool StartProcess(const std::vector<std::string>& command) { return Spawn(command).has_value(); }

std::optional<int> RunProcess(const std::vector<std::string>& command) {
  const std::optional<pid_t> child = Spawn(command);
  if (!child) return std::nullopt;
  int status = 0;
  while (waitpid(*child, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  // A child that a signal ended gets 128 plus its number: SIGKILL, which is 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform
