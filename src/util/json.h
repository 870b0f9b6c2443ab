// The one hard part of writing JSON with printf: its strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text as the inside of a JSON string, in at most `limit` bytes. It is cut between characters,
// and a byte that is not UTF-8 becomes "?", so the result always parses.
std::string JsonEscape(std::string_view text, size_t limit = SIZE_MAX);
