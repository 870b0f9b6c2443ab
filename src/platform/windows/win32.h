// The Windows API, and what most uses of it need: UTF-16, closing handles, optional functions.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Empty when the text is not valid UTF-8.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Takes ownership of a handle. Either of Windows' two ways of saying "none" becomes null.
inline Handle Own(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// A function that not every Windows has, from a system library; null when it is missing.
template <typename Function>
Function* SystemFunction(const wchar_t* library, const char* name) {
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace platform
