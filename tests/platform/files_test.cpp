/*
 * Checks whole-file reads, file creation and atomic replacement against real files in temporary
 * folders. Failures are told apart by errno, which has to be read right after the call that set
 * it. The atomic tests make steps fail through platform::g_file_step_hook, a hook shared by the
 * process, then check that the old contents survive and no temporary file is left.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "support/test_files.h"

using platform::FileStep;
using Names = std::vector<std::string>;

TEST(Files, OnlyAMissingFileReadsAsMissing) {
  const TempFolder folder;
  // The length is given because the text holds a zero byte, where a plain C string would end after
  // 7 of the 11 bytes. Line endings and 0x1A would be altered or cut short by a text-mode read on
  // Windows.
  const std::string contents("line\r\n\x1A\0end", 11);
  EXPECT_EQ(ReadWholeFile(folder.Write("ünï.bin", contents)), contents);
  EXPECT_EQ(ReadWholeFile(folder.Write("empty", "")), "");
  EXPECT_FALSE(ReadWholeFile(folder / "absent"));
  EXPECT_EQ(errno, ENOENT);
  // A folder cannot be read either, but its error must differ from that of a missing file.
  EXPECT_FALSE(ReadWholeFile(folder.path()));
  EXPECT_NE(errno, ENOENT);
}

TEST(Files, ADeviceIsNoFileToReadWhole) {
  if (!platform::Exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero on this system";
  // This device never reaches an end, so it has to be refused before any attempt to read it whole.
  EXPECT_FALSE(ReadFileBytes("/dev/zero"));
  EXPECT_EQ(errno, ENODEV);
}

TEST(Files, WritingAfreshReplacesALinkAndSparesWhatItLedTo) {
  const TempFolder folder;
  const std::string outside = folder.Write("outside", "precious");
  std::error_code error;
  // The error_code overload reports failure without throwing, so an account without the right to
  // make links skips the test.
  std::filesystem::create_symlink(platform::ToPath(outside), platform::ToPath(folder / "planted"),
                                  error);
  if (error) GTEST_SKIP() << "this account cannot make symbolic links: " << error.message();
  platform::File file = platform::CreateFileAfresh(folder / "planted");
  ASSERT_TRUE(file);
  // Close takes ownership of the file, and its result counts because buffered data can still fail
  // to reach the disk at that point.
  ASSERT_TRUE(platform::Write(file.get(), AsBytes("new")) && platform::Close(std::move(file)));
  EXPECT_EQ(ReadWholeFile(folder / "planted"), "new");
  EXPECT_EQ(ReadWholeFile(outside), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(platform::ToPath(folder / "planted")));
}

TEST(Files, CreateNewLeavesAnExistingFileAlone) {
  const TempFolder folder;
  EXPECT_FALSE(platform::CreateNewFile(folder.Write("taken", "mine")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadWholeFile(folder / "taken"), "mine");
}

TEST(AtomicFile, CreatesAndReplacesWithoutLitter) {
  const TempFolder folder;
  ASSERT_TRUE(recomp_atomic_file_store(folder / "世界.srm", AsBytes("the first")));
  ASSERT_TRUE(
      recomp_atomic_file_store(folder / "世界.srm", AsBytes("new"), platform::Access::kOwnerOnly));
  EXPECT_EQ(ReadWholeFile(folder / "世界.srm"), "new");
  // The listing would show a leftover temporary file from either store.
  EXPECT_EQ(platform::ListFolder(folder.path()), Names{"世界.srm"});
}

TEST(AtomicFile, AFailureAtAnyStepLeavesTheOldFileWhole) {
  const TempFolder folder;
  const std::string path = folder.Write("世界.srm", "old");
  // Static so that the hook, a lambda without captures, can read it. Returning false makes that
  // step fail.
  static FileStep failing;
  platform::g_file_step_hook = [](FileStep step) { return step != failing; };
  for (const FileStep step : {FileStep::kCreate, FileStep::kWrite, FileStep::kFlush,
                              FileStep::kClose, FileStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    failing = step;
    EXPECT_FALSE(recomp_atomic_file_store(path, AsBytes("new")));
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(platform::ListFolder(folder.path()), Names{"世界.srm"});
  }
  // The hook would go on failing renames for later tests. The loop uses EXPECT, which does not
  // return early, so this line is reached even after a failed check.
  platform::g_file_step_hook = nullptr;
}

TEST(AtomicFile, WritingMoreThanDeclaredFailsTheCommit) {
  const TempFolder folder;
  const std::string path = folder.Write("save", "old");
  auto file = recomp_atomic_file_begin(path, 4);
  ASSERT_TRUE(file);
  EXPECT_TRUE(recomp_atomic_file_write(*file, AsBytes("123")));
  // Four bytes were declared; 3 are written and 2 more would make 5. The refusal sticks, so the
  // commit fails as well and the old file stays.
  EXPECT_FALSE(recomp_atomic_file_write(*file, AsBytes("45")));
  EXPECT_FALSE(recomp_atomic_file_commit(std::move(file)));
  EXPECT_EQ(ReadWholeFile(path), "old");
}
