// Libraries that are loaded while the program runs.
#pragma once

#include <string>

namespace platform {

struct SharedLibrary;

// ".dll" or ".so".
const char* SharedLibraryExtension();

// A bare name is looked for where the system keeps libraries. Null when it does not load.
[[nodiscard]] SharedLibrary* OpenSharedLibrary(const std::string& path);
void CloseSharedLibrary(SharedLibrary* library);
// Null when the library has no such export.
void* FindExport(SharedLibrary* library, const char* name);

// Keeps the system's gamepad library loaded until the process ends. Wine's can be unloaded while a
// thread of its own still runs in it, which would turn a quick exit into a crash.
void PinGamepadLibrary();

}  // namespace platform
