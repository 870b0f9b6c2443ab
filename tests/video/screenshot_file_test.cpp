/*
 * Checks that screenshots saved in quick succession do not overwrite each other.
 */
#include "video/screenshot_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/files.h"
#include "support/test_files.h"

namespace {

TEST(Screenshot, TwoInOneSecondAreTwoFiles) {
  const TempFolder folder;
  const std::string previous = platform::WorkingFolder();
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  const std::vector<uint32_t> pixels(4 * 2, 0xFF336699);
  const PixelView picture{pixels.data(), 4, 2, 4};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SaveScreenshot(picture));
  EXPECT_TRUE(SaveScreenshot(picture));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(platform::ListFolder("screenshots").size(), 2u);
  // The working folder is the process's own, so it must be put back for later tests, and before
  // the scratch folder is removed. The checks above that could fail in between do not end the
  // test.
  ASSERT_TRUE(platform::SetWorkingFolder(previous));
}

}  // namespace
