/*
 * Feeds manifest text to mods::ParseManifest and checks either the Package it fills or the message
 * it returns. An empty optional means the text was accepted; otherwise it holds one problem as a
 * sentence. Many cases start from shared strings and append just the lines under test. Some
 * messages quote a line number, so the line counts of those shared strings are part of the
 * expected results.
 */
#include <gtest/gtest.h>

#include "mods/package.h"

namespace {

// Nine lines, ending inside the feature.
const std::string kHead = R"(format_version = 1
id = "demo"
version = "1.0"
name = "Demo # one"  # a comment
[[target]]
game_id = "game"
rom_sha256 = ")" + std::string(64, 'a') +
                          R"("
[[feature]]
id = "f"
)";
const std::string kValid = kHead + "name = \"F\"\n";
const std::string kOption = kValid + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\n";
const std::string kVariant = kValid + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n";
const std::string kResource = kValid + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";

}  // namespace

TEST(Manifest, ReadsEveryKindOfRowAndFillsDefaults) {
  mods::Package package;
  ASSERT_EQ(mods::ParseManifest(kValid + R"(requires = " a/b , c/d "
[[plugin]]
feature = "f"
id = "demo.plugin"
[[option]]
feature = "f"
id = "wide"
label = "Wide \"range\""
type = "integer"
min = -9223372036854775807
max = 9223372036854775807
step = 2
default = +3
[[external_rom]]
feature = "f"
id = "rom"
label = "ROM"
[[variant]]
feature = "f"
id = "v"
module = "m"
source_rom = "rom"
selector_wram = "0x1FFFF = 0xFF"
boot_pokes = "0x7E0010=010,, 5=6"
boot_entry = 0x808000
)",
                                package),
            std::nullopt);
  EXPECT_EQ(package.name, "Demo # one");
  EXPECT_EQ(package.features[0].requirements, (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_EQ(package.features[0].plugins, std::vector<std::string>{"demo.plugin"});
  EXPECT_EQ(package.options[0].label, "Wide \"range\"");
  // The default is kept as normalised text: +3 loses its sign.
  EXPECT_EQ(package.options[0].default_value, "3");
  // No grid with a step of 2 holds both the default 3 and this 4, so step does not limit which
  // values are accepted.
  EXPECT_TRUE(mods::validate_option_value(package.options[0], "4"));
  // The external_rom row ends up among the resources, with a pattern that matches any file.
  EXPECT_EQ(package.resources[0].file_patterns, "*");
  const mods::VariantRow& variant = package.variants[0];
  // The row gives no save_namespace, so the variant's id stands in.
  EXPECT_EQ(variant.save_namespace, "v");
  EXPECT_EQ(variant.selector_wram->address, 0x1FFFFu);
  // The empty item between the two commas is skipped, leaving two pokes. The leading zero in 010
  // means octal, hence 8 below.
  ASSERT_EQ(variant.boot_pokes.size(), 2u);
  EXPECT_EQ(variant.boot_pokes[0].value, 8);
  EXPECT_EQ(variant.boot_entry, 0x808000u);
}

TEST(Manifest, TheFirstProblemIsNamed) {
  const auto field = [](const std::string& key, int line) {
    return "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line);
  };
  // Limits are probed just past the edge: WRAM address 0x20000 is refused where 0x1FFFF was read
  // above, and nine boot pokes are too many. A repeated name in distinct_options fails on its own
  // line, while names that match no option fail without a line number.
  const std::pair<std::string, std::string> cases[] = {
      {"", "manifest is missing required package fields"},
      {"format_version = 2", field("format_version", 1)},
      {"\n[feature.values]", "invalid manifest line 2"},
      {"[[ weather ]]", "unsupported manifest section [[weather]]"},
      {"[[option.choice]]", "option.choice appears before option"},
      {"[[plugin]]\nid = \"p\"\nfeature = \"f\"\n[[feature]]",
       "plugin has an invalid feature or id"},
      {kHead, "manifest has an invalid or duplicate feature"},
      {kValid + "[[target]]", "manifest has an invalid target"},
      {kValid + "name = \"bad \\q\"", field("name", 11)},
      {kValid + "requires = \"a/b/c\"", field("requires", 11)},
      {kValid + "distinct_options = \"a, a\"", field("distinct_options", 11)},
      {kValid + "distinct_options = \"a, b\"",
       "distinct_options must name choice options in the same feature: a"},
      {kOption + "id = \"O\"", "manifest has an invalid option"},
      {kOption + "default = 1", "O must be true or false"},
      {kOption + "type = \"choice\"", "O has an unknown choice"},
      {kOption + "type = \"integer\"\ndefault = 0\nstep = 0", "O is outside its allowed range"},
      {kOption + "type = \"choice\"\n[[option.choice]]\nvalue = \"false\"",
       "choice option has no valid choices"},
      {kResource + "size = 0", field("size", 15)},
      {kResource + "sha256 = \"AB\"", "manifest has an invalid resource sha256"},
      {kValid + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"../x\"",
       "manifest has an invalid patch"},
      {kVariant + "selector_wram = \"0x20000=0\"", field("selector_wram", 15)},
      {kVariant + "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"", field("boot_pokes", 15)},
      {kVariant + "patch = \"p\"", "variant 'v' names a patch that is not declared by its feature"},
  };
  for (const auto& [text, message] : cases) {
    mods::Package package;
    EXPECT_EQ(mods::ParseManifest(text, package), message) << text;
  }
}
