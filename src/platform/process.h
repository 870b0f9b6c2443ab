// This process, its environment, and starting others. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

uint32_t ProcessId();
bool ProcessIsRunning(uint32_t id);

// Names the calling thread for debuggers and crash reports: at most 15 bytes show on Linux.
void NameThisThread(const std::string& name);

// The system's number for why this thread's last call to it failed.
uint32_t LastSystemError();

// The code page in which libraries take narrow paths: 65001 for UTF-8.
uint32_t ProcessCodePage();

// The arguments of main(), which on Windows are not UTF-8 as they come.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Sets a variable, visibly to getenv and to child processes; null removes it. Windows has no empty
// variables, so there an empty value removes it too. Read with util/switches.h.
bool SetEnv(const char* name, const char* value);

// command[0] is the program's path. No shell is involved: each argument arrives as it is.
[[nodiscard]] bool StartProcess(const std::vector<std::string>& command);
// The same, but waits for the exit code. Nothing when the program could not be started.
[[nodiscard]] std::optional<int> RunProcess(const std::vector<std::string>& command);

}  // namespace platform
