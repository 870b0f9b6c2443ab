/*
 * Gives each test a scratch folder in the build tree and turns relative names into absolute paths
 * in the source or build tree. Since the paths are absolute from the start, they still hold after
 * a test changes the working folder.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/text.h"

TempFolder::TempFolder() {
  // The count tells apart folders made by one process at the same clock reading; the process ID
  // does so for processes that run side by side.
  static int count = 0;
  const std::string unique = std::to_string(platform::MonotonicNanoseconds());
  path_ =
      BuildPath(Format("scratch/sävé %u-%s-%d", platform::ProcessId(), unique.c_str(), ++count));
  EXPECT_TRUE(platform::MakeFolders(path_)) << path_;
}

TempFolder::~TempFolder() {
  if (testing::Test::HasFailure()) {
    std::fprintf(stderr, "The test's files are in %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(platform::ToPath(path_), ignored);
}

std::string TempFolder::Write(std::string_view name, std::string_view contents) const {
  const std::string path = *this / name;
  // A last component of "." leaves just the parent: for `a/b.txt` this makes `a` below the scratch
  // folder.
  platform::MakeFolders(ReplaceFilenameWithNewPath(path, "."));
  EXPECT_TRUE(platform::WriteWholeFile(path, AsBytes(contents))) << path;
  return path;
}

std::string SourcePath(std::string_view relative) {
  return platform::AbsolutePath(SOURCE_DIR "/" + std::string(relative));
}

void WriteInFolder(const std::string& folder, std::string_view name, ByteSpan bytes) {
  const std::string path = folder + "/" + std::string(name);
  if (!platform::WriteWholeFile(path, bytes))
    throw std::runtime_error(
        Format("cannot write %s in %s", std::string(name).c_str(), folder.c_str()));
}

std::string BuildPath(std::string_view relative) {
  return platform::AbsolutePath(BUILD_DIR "/" + std::string(relative));
}
