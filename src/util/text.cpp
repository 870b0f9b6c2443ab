/*
 * Formats text into new strings, and trims, matches, parses and checks text through views. The
 * functions that return a view hand back a piece of their argument, so the result must not outlive
 * the text it was cut from. The comparisons without case fold both sides with the one-character
 * ToLower, so bytes outside ASCII must match exactly.
 */
#include "util/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

namespace {

bool IsContinuationByte(char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatV(format, arguments);
  va_end(arguments);
  return text;
}

std::string FormatV(const char* format, va_list arguments) {
  // The first vsnprintf uses up `arguments`, so the second pass for long texts needs its own copy.
  va_list again;
  va_copy(again, arguments);
  char buffer[256];
  // vsnprintf returns the full length without the final zero, or a negative number on failure,
  // which becomes an empty text. A length of 256 already does not fit, as the zero needs a place
  // too.
  const size_t size = std::max(std::vsnprintf(buffer, sizeof buffer, format, arguments), 0);
  std::string text(buffer, std::min(size, sizeof buffer));
  if (size >= sizeof buffer) {
    text.resize(size);
    // The extra byte is the final zero, which lands on the string's own terminator.
    std::vsnprintf(text.data(), size + 1, format, again);
  }
  va_end(again);
  return text;
}

std::string ToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToLower(c);
  return result;
}

std::string ToUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToUpper(c);
  return result;
}

std::string_view TrimLeft(std::string_view text, std::string_view characters) {
  // When nothing but trimmed characters is found, npos is cut down to the size and the result is
  // empty.
  return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

std::string_view TrimRight(std::string_view text, std::string_view characters) {
  // Here npos + 1 wraps to 0, which also gives an empty result.
  return text.substr(0, text.find_last_not_of(characters) + 1);
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  return TrimLeft(TrimRight(text, characters), characters);
}

bool StringEqualsNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ToLower(x) == ToLower(y); });
}

bool StringEndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         StringEqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<std::string_view> SkipPrefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

std::optional<std::string_view> StringStartsWithNoCase(std::string_view text,
                                                       std::string_view prefix) {
  if (!StringEqualsNoCase(text.substr(0, prefix.size()), prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

std::optional<bool> ParseBool(std::string_view text) {
  for (const char* word : {"true", "yes", "on", "1"})
    if (StringEqualsNoCase(text, word)) return true;
  for (const char* word : {"false", "no", "off", "0"})
    if (StringEqualsNoCase(text, word)) return false;
  return std::nullopt;
}

std::optional<int64_t> ParseInteger(std::string_view text, int base) {
  int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // Stopping early, as at the "x" of "12x", counts as a failure. from_chars skips no blanks and
  // takes no plus sign, so " 5" and "+5" fail as well.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string_view CutUtf8(std::string_view text, size_t size) {
  // Past this check text[size] exists. It is the first byte cut off, and while it is a
  // continuation byte the cut moves left: a two-byte character cut at 1 leaves nothing.
  if (text.size() <= size) return text;
  while (size > 0 && IsContinuationByte(text[size])) --size;
  return text.substr(0, size);
}

bool IsValidUtf8(std::string_view text) {
  // Rejects characters written with more bytes than they need, such as C0 80, which decodes to 0
  // although two bytes start at 0x80.
  constexpr uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  while (!text.empty()) {
    const uint8_t lead = text[0];
    // The leading one bits give the length: E2 is 11100010, so 3. A stray continuation byte would
    // count as 1, hence its own check below.
    const size_t length = lead < 0x80 ? 1 : std::countl_one(lead);
    if (IsContinuationByte(text[0]) || length > 4 || length > text.size()) return false;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      if (!IsContinuationByte(text[i])) return false;
      code = code << 6 | (text[i] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < kSmallestOfLength[length] || code > 0x10FFFF || surrogate) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string ReplaceFilenameWithNewPath(std::string_view path, std::string_view name) {
  path.remove_suffix(FileNameOf(path).size());
  return std::string(path).append(name);
}

std::string_view FileNameOf(std::string_view path) {
  // Without a slash, npos + 1 is 0 and the whole path is the name.
  return path.substr(path.find_last_of("/\\") + 1);
}

// The set of forbidden characters is given its length of 4, because it would otherwise end at its
// zero.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos;
}
