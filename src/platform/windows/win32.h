// The Windows API, and the two things that every use of it needs: UTF-16 and closing handles.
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

}  // namespace platform
