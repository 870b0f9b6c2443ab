/*
 * Runs the mod runtime over a temporary folder: manifests and state.toml go in as files, and
 * results are read from the C functions, the diagnostics list or the files left on disk. The usual
 * path is Install, then Initialize, then a commit, after which plugins, switches and variants are
 * checked. The C functions take no handle and work on one runtime shared by the process, so each
 * test initialises it again for its own folder. One test builds a mods::Runtime directly to read
 * its diagnostics.
 */
#include "mods/runtime.h"

#include <gmock/gmock.h>

#include "execution/program/variants.h"
#include "mods/resource_files.h"
#include "mods/toml_values.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "util/hash.h"
#include "util/switches.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Gives each test its own folder and a made-up ROM. The digest is computed from image, so image
// must stay declared before it; Manifest writes that digest into the target, which ties the
// packages to this ROM.
class Mods : public testing::Test {
 protected:
  const std::string image = std::string(0x8000, 'g');
  const std::string digest = ToHex(sha256_compute(AsBytes(image)));
  const TempFolder root;

  // A package with one feature, "f", which is on by default. `rest` continues that feature.
  std::string Manifest(const std::string& id, const std::string& version, const std::string& rest) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
           id + " " + version + "\"\n[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + digest +
           "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + rest;
  }
  // The folder names repeat the manifest's id and version, because the runtime refuses a package
  // whose folder disagrees with its manifest.
  void Install(const std::string& id, const std::string& rest, const std::string& version = "1") {
    root.Write("packages/" + id + "/" + version + "/manifest.toml", Manifest(id, version, rest));
  }
  // Returns nonzero on success. On failure the reason is in snes_mod_runtime_last_error_c.
  int Initialize() {
    return snes_mod_runtime_initialize_c(root.path().c_str(), "game", digest.c_str());
  }
  // A missing or unreadable state file reads as empty text here.
  std::string State() { return ReadWholeFile(root / "state.toml").value_or(""); }
};

constexpr char kPlugin[] = "[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n";

}  // namespace

TEST_F(Mods, OwnPackagesReplaceShippedOnesAndMustSitInTheirOwnFolder) {
  const TempFolder shipped;
  shipped.Write("packages/a/9.0/manifest.toml", Manifest("a", "9.0", "requires = \"no/such\""));
  shipped.Write("packages/b/1/manifest.toml", Manifest("b", "1", ""));
  Install("a", "", "9.0");
  Install("a", "requires = \"no/such\"", "10.0");  // Sorts before 9.0.
  snes_mod_runtime_set_shipped_root_c(shipped.path().c_str());
  ASSERT_TRUE(Initialize());
  // The shipped a 9.0 and the player's a 10.0 both require a feature that does not exist. The
  // commit passes because the player's own 9.0, which requires nothing, is the copy in use.
  EXPECT_TRUE(snes_mod_runtime_commit_c(nullptr));
  char name[16];
  // Three answers are possible: 1 when that version is present, 0 when the package exists only in
  // another version, whose name is then written to the buffer, and -1 when the package is unknown.
  EXPECT_EQ(snes_mod_runtime_have_package_c("b", "2", name, sizeof name), 0);
  EXPECT_STREQ(name, "b 1");
  EXPECT_EQ(snes_mod_runtime_have_package_c("a", "10.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("c", nullptr, nullptr, 0), -1);

  // Written by hand because Install would use one version for both places; here the folder says
  // 1.0 and the manifest 1.0.0.
  root.Write("packages/c/1.0/manifest.toml", Manifest("c", "1.0.0", ""));
  EXPECT_FALSE(Initialize());
  EXPECT_THAT(snes_mod_runtime_last_error_c(), HasSubstr("does not match manifest: "));
}

TEST_F(Mods, EachConflictGetsItsDiagnostic) {
  const auto choice = [](const std::string& id) {
    return "[[option]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"choice\"\ndefault = \"x\"\n[[option.choice]]\nvalue = \"x\"\nlabel = "
           "\"X\"\n";
  };
  // Both options default to "x", so naming them in distinct_options makes them clash without any
  // saved state.
  Install("a",
          "requires = \"off/f, gone/f\"\ndistinct_options = \"left, right\"\n" + choice("left") +
              choice("right") + kPlugin +
              "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n");
  Install("b", kPlugin + std::string("[[plugin]]\nfeature = \"f\"\nid = \"unknown\"\n"));
  // This repeats a key that Manifest has already set to true; the later line wins, so the feature
  // starts turned off.
  Install("off", "default_enabled = false");
  // Makes the plugin known, so that a and b are reported for sharing it and not for naming one the
  // executable lacks.
  ASSERT_TRUE(snes_mod_register_activation_plugin("test.plugin", [] {}));
  const auto messages = [&](const char* target) {
    mods::Runtime runtime = {root.path(), "", target, digest};
    // Conflicts do not make initialisation fail; they are collected in diagnostics.
    EXPECT_EQ(mods::mod_runtime_initialize(runtime), std::nullopt);
    std::vector<std::string> texts;
    for (const auto& problem : runtime.current.diagnostics) texts.push_back(problem.message);
    return texts;
  };
  EXPECT_THAT(messages("game"),
              ElementsAre("Requires off 1, which is turned off.",
                          "Requires gone/f, which is not installed.",
                          "left and right use the same choice. Select a different position or "
                          "assignment.",
                          "Required: select a folder",
                          "Two enabled features claim the same trusted plugin.",
                          "The executable does not provide this trusted plugin."));
  // Only the enabled features of a and b are reported, one message each. The wrong target also
  // silences the six complaints listed above.
  EXPECT_EQ(messages("other"),
            std::vector<std::string>(2, "This feature does not support the selected stock ROM."));
}

TEST_F(Mods, StateSurvivesACommitAndAFailedWrite) {
  const std::string state = R"(format_version = 1

[[shared_resource]]
id = "rom"
path = "C:\\games\\#1.sfc"

[[package]]
id = "gone"
version = "3"

[[package]]
id = "korvane.diagnostics.coverage"
version = "1.0.0"

[[feature]]
package_id = "gone"
id = "f"
enabled = true

[feature.values]
motto = "say \"hi\"\n"

[[resource]]
package_id = "gone"
feature_id = "f"
id = "r"
path = "somewhere"

[[feature]]
package_id = "korvane.diagnostics.coverage"
id = "capture"
enabled = false
)";
  // The two junk lines are dropped, while rows for packages that are not installed must come back
  // byte for byte, including the escaped quotes and the # inside a quoted path.
  root.Write("state.toml", "nonsense\nenabled = maybe\n" + state);
  ASSERT_TRUE(Initialize());
  // The file's digest is not the one given to Initialize, so the commit is refused.
  EXPECT_FALSE(snes_mod_runtime_commit_c(root.Write("other.sfc", "other").c_str()));
  // The 512 bytes in front stand for a copier header. They are left out of the hash, so this
  // 33280-byte file still matches the digest of the 32768-byte image.
  ASSERT_TRUE(snes_mod_runtime_commit_c(root.Write("a.smc", std::string(512, 0) + image).c_str()));
  EXPECT_EQ(State(), state);

  // Fails each rename, the step that would put a new state file in place. An unchanged state gets
  // through because nothing is written.
  platform::g_file_step_hook = [](auto step) { return step != platform::FileStep::kRename; };
  EXPECT_TRUE(snes_mod_runtime_commit_c(nullptr)) << "an unchanged state needs no room on the disk";
  // The file now differs from what the runtime would write, so this commit has to replace it and
  // runs into the failing rename.
  root.Write("state.toml", "# edited\n" + state);
  EXPECT_FALSE(snes_mod_runtime_commit_c(nullptr));
  platform::g_file_step_hook = nullptr;
  EXPECT_THAT(snes_mod_runtime_last_error_c(), HasSubstr("cannot publish mod state: "));
  EXPECT_EQ(State(), "# edited\n" + state);
  // No temporary file may remain. The packages folder was made by the runtime, since this test
  // installs nothing.
  EXPECT_THAT(platform::ListFolder(root.path()),
              ElementsAre("a.smc", "other.sfc", "packages", "state.toml"));
}

TEST_F(Mods, ResourceFilesAreJudged) {
  const std::string rom = root.Write("rom.sfc", image);
  const mods::Resource pack = {.format = "file-or-directory", .identity = "snes.msu1.pack"};
  // A default Resource expects a file, so a folder counts as not found. For the music pack the
  // .msu ending is matched in any case, an empty file will do, and a folder is accepted too.
  const struct {
    mods::Resource resource;
    std::string path;
    mods::ResourceStatus expected;
  } cases[] = {
      {{.required = false}, "", {true, "Not selected"}},
      {{}, root.path(), {false, "File not found"}},
      {{.format = "folder"}, rom, {false, "Folder not found"}},
      {{.size = 5}, rom, {false, "File size does not match"}},
      {pack, rom, {false, "Select an .msu file"}},
      {pack, root.Write("pack.MSU", ""), {true, "Selected"}},
      {pack, root.path(), {true, "Selected"}},
      {{.normalized_sha256 = digest}, rom, {true, "ROM verified"}},
  };
  for (const auto& [resource, path, expected] : cases) {
    const mods::ResourceStatus status = mods::validate_resource_file(resource, path);
    EXPECT_EQ(status.text, expected.text);
    EXPECT_EQ(status.ok, expected.ok) << expected.text;
  }
  // The same path passed a moment ago; an earlier verdict must not be reused once the contents
  // change.
  root.Write("rom.sfc", "rewritten since it was hashed");
  EXPECT_FALSE(mods::validate_resource_file({.normalized_sha256 = digest}, rom).ok);
}

TEST_F(Mods, AMusicPackBorrowsTheSwitchAndVariantsArePublishedRegardless) {
  Install(
      "music",
      "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
      "identity = \"snes.msu1.pack\"\n[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n");
  // The path goes through quote_toml because it may hold backslashes. The row has no feature_id
  // and still finds its resource.
  root.Write("state.toml", "[[resource]]\npackage_id = \"music\"\nid = \"pack\"\npath = " +
                               mods::quote_toml(root.path()));
  // Set before the commit, so there is a value for the pack to displace and later give back.
  platform::SetEnv("KORVANE_MSU1", "the player's own");
  ASSERT_TRUE(Initialize() && snes_mod_runtime_commit_c(nullptr));
  EXPECT_EQ(SwitchValue("KORVANE_MSU1"), root.path());

  root.Write("state.toml", "[[feature]]\npackage_id = \"music\"\nid = \"f\"\nenabled = false");
  ASSERT_TRUE(Initialize() && snes_mod_runtime_commit_c(nullptr));
  EXPECT_STREQ(SwitchValue("KORVANE_MSU1"), "the player's own");
  // The feature is turned off by now, yet its variant is still listed.
  ASSERT_EQ(snes_variant_rows().size(), 1u);
  EXPECT_STREQ(snes_variant_rows()[0].declared.package_id, "music");
}

TEST_F(Mods, CommittedPluginsFillTheListsAndTheirExceptionsStopAtTheBoundary) {
  // Static because the callbacks are plain function pointers, so their lambdas cannot capture a
  // local.
  static int frames = 0;
  Install("a", kPlugin);
  ASSERT_TRUE(snes_mod_register_activation_plugin("test.plugin", [] {
    snes_mod_register_frame_callback([] { ++frames; });
    snes_mod_register_input_transform([](uint32_t pad, const ModInputContext*) { return ~pad; });
    snes_mod_register_input_transform(
        [](uint32_t pad, const ModInputContext*) { return pad >> 4; });
    snes_mod_register_apu_write_filter([](uint32_t, uint32_t value) -> int {
      if (value == 13) throw std::runtime_error("unlucky");
      return 1;
    });
    snes_mod_set_synthetic_sram_size(2048);
  }));
  EXPECT_FALSE(snes_mod_register_activation_plugin("test.plugin", [] {}));
  ASSERT_TRUE(Initialize());
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0) << "nothing is committed yet";

  ASSERT_TRUE(snes_mod_runtime_commit_c(nullptr));
  snes_mod_runtime_activate_plugins_c();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048);
  // Transforms run in the order registered, and bits above the low 12 are cleared between them:
  // ~0x123 becomes 0xEDC, and shifting by 4 gives 0x0ED. Clearing them only at the end would give
  // 0xFED.
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x123, nullptr), 0x0EDu);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 1);
  // The filter throws on 13. The exception is caught before it reaches the C caller, the answer
  // becomes 0, and the text is kept as the last error.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 13), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: unlucky");
}
