/*
 * Wraps the Windows DLL calls, passing the module handle round as an opaque SharedLibrary pointer
 * that is cast back on use.
 */
#include "platform/shared_library.h"

#include "platform/windows/win32.h"

namespace platform {

const char* SharedLibraryExtension() { return ".dll"; }

SharedLibrary* OpenSharedLibrary(const std::string& path) {
  return reinterpret_cast<SharedLibrary*>(LoadLibraryW(Widen(path).c_str()));
}

void CloseSharedLibrary(SharedLibrary* library) { FreeLibrary(reinterpret_cast<HMODULE>(library)); }

void* FindExport(SharedLibrary* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void PinGamepadLibrary() {
  // The handle is never freed, so the DLL stays loaded.
  LoadLibraryExW(L"xinput1_4.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace platform
