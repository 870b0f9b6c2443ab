// The small dialect of TOML that manifests and state.toml are written in: one `key = value` a line,
// with quoted strings, booleans and integers. Lists are strings with commas in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/package.h"
#include "util/ini.h"

namespace mods {

// The line up to a "#" that stands outside quotes.
std::string_view strip_comment(std::string_view line);
// Splits at the first "=" and trims both sides.
std::optional<KeyValue> SplitAssignment(std::string_view line);

std::optional<std::string> parse_string(std::string_view text);
std::string quote_toml(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);
std::optional<int64_t> parse_int(std::string_view text);
// Bare or quoted; hexadecimal with 0x, octal with 0, else decimal.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

// These read the inside of a string.
std::optional<std::vector<std::string>> parse_requirements(std::string_view text);
std::optional<std::vector<std::string>> parse_option_ids(std::string_view text);
std::optional<Poke> parse_wram_predicate(std::string_view text);
std::optional<std::vector<Poke>> parse_boot_pokes(std::string_view text);

// 1 to 96 of a-z, 0-9, "-", "." and "_", with no dot at either end.
bool valid_id(std::string_view id);
// Lower-case hexadecimal of the right length.
bool valid_sha1(std::string_view text);
bool valid_sha256(std::string_view text);

}  // namespace mods
