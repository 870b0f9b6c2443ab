/*
 * Starts and watches processes, and reads or sets a few facts about the current one. StartProcess
 * and RunProcess both go through Spawn, which turns the list of arguments into the single command
 * line that Windows passes on; RunProcess then waits for the child without a time limit.
 */
#include "platform/process.h"

#include "platform/windows/win32.h"

#include <shellapi.h>

#include <cstdlib>

namespace platform {
namespace {

// Quotes an argument so that CommandLineToArgvW gives it back: backslashes are special only in
// front of a double quote.
std::string Quoted(std::string_view argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    // Doubles the backslashes in front of a quote and adds one for the quote itself: a\"b becomes
    // a\\\"b. Those before the closing quote are doubled too.
    if (c == '"') quoted.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, '\\') + '"';
}

Handle Spawn(const std::vector<std::string>& command) {
  if (command.empty()) return nullptr;
  std::wstring line;
  for (const std::string& argument : command)
    line += (line.empty() ? L"" : L" ") + Widen(Quoted(argument));
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION child = {};
  // The program is taken from command[0] as a path, without a search through PATH. CreateProcessW
  // may write to the command line, so it gets a mutable buffer.
  if (!CreateProcessW(Widen(command[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &child))
    return nullptr;
  CloseHandle(child.hThread);
  return Own(child.hProcess);
}

}  // namespace

uint32_t ProcessId() { return GetCurrentProcessId(); }

// Windows 10 has it since version 1607; older ones leave the thread unnamed.
void NameThisThread(const std::string& name) {
  static const auto describe = SystemFunction<HRESULT WINAPI(HANDLE, const wchar_t*)>(
      L"kernel32.dll", "SetThreadDescription");
  if (describe) describe(GetCurrentThread(), Widen(name).c_str());
}

bool ProcessIsRunning(uint32_t id) {
  const Handle process = Own(OpenProcess(SYNCHRONIZE, FALSE, id));
  // Denied access proves that the process exists.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process can still be opened while someone holds a handle to it, so its state is
  // checked as well.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

uint32_t LastSystemError() { return GetLastError(); }

uint32_t ProcessCodePage() { return GetACP(); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool SetEnv(const char* name, const char* value) {
  // An empty value removes the variable, just as null does.
  return _putenv_s(name, value ? value : "") == 0;
}

bool StartProcess(const std::vector<std::string>& command) { return Spawn(command) != nullptr; }

std::optional<int> RunProcess(const std::vector<std::string>& command) {
  const Handle child = Spawn(command);
  DWORD exit_code = 0;
  if (!child || WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.get(), &exit_code))
    return std::nullopt;
  // A crash code becomes negative: 0xC0000005 turns into -1073741819.
  return static_cast<int>(exit_code);
}

}  // namespace platform
