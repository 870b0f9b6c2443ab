// Formatting, comparing and trimming text. Case folding touches only the ASCII letters.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/compiler.h"

std::string Format(const char* format, ...) VG_PRINTF(1, 2);
std::string FormatV(const char* format, va_list arguments) VG_PRINTF(1, 0);

// For optional C texts, where null and empty both mean "not given".
constexpr bool HasText(const char* text) { return text && *text; }
constexpr const char* TextOr(const char* text, const char* fallback) {
  return HasText(text) ? text : fallback;
}

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
std::string_view TrimLeft(std::string_view text, std::string_view characters = kWhiteSpace);
std::string_view TrimRight(std::string_view text, std::string_view characters = kWhiteSpace);
std::string_view Trim(std::string_view text, std::string_view characters = kWhiteSpace);

bool StringEqualsNoCase(std::string_view a, std::string_view b);
bool StringEndsWithNoCase(std::string_view text, std::string_view suffix);

// The rest of the text after the prefix, or nothing when it does not start with it.
std::optional<std::string_view> SkipPrefix(std::string_view text, std::string_view prefix);
std::optional<std::string_view> StringStartsWithNoCase(std::string_view text,
                                                       std::string_view prefix);

// "true", "yes", "on", "1" and "false", "no", "off", "0", in any case; nothing for other texts.
std::optional<bool> ParseBool(std::string_view text);

// The whole text as a number; nothing when it is empty, has anything else in it or overflows.
std::optional<int64_t> ParseInteger(std::string_view text, int base = 10);

// At most `size` bytes of the text, never ending inside a UTF-8 character.
std::string_view CutUtf8(std::string_view text, size_t size);
bool IsValidUtf8(std::string_view text);

// The folder of `path`, up to its last slash of either kind, followed by `name`.
std::string ReplaceFilenameWithNewPath(std::string_view path, std::string_view name);
// What follows the last slash of either kind.
std::string_view FileNameOf(std::string_view path);
// A name that stays inside any folder it is put in: not empty, "." or "..", and without a slash of
// either kind, a drive's colon or a zero.
bool IsPlainFileName(std::string_view name);
