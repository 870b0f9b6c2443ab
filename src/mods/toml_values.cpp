/*
 * Turns single lines and values into typed results, and strings back into quoted text. A line can
 * be cut by strip_comment() and then SplitAssignment(), after which the scalar parsers take the
 * value. The list parsers expect text whose quotes are already gone, cut it at commas and check
 * each item. Malformed input gives nothing at all, not the part that was good. No state is kept
 * between calls.
 */
#include "mods/toml_values.h"

#include <algorithm>

#include "util/text.h"

namespace mods {
namespace {

// A backslash and the first character stand for the second.
constexpr std::string_view kEscapeLetters = "\"\\nrt";
// Must keep the length and order of kEscapeLetters, because an index found in one is used in the
// other: "n" and the line feed are both at index 2.
constexpr std::string_view kEscapedCharacters = "\"\\\n\r\t";

// True for empty text, so callers check the length themselves.
bool OnlyOf(std::string_view text, std::string_view characters) {
  return text.find_first_not_of(characters) == text.npos;
}

bool IsLowerHex(std::string_view text, size_t digits) {
  return text.size() == digits && OnlyOf(text, "0123456789abcdef");
}

// The limit itself is excluded and the value must fit a byte: "0x10=255" gives address 16 and
// value 255, while "0x10=256" gives nothing.
std::optional<Poke> ParsePoke(std::string_view text, uint32_t address_limit) {
  const auto sides = SplitAssignment(text);
  if (!sides) return std::nullopt;
  const auto address = parse_hex_u32(sides->key), value = parse_hex_u32(sides->value);
  if (!address || !value || *address >= address_limit || *value > 0xFF) return std::nullopt;
  return Poke{*address, static_cast<uint8_t>(*value)};
}

}  // namespace

std::string_view strip_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && !quoted) return line.substr(0, i);
    if (line[i] == '"') quoted = !quoted;
    // Steps over the escaped character, so that \" does not end the string and expose a later "#".
    if (line[i] == '\\' && quoted) ++i;
  }
  return line;
}

std::optional<KeyValue> SplitAssignment(std::string_view line) {
  const auto sides = SplitKeyValue(line);
  if (!sides) return std::nullopt;
  return KeyValue{Trim(sides->key), Trim(sides->value)};
}

std::optional<std::string> parse_string(std::string_view text) {
  text = Trim(text);
  // The length test keeps a lone quote from counting as both ends.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    // A backslash at the very end has no partner and is refused, which also catches a closing
    // quote that was really escaped.
    const size_t escape = ++i < text.size() ? kEscapeLetters.find(text[i]) : text.npos;
    if (escape == text.npos) return std::nullopt;
    result += kEscapedCharacters[escape];
  }
  return result;
}

// The inverse of parse_string(), which gives back the same text. Characters outside the table pass
// unchanged.
std::string quote_toml(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const size_t escape = kEscapedCharacters.find(c);
    if (escape != text.npos) quoted += '\\';
    quoted += escape == text.npos ? c : kEscapeLetters[escape];
  }
  return quoted + '"';
}

std::optional<bool> parse_bool(std::string_view text) {
  text = Trim(text);
  if (text != "true" && text != "false") return std::nullopt;
  return text == "true";
}

std::optional<int64_t> parse_int(std::string_view text) {
  text = Trim(text);
  // The plus stays on "+-5", which would otherwise turn into "-5".
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  return ParseInteger(text);
}

// Text that is no valid quoted string is read as it stands. "0x1F" gives 31, "017" gives 15 and
// "17" gives 17.
std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  const std::string unquoted = parse_string(text).value_or(std::string(text));
  // parse_string() trimmed outside the quotes; this trims inside them.
  text = Trim(unquoted);
  text = SkipPrefix(text, "+").value_or(text);
  const auto hex_digits = StringStartsWithNoCase(text, "0x");
  const auto value = hex_digits ? ParseInteger(*hex_digits, 16)
                                : ParseInteger(text, text.starts_with('0') ? 8 : 10);
  // Checked before the cast, which would wrap 0x100000000 to 0.
  if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<std::vector<std::string>> parse_requirements(std::string_view text) {
  std::vector<std::string> items;
  for (TextCursor cursor = text; const auto field = NextDelim(cursor, ',');) {
    const std::string_view item = Trim(*field, kBlanks);
    // An empty item has no slash, so it fails the count too and the whole list is refused.
    if (std::ranges::count(item, '/') != 1 || item.starts_with('/') || item.ends_with('/'))
      return std::nullopt;
    items.emplace_back(item);
  }
  return items;
}

std::optional<std::vector<std::string>> parse_option_ids(std::string_view text) {
  std::vector<std::string> ids;
  for (TextCursor cursor = text; const auto field = NextDelim(cursor, ',');) {
    const std::string_view id = Trim(*field);
    // A repeated id refuses the list, as does a single id further down: "a, b" passes, "a, a" and
    // "a" do not.
    if (!valid_id(id) || std::ranges::count(ids, id)) return std::nullopt;
    ids.emplace_back(id);
  }
  if (ids.size() < 2) return std::nullopt;
  return ids;
}

std::optional<Poke> parse_wram_predicate(std::string_view text) { return ParsePoke(text, 0x20000); }

std::optional<std::vector<Poke>> parse_boot_pokes(std::string_view text) {
  constexpr size_t kMostPokes = 8;
  std::vector<Poke> pokes;
  for (TextCursor cursor = text; const auto field = NextDelim(cursor, ',');) {
    // Empty fields are skipped here, unlike in the other lists, so empty text gives an empty list
    // and not a failure.
    if (Trim(*field).empty()) continue;
    const auto poke = ParsePoke(*field, 0x1000000);
    // A ninth poke refuses the whole list; it is not cut to eight.
    if (!poke || pokes.size() == kMostPokes) return std::nullopt;
    pokes.push_back(*poke);
  }
  return pokes;
}

bool valid_id(std::string_view id) {
  // Emptiness comes first because front() and back() need a character.
  return !id.empty() && id.size() <= 96 && id.front() != '.' && id.back() != '.' &&
         OnlyOf(id, "abcdefghijklmnopqrstuvwxyz0123456789-._");
}

bool valid_sha1(std::string_view text) { return IsLowerHex(text, 40); }
bool valid_sha256(std::string_view text) { return IsLowerHex(text, 64); }

}  // namespace mods
