// The pieces that the line-based readers (config.ini, keybinds.ini, shader presets) are made of.
//
//   TextCursor cursor = text;
//   while (auto line = NextLineStripComments(cursor))
//     if (auto entry = SplitKeyValue(*line)) Use(entry->key, entry->value);
//
// Every result is a view into the caller's text.
#pragma once

#include <optional>
#include <string_view>

// The text still to be read; nothing once its last field has been taken.
using TextCursor = std::optional<std::string_view>;

// The next line as it stands, without its line feed.
std::optional<std::string_view> NextLine(TextCursor& cursor);

// The next line, cut at any "#" and trimmed.
std::optional<std::string_view> NextLineStripComments(TextCursor& cursor);

// The next field up to `delimiter`, without its leading blanks but with its trailing ones.
std::optional<std::string_view> NextDelim(TextCursor& cursor, char delimiter);

// The next word, or the next run in double quotes (no escapes). Empty at the end of the text.
std::string_view NextPossiblyQuotedString(std::string_view& rest);

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// Splits at the first "=" and drops the blanks on either side of it.
std::optional<KeyValue> SplitKeyValue(std::string_view line);
