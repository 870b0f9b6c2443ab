// Catching a crash, and finding out where every thread stood.
//
// Windows has an unhandled-exception filter, DbgHelp and minidumps. Linux has signal handlers on a
// stack of their own and backtraces, but no minidump and no source lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A hardware exception.
struct Fault {
  uint32_t code;       // The exception code on Windows, the signal number on Linux.
  uint64_t address;    // Of the instruction.
  const char* access;  // "read", "write" or "execute" for an access violation, else null.
  uint64_t accessed_address;
  void* native;  // The platform's own record of it.
};

// The handlers run on the thread that crashed. When they return the process ends: with 128 plus the
// signal number, or after a Windows exception with its code. One that hangs is cut short.
void InstallCrashHandlers(void (*on_abort)(int signal), void (*on_fault)(const Fault& fault));

// Writes to address 0.
void RaiseAccessViolation();

// Leaves no file behind when it fails.
[[nodiscard]] bool WriteMinidump(const std::string& path, const Fault* fault);

inline constexpr size_t kMaxStackFrames = 24;

struct ThreadStack {
  uint32_t id = 0;
  std::string name;
  uint64_t rip = 0, rsp = 0, rbp = 0;
  std::vector<uint64_t> frames;  // Innermost first.
};

// The calling thread is shown at the fault, if there is one. Each other thread is held only while
// its stack is noted, and nothing that it could have locked is used meanwhile. One that cannot be
// inspected is left out.
std::optional<std::vector<ThreadStack>> CaptureThreadStacks(const Fault* fault);

struct Symbol {
  std::string name = "?";
  std::string file = "?";
  uint32_t line = 0;
};
Symbol Symbolize(uint64_t address);

}  // namespace platform
