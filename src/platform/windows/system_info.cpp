/*
 * Collects facts about the machine and the program's own image for QuerySystem, and lists the
 * modules loaded in this process. Calls that fail leave zeros or a shorter list instead of
 * reporting an error.
 */
#include "platform/system_info.h"

#include "platform/windows/win32.h"

#include <psapi.h>

#include <algorithm>

#include "util/text.h"

namespace platform {
namespace {

// GetVersionEx reports what the program claims to support; this tells the truth.
std::string WindowsVersion() {
  OSVERSIONINFOW version = {sizeof version};
  if (const auto query =
          SystemFunction<LONG WINAPI(OSVERSIONINFOW*)>(L"ntdll.dll", "RtlGetVersion"))
    query(&version);
  // Without RtlGetVersion the numbers stay 0, giving 0.0.0.
  return Format("%lu.%lu.%lu", version.dwMajorVersion, version.dwMinorVersion,
                version.dwBuildNumber);
}

uint32_t LinkTime() {
  // The module handle is the address at which the program is mapped, so its headers can be read
  // from memory.
  const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt->FileHeader.TimeDateStamp : 0;
}

}  // namespace

SystemInfo QuerySystem() {
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  MEMORYSTATUSEX memory = {sizeof memory};
  GlobalMemoryStatusEx(&memory);
  return {.platform = "windows",
          .version = WindowsVersion(),
          .architecture = system.wProcessorArchitecture,
          .processors = system.dwNumberOfProcessors,
          .total_memory = memory.ullTotalPhys,
          .available_memory = memory.ullAvailPhys,
          .link_time = LinkTime()};
}

std::vector<Module> LoadedModules() {
  HMODULE handles[256];
  DWORD needed = 0;
  // The program itself comes first, and StartSampler relies on that.
  if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed)) return {};
  std::vector<Module> modules;
  // `needed` counts the bytes for all modules and can exceed the array: 300 modules need 2400
  // bytes, and the first 256 are taken.
  for (size_t i = 0; i < std::min(needed / sizeof(HMODULE), std::size(handles)); ++i) {
    MODULEINFO info;
    if (!GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info)) continue;
    wchar_t path[512];
    const DWORD length = GetModuleFileNameW(handles[i], path, std::size(path));
    modules.push_back(
        {reinterpret_cast<uint64_t>(info.lpBaseOfDll), info.SizeOfImage, Narrow({path, length})});
  }
  return modules;
}

}  // namespace platform
