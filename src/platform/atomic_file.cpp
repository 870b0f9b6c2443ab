/*
 * Writes into a temporary file and gives it the target's name only when everything before has
 * succeeded. Begin, any number of writes and commit run in that order on one RecompAtomicFile,
 * whose failure flag never clears; store does all three. While the temporary name is set, the
 * destructor deletes that file. A process that was killed runs no destructor, so sweep finds its
 * files by the process number in their names.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/process.h"
#include "util/text.h"

namespace {

// Has to agree with the format in recomp_atomic_file_begin(), or the sweep will not know its own
// files.
constexpr std::string_view kTempMark = ".tmp-";

// The process that made a temporary name: "<target>.tmp-<process>-<address>-<attempt>".
std::optional<uint32_t> WriterOf(std::string_view name) {
  // The last mark counts, as the target's name may contain one too. "a.toml.tmp-812-0x5f-0" gives
  // 812.
  const size_t mark = name.rfind(kTempMark);
  if (mark == name.npos) return std::nullopt;
  const std::string_view tail = name.substr(mark + kTempMark.size());
  const size_t first = tail.find('-'), last = tail.rfind('-');
  if (first == tail.npos || first == last) return std::nullopt;
  const std::string_view process = tail.substr(0, first);
  const std::string_view address = tail.substr(first + 1, last - first - 1);
  const std::string_view attempt = tail.substr(last + 1);
  const auto all_of = [](std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == text.npos;
  };
  // Systems print pointers differently, hence both letter cases and the "x".
  if (!all_of(attempt, "0123456789") || !all_of(address, "0123456789abcdefABCDEFx"))
    return std::nullopt;
  uint32_t id = 0;
  const auto [end, error] = std::from_chars(process.data(), process.data() + process.size(), id);
  if (error != std::errc() || end != process.data() + process.size() || id == 0)
    return std::nullopt;
  return id;
}

}  // namespace

RecompAtomicFile::~RecompAtomicFile() {
  const int reason = errno;  // The caller will want to say why the write failed.
  // Closed before removal, because Windows may refuse to delete an open file.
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
  // Made absolute so that a later change of working folder moves neither the target nor the
  // temporary file.
  writer->target = platform::AbsolutePath(path);
  writer->room = expected_size;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temp = Format("%s.tmp-%u-%p-%u", writer->target.c_str(),
                                    platform::ProcessId(), static_cast<void*>(&*writer), attempt);
    writer->file = platform::CreateNewFile(temp, access);
    if (writer->file) {
      // Set only once the file is ours; otherwise the destructor could delete a file that another
      // writer made.
      writer->temp = temp;
      return writer;
    }
    // Only a taken name is worth another attempt.
    if (errno != EEXIST) break;
  }
  return nullptr;
}

bool recomp_atomic_file_write(RecompAtomicFile& file, ByteSpan bytes) {
  // The size is compared before anything is written or subtracted, so room cannot wrap. With room
  // for 10, a write of 6 leaves 4; a write of 5 then fails, and so does every later one.
  file.failed = file.failed || bytes.size() > file.room || !platform::Write(file.file.get(), bytes);
  if (!file.failed) file.room -= bytes.size();
  return !file.failed;
}

bool recomp_atomic_file_commit(std::unique_ptr<RecompAtomicFile> file) {
  // The flush must come before the rename, or a power loss could leave the new name on missing
  // bytes. If a step fails, the rest are skipped and the temporary file goes when `file` is
  // destroyed.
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

int recomp_atomic_file_sweep(const std::string& folder) {
  int removed = 0;
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::optional<uint32_t> writer = WriterOf(name);
    // If a new process has taken over the number, the file stays until a later sweep.
    if (!writer || platform::ProcessIsRunning(*writer)) continue;
    const std::string path = folder + "/" + name;
    if (platform::IsFile(path) && platform::RemoveFile(path)) ++removed;
  }
  return removed;
}
