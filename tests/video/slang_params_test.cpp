/*
 * Checks how shader parameters map to steps, and how changed values are read, kept and written.
 */
#include "video/slang_params.h"

#include <gtest/gtest.h>

namespace {

TEST(SlangParams, ValuesMapToStepsAndBack) {
  const SnesSlangParam tenths{.min = 0, .max = 1, .step = 0.1f};
  EXPECT_EQ(SnesSlangParam_ToIndex(tenths, 0.34f), 3);
  EXPECT_EQ(SnesSlangParam_ToIndex(tenths, -5), 0);
  // Clamped to the last step; the unclamped quotient would not fit in an int.
  EXPECT_EQ(SnesSlangParam_ToIndex(tenths, 1e30f), 10);
  EXPECT_EQ(SnesSlangParam_FromIndex(tenths, 10), 1);
  EXPECT_EQ(SnesSlangParam_FromIndex(tenths, 11), 1);

  // With no step there is one index, 0, and each index gives the parameter's own value.
  const SnesSlangParam fixed{.min = 0, .max = 1, .step = 0, .value = 0.5f};
  EXPECT_EQ(SnesSlangParam_ToIndex(fixed, 1), 0);
  EXPECT_EQ(SnesSlangParam_FromIndex(fixed, 3), 0.5f);

  for (const auto& [value, text] : {std::pair{1.5f, "1.5"}, {200, "200"}, {-0.00001f, "0"}})
    EXPECT_EQ(SnesSlangParam_FormatValue(value), text);
}

TEST(SlangParams, TheFileKeepsOnlyGoodLinesAndChangedValues) {
  SnesSlangOverrides saved;
  saved.Parse(
      "#p\tcomment\t1\np\ta\t9\np\tb\t2\np\ta\t0.5\r\n\tno key\t1\np\t\t1\np\tc\t\np\td\t1x\n"
      "p\te\tinf\np\tf\t1\t2\nno tabs\nq\ta\t3");
  // The last argument is the default: a value this close to it drops the entry, so `b` is absent
  // below.
  EXPECT_TRUE(saved.Set("p", "b", 0.0000005f, 0));
  // Skips the heading that comes before the rows.
  EXPECT_EQ(saved.Write().substr(142), "p\ta\t0.5\nq\ta\t3\n");

  // Two entries are left, so these 510 fill the table to 512. A new key is then refused, but a
  // known one can still change.
  for (int i = 2; i < 512; ++i) ASSERT_TRUE(saved.Set("r", std::to_string(i), 1, 0));
  EXPECT_FALSE(saved.Set("r", "one too many", 1, 0));
  EXPECT_TRUE(saved.Set("q", "a", 4, 0));
  EXPECT_EQ(saved.Get("q", "a"), 4);
}

TEST(SlangParams, ListsTakeBothSeparatorsAndSkipNonsense) {
  EXPECT_EQ(SnesSlang_ParseParamList(" a = 1 ;=2,b=,c=x;d, e=-0.5"),
            (std::vector<SlangAssignment>{{"a", 1}, {"e", -0.5f}}));
}

}  // namespace
