#include "game/feature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/directories.h"
#include "platform/files.h"
#include "support/test_files.h"

// The name alone is then a path of the working directory, which the host makes the data folder.
TEST(SettingFiles, OneBesideADataFolderTooDeepForItsFullPathIsReadWhereItWasWritten) {
  constexpr size_t kLongestPath = 1023, kLongestFolderName = 200;
  const TempFolder folder;
  // Deep enough that the folder fits but the folder and the file's name do not.
  std::string deep = folder.path();
  while (deep.size() < kLongestPath - 12)
    deep += "/" + std::string(std::min(kLongestFolderName, kLongestPath - 12 - deep.size()), 'd');
  std::error_code error;
  std::filesystem::create_directories(std::u8string(deep.begin(), deep.end()), error);
  if (error) GTEST_SKIP() << "this system cannot make a folder that deep: " << error.message();
  ASSERT_TRUE(korvane_set_data_dir(deep.c_str()));
  ASSERT_FALSE(korvane_exe_dir_path("battle_sides.txt"));
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));

  EXPECT_TRUE(WriteSettingText("ws", "battle_sides.txt", "black\n"));
  EXPECT_EQ(ReadSettingWord("battle_sides.txt"), "black");
  EXPECT_TRUE(platform::IsFile(folder / "battle_sides.txt"));
  std::filesystem::current_path(before);
}
