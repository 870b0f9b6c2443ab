/*
 * Pins down the edge cases of the text helpers: where lines, fields and words end, which values
 * are refused, how paths and prefixes are cut, and what JSON escaping does with bad or overlong
 * text.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "util/ini.h"
#include "util/json.h"

TEST(Ini, LinesLoseCommentsAndBlanksAndTheLastNeedsNoLineFeed) {
  TextCursor cursor = "  key = a=b  # why\r\n\nlast";
  const auto entry = SplitKeyValue(*NextLineStripComments(cursor));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->key, "key");
  EXPECT_EQ(entry->value, "a=b");
  // A blank line gives an empty string and only the end gives nothing, so a reading loop must test
  // for the latter.
  EXPECT_EQ(NextLineStripComments(cursor), "");
  EXPECT_EQ(NextLineStripComments(cursor), "last");
  EXPECT_FALSE(NextLineStripComments(cursor));
  EXPECT_FALSE(SplitKeyValue("last"));
}

TEST(Ini, FieldsAndWords) {
  // Blanks go from the front of a field but stay at its end, and a final comma is followed by one
  // more, empty field.
  TextCursor fields = " a , b,";
  for (const char* field : {"a ", "b", ""}) EXPECT_EQ(NextDelim(fields, ','), field);
  EXPECT_FALSE(NextDelim(fields, ','));

  // Here the end shows as an empty word, unlike above.
  std::string_view words = " \"two words\"  one \"left open";
  for (const char* word : {"two words", "one", "left open", ""})
    EXPECT_EQ(NextPossiblyQuotedString(words), word);
}

TEST(Text, ValuesMustBeTheWholeText) {
  for (const char* word : {"TRUE", "Yes", "oN", "1"}) EXPECT_EQ(ParseBool(word), true) << word;
  for (const char* word : {"False", "NO", "off", "0"}) EXPECT_EQ(ParseBool(word), false) << word;
  for (const char* word : {"10", "yess", ""}) EXPECT_EQ(ParseBool(word), std::nullopt) << word;
  EXPECT_EQ(ParseInteger("-12"), -12);
  // The last is 2^63, one more than a signed 64-bit integer holds.
  for (const char* word : {"", "12x", "9223372036854775808"}) EXPECT_FALSE(ParseInteger(word));
}

TEST(Text, PrefixesAndPaths) {
  EXPECT_EQ(StringStartsWithNoCase("Controls", "CONTROL"), "s");
  EXPECT_FALSE(StringStartsWithNoCase("Con", "Controls"));
  EXPECT_FALSE(SkipPrefix("Controls", "CONTROL"));
  EXPECT_EQ(ReplaceFilenameWithNewPath("a/b\\c.ini", "d"), "a/b\\d");
  EXPECT_EQ(ReplaceFilenameWithNewPath("c.ini", "d"), "d");
}

TEST(Text, FormatHasNoLengthLimit) {
  for (const size_t size : {255, 256, 5000})
    EXPECT_EQ(Format("%s", std::string(size, 'x').c_str()), std::string(size, 'x'));
}

TEST(Json, StringsStayValidWhenCutOrMalformed) {
  EXPECT_EQ(JsonEscape("a\"\\\n\x01é"), "a\\\"\\\\\\n\\u0001é");
  // The limit counts bytes of output and never splits a character or an escape: either would need
  // three bytes here.
  EXPECT_EQ(JsonEscape("aé", 2), "a");
  EXPECT_EQ(JsonEscape("a\n", 2), "a");
  EXPECT_EQ(JsonEscape("\xC3(\xED\xA0\x80\xFF"), "?(????");
}
