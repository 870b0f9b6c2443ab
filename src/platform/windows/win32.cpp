/*
 * Converts text between UTF-8 and UTF-16 in buffers sized for the worst case, then cut to length.
 */
#include "platform/windows/win32.h"

namespace platform {

std::wstring Widen(std::string_view utf8) {
  std::wstring utf16(utf8.size(), 0);
  utf16.resize(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8.size(),
                                   utf16.data(), utf16.size()));
  return utf16;
}

std::string Narrow(std::wstring_view utf16) {
  // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four.
  std::string utf8(3 * utf16.size(), 0);
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, utf16.data(), utf16.size(), utf8.data(), utf8.size(),
                                  nullptr, nullptr));
  return utf8;
}

}  // namespace platform
