#include "platform/atomic_file.h"

#include <cerrno>

#include "platform/process.h"
#include "util/text.h"

RecompAtomicFile::~RecompAtomicFile() {
  const int reason = errno;  // The caller will want to say why the write failed.
  file.reset();
  if (!temp.empty()) platform::RemoveFile(temp);
  errno = reason;
}

std::unique_ptr<RecompAtomicFile> recomp_atomic_file_begin(const std::string& path,
                                                           uint64_t expected_size,
                                                           platform::Access access) {
  constexpr unsigned kAttempts = 16;
  if (platform::ToPath(path).empty()) return nullptr;
  auto writer = std::make_unique<RecompAtomicFile>();
  writer->target = platform::AbsolutePath(path);
  writer->room = expected_size;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temp = Format("%s.tmp-%u-%p-%u", writer->target.c_str(),
                                    platform::ProcessId(), static_cast<void*>(&*writer), attempt);
    writer->file = platform::CreateNewFile(temp, access);
    if (writer->file) {
      writer->temp = temp;
      return writer;
    }
    if (errno != EEXIST) break;
  }
  return nullptr;
}

bool recomp_atomic_file_write(RecompAtomicFile& file, ByteSpan bytes) {
  file.failed = file.failed || bytes.size() > file.room || !platform::Write(file.file.get(), bytes);
  if (!file.failed) file.room -= bytes.size();
  return !file.failed;
}

bool recomp_atomic_file_commit(std::unique_ptr<RecompAtomicFile> file) {
  const bool published = file && !file->failed && platform::FlushToDisk(file->file.get()) &&
                         platform::Close(std::move(file->file)) &&
                         platform::RenameOver(file->temp, file->target);
  if (published) file->temp.clear();
  return published;
}

bool recomp_atomic_file_store(const std::string& path, ByteSpan bytes, platform::Access access) {
  auto file = recomp_atomic_file_begin(path, bytes.size(), access);
  return file && recomp_atomic_file_write(*file, bytes) &&
         recomp_atomic_file_commit(std::move(file));
}
