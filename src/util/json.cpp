/*
 * Escapes text one character at a time and stops before the first piece that would pass the limit.
 */
#include "util/json.h"

#include <algorithm>
#include <bit>

#include "util/text.h"

namespace {

// Takes one character off the text and gives its escaped form.
std::string TakeEscaped(std::string_view& text) {
  const uint8_t lead = text[0];
  // The leading one bits of the first byte give the sequence's length: 0xC3 has two, so two bytes
  // are taken. ASCII has none, hence the minimum of one.
  const std::string_view character = text.substr(0, std::max(std::countl_one(lead), 1));
  const bool valid = IsValidUtf8(character);
  // An invalid lead gives up one byte only, so the next byte may start a character.
  text.remove_prefix(valid ? character.size() : 1);
  if (!valid) return "?";
  switch (lead) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return lead < 0x20 ? Format("\\u%04x", lead) : std::string(character);
  }
}

}  // namespace

std::string JsonEscape(std::string_view text, size_t limit) {
  std::string escaped;
  while (!text.empty()) {
    const std::string next = TakeEscaped(text);
    if (escaped.size() + next.size() > limit) break;
    escaped += next;
  }
  return escaped;
}
