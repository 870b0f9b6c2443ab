#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagnostics/host_report.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

std::filesystem::path Native(const std::string& utf8) {
  return std::u8string(utf8.begin(), utf8.end());
}

// The copies are named by the second, and a program that crashes again at once, say after a
// relaunch, must not replace the report of the first crash with its own.
TEST(CrashCopy, ASecondCrashInTheSameSecondKeepsTheFirstReport) {
  TempFolder folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(Native(folder.path()));
  const std::string source = folder.Write("last.json", "first");
  const auto first = host_report_preserve_crash_copy(source);
  folder.Write("last.json", "second");
  const auto second = host_report_preserve_crash_copy(source);
  std::filesystem::current_path(previous);

  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& [copy, contents] : {std::pair{*first, "first"}, std::pair{*second, "second"}}) {
    EXPECT_EQ(copy.rfind("./crash_report_", 0), 0u) << copy;
    EXPECT_EQ(ReadWholeFile(folder / copy.substr(2)), contents) << copy;
  }
}

}  // namespace
