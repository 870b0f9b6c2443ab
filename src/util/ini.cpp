/*
 * Cuts text into lines, fields and words without copying it. Lines and fields both go through
 * TakeUpTo, which hands out the text before a delimiter and moves the cursor behind it.
 */
#include "util/ini.h"

#include <algorithm>

#include "util/text.h"

namespace {

std::optional<std::string_view> TakeUpTo(TextCursor& cursor, char delimiter) {
  if (!cursor) return std::nullopt;
  const std::string_view text = *cursor;
  const size_t end = text.find(delimiter);
  // A delimiter at the very end still leaves an empty last field: "a\n" gives "a", then "", then
  // nothing.
  cursor = end == text.npos ? TextCursor() : text.substr(end + 1);
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string_view> NextLine(TextCursor& cursor) { return TakeUpTo(cursor, '\n'); }

std::optional<std::string_view> NextLineStripComments(TextCursor& cursor) {
  const auto line = NextLine(cursor);
  if (!line) return std::nullopt;
  return TrimLeft(TrimRight(line->substr(0, line->find('#')), " \t\r"), kBlanks);
}

std::optional<std::string_view> NextDelim(TextCursor& cursor, char delimiter) {
  if (cursor) cursor = TrimLeft(*cursor, kBlanks);
  return TakeUpTo(cursor, delimiter);
}

std::string_view NextPossiblyQuotedString(std::string_view& rest) {
  rest = TrimLeft(rest, kBlanks);
  const bool quoted = rest.starts_with('"');
  if (quoted) rest.remove_prefix(1);
  const std::string_view word = rest.substr(0, rest.find_first_of(quoted ? "\"" : kBlanks));
  // The + 1 skips the closing quote or the blank. The minimum keeps substr() from throwing when
  // the word runs to the end of the text.
  rest = TrimLeft(rest.substr(std::min(word.size() + 1, rest.size())), kBlanks);
  return word;
}

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == line.npos) return std::nullopt;
  return KeyValue{TrimRight(line.substr(0, equals), kBlanks),
                  TrimLeft(line.substr(equals + 1), kBlanks)};
}
