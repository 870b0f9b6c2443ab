/*
 * Checks how options are taken off a command line and which complaints reach stderr, then how the
 * data folder and the configuration's folder are settled. The parser edits the line it is given,
 * and what it leaves goes to a second call that rejects unknown options. The folder tests change
 * the data folder and the working folder of the whole process, so they work inside temporary
 * folders.
 */
#include <gmock/gmock.h>

#include "host/directories.h"
#include "host/host_args.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

using testing::HasSubstr;

TEST(CommandLine, ReadsItsOptionsAndLeavesTheRest) {
  CommandLine line = {
      "game",  "a.sfc", "--rom",           "b.sfc", "--capture-size",         "16384x16",
      "c.sfc", "-",     "--capture-every", "0",     "--coverage-capture=off", "--foo"};
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(line, args));
  // The --rom option wins over the bare a.sfc, which is still taken off the line; c.sfc stays.
  EXPECT_EQ(args.rom, platform::AbsolutePath("b.sfc"));
  EXPECT_EQ(std::pair(args.capture_width, args.capture_height), std::pair(16384, 16));
  EXPECT_EQ(args.capture_every, 1);
  EXPECT_EQ(args.coverage_capture, 0);
  EXPECT_EQ(line, (CommandLine{"game", "c.sfc", "-", "--foo"}));
  // Only --foo is objected to: without it, c.sfc and the lone dash pass.
  EXPECT_FALSE(korvane_host_args_reject_unknown(line));
  line.pop_back();
  EXPECT_TRUE(korvane_host_args_reject_unknown(line));
}

TEST(CommandLine, SaysWhatIsWrong) {
  // 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits. An earlier --help
  // does not hide a later fault.
  const std::pair<CommandLine, const char*> kCases[] = {
      {{"game", "--data-dir"}, "--data-dir requires a path"},
      {{"game", "--capture-wav"}, "--capture-wav requires a value"},
      {{"game", "--capture-size", "15x100"}, "expects WxH, got '15x100'"},
      {{"game", "--help", "--capture-size", "1920"}, "expects WxH, got '1920'"},
      {{"game", "--capture-to", "12ab"}, "--capture-to expects a number, got '12ab'"},
      {{"game", "--exit-at-frame", "4294967297"}, "expects a number"},
      {{"game", "--coverage-capture=ON"}, "requires on or off"},
      {{"game", "--launcher", "--no-launcher"}, "mutually exclusive"},
  };
  // Each case is copied because the parser changes the line.
  for (auto [line, message] : kCases) {
    HostArgs args;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(korvane_host_args_parse(line, args)) << message;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(message));
  }
}

TEST(Directories, ADataFolderIsKeptOnlyOnceItHasProvedWritable) {
  const TempFolder folder;
  ASSERT_TRUE(korvane_set_data_dir((folder / "made/here//").c_str()));
  // Nothing can be made below a plain file, and the folder accepted before stays in force, as the
  // next write shows.
  EXPECT_FALSE(korvane_set_data_dir((folder.Write("file", "") + "/below").c_str()));
  ASSERT_TRUE(platform::WriteWholeFile(korvane_exe_dir_path("name").value(), {}));
  // The trial of the folder must leave no file of its own behind.
  EXPECT_EQ(platform::ListFolder(folder / "made/here"), std::vector<std::string>{"name"});
  EXPECT_FALSE(korvane_exe_dir_path(std::string(1024, 'n')));
  EXPECT_THAT(korvane_install_dir_path("name").value(),
              testing::StartsWith(platform::ExecutableFolder()));
}

TEST(Directories, AConfigurationIsSoughtTwoLevelsUpAndOtherwiseMade) {
  const TempFolder folder;
  folder.Write("config.ini", "the player's");
  const std::string before = platform::WorkingFolder();
  // From a/b the file is two levels up and is kept as it is; from a/b/c it is three up, out of
  // reach.
  for (const auto& [start, expected] : {std::pair("a/b", "the player's"), {"a/b/c", "new"}}) {
    ASSERT_TRUE(platform::MakeFolders(folder / start) &&
                platform::SetWorkingFolder(folder / start));
    SwitchDirectory();
    EnsureConfigIniNextToExe("game", "new");
    EXPECT_EQ(ReadWholeFile("config.ini"), expected);
  }
  EXPECT_TRUE(platform::SetWorkingFolder(before));
}

}  // namespace
