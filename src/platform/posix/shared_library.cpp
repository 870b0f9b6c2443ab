/*
 * Wraps the dynamic loader behind an opaque handle: RTLD_NOW makes a missing function fail the
 * load instead of a later call, and RTLD_LOCAL keeps the library's symbols from other libraries.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

const char* SharedLibraryExtension() { return ".so"; }

SharedLibrary* OpenSharedLibrary(const std::string& path) {
  return static_cast<SharedLibrary*>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void CloseSharedLibrary(SharedLibrary* library) { dlclose(library); }

void* FindExport(SharedLibrary* library, const char* name) { return dlsym(library, name); }

void PinGamepadLibrary() {}

}  // namespace platform
