#include "platform/text_prompt.h"

#include "platform/windows/win32.h"

#include <utility>

namespace platform {
namespace {

// The command never varies. The texts reach it in its environment, where they are only data.
constexpr wchar_t kCommand[] =
    L"powershell.exe -NoProfile -WindowStyle Hidden -Command \""
    L"Add-Type -AssemblyName Microsoft.VisualBasic; "
    L"$answer = [Microsoft.VisualBasic.Interaction]::InputBox($env:PROMPT_QUESTION, "
    L"$env:PROMPT_TITLE); "
    L"if ($answer) { Set-Content -LiteralPath $env:PROMPT_ANSWER -Value $answer -Encoding UTF8 }\"";

// By its full path, so that a file of that name in the working folder is not taken for it.
std::wstring PowerShellPath() {
  wchar_t root[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return root + std::wstring(L"\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace

bool StartTextPrompt(const std::string& title, const std::string& question,
                     const std::string& answer_path) {
  const std::pair<const wchar_t*, const std::string&> variables[] = {
      {L"PROMPT_TITLE", title}, {L"PROMPT_QUESTION", question}, {L"PROMPT_ANSWER", answer_path}};
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, Widen(value).c_str());

  std::wstring command = kCommand;
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION child = {};
  const bool started = CreateProcessW(PowerShellPath().c_str(), command.data(), nullptr, nullptr,
                                      FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  const Handle process = Own(child.hProcess), thread = Own(child.hThread);

  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name, nullptr);
  return started;
}

}  // namespace platform
