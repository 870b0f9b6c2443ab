// Replaces a file so that a crash or power loss at any moment leaves all of the old one or all of
// the new one: the bytes go to a temporary file beside it, to the disk, and then take its name.
//
// Most callers want recomp_atomic_file_store(). Nothing here prints; the caller reports.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

// One write in progress. Dropping it uncommitted aborts the write and removes the temporary file.
struct RecompAtomicFile {
  platform::File file;
  std::string target;
  std::string temp;  // Empty once there is no such file of ours.
  uint64_t room = 0;
  bool failed = false;

  ~RecompAtomicFile();
};

[[nodiscard]] std::unique_ptr<RecompAtomicFile> recomp_atomic_file_begin(
    const std::string& path, uint64_t expected_size,
    platform::Access access = platform::Access::kShared);

// Writing more than the expected size fails, and after any failure so does the commit.
[[nodiscard]] bool recomp_atomic_file_write(RecompAtomicFile& file, ByteSpan bytes);
[[nodiscard]] bool recomp_atomic_file_commit(std::unique_ptr<RecompAtomicFile> file);

[[nodiscard]] bool recomp_atomic_file_store(const std::string& path, ByteSpan bytes,
                                            platform::Access access = platform::Access::kShared);

// Removes what writes into `folder` left behind when their process was killed: temporary files of
// processes that no longer run. Those of a running process may still be written. Gives the count.
int recomp_atomic_file_sweep(const std::string& folder);
