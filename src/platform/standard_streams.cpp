#include "platform/standard_streams.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/native_streams.h"

namespace platform {
namespace {

constexpr size_t kLongestHeldLine = 64 * 1024;

// A child process may hold the pipe open for as long as it likes, so the end of the copy is marked
// by a byte instead of waited for.
constexpr char kEndMark = '\0';

// One stream, led through a pipe to a thread that writes it to the log and to its first reader.
struct Tee {
  std::FILE* stream = nullptr;
  int pipe_in = -1, pipe_out = -1;
  int reader = -1, log = -1;
  bool reader_failed = false, log_failed = false;
  std::atomic<bool> ending = false;
  std::thread thread;

  ~Tee() {
    for (const int descriptor : {pipe_in, pipe_out, reader, log})
      if (descriptor >= 0) native::CloseDescriptor(descriptor);
  }
};

// Plain pointers: the threads must outlive every static destructor that still prints.
Tee* s_tees[2];

void Forward(Tee& tee, std::string_view text) {
  static std::mutex& turn = *new std::mutex;  // The two streams often share a reader.
  const std::lock_guard lock(turn);
  if (!tee.log_failed && !native::WriteAll(tee.log, text)) {
    tee.log_failed = true;
    native::WriteAll(tee.reader, "[logging] session log write failed\n");
  }
  if (!tee.reader_failed) tee.reader_failed = !native::WriteAll(tee.reader, text);
}

// Forwards whole lines, so that one stream's never lands in the middle of the other's.
void CopyStream(Tee& tee) {
  native::SurviveBrokenPipes();
  std::string pending;
  std::array<char, 4096> buffer;
  while (const size_t count = native::ReadSome(tee.pipe_out, buffer)) {
    const std::string_view piece(buffer.data(), count);
    const size_t mark = tee.ending ? piece.rfind(kEndMark) : piece.npos;
    pending += piece.substr(0, mark);
    if (mark != piece.npos) break;
    const size_t whole =
        pending.size() > kLongestHeldLine ? pending.size() : pending.rfind('\n') + 1;
    Forward(tee, std::string_view(pending).substr(0, whole));
    pending.erase(0, whole);
  }
  Forward(tee, pending);
}

void EndCopy(Tee& tee) {
  tee.ending = true;
  native::WriteAll(tee.pipe_in, {&kEndMark, 1});
  tee.thread.join();
}

Tee* StartTee(std::FILE* stream, std::FILE* log) {
  auto tee = std::make_unique<Tee>();
  tee->stream = stream;
  tee->reader = native::DuplicateDescriptor(stream);
  tee->log = native::DuplicateDescriptor(log);
  if (tee->reader < 0 || tee->log < 0 || !native::MakePipe(tee->pipe_out, tee->pipe_in))
    return nullptr;
  try {
    tee->thread = std::thread(CopyStream, std::ref(*tee));
  } catch (const std::system_error&) {
    return nullptr;
  }
  if (native::PointStreamAt(stream, tee->pipe_in)) return tee.release();
  EndCopy(*tee);
  return nullptr;
}

void SendToLog(std::FILE* stream, const char* name, std::FILE* log, Tee*& tee) {
  std::fflush(stream);
  if (native::HasReader(stream)) {
    tee = StartTee(stream, log);
    if (!tee) std::fprintf(log, "[logging] %s forwarding unavailable\n", name);
  } else if (const int descriptor = native::DuplicateDescriptor(log); descriptor >= 0) {
    native::PointStreamAt(stream, descriptor);
    native::CloseDescriptor(descriptor);
  }
}

}  // namespace

void SendStreamsToLog(File log) {
  FinishStreamCopies();
  SendToLog(stdout, "stdout", log.get(), s_tees[0]);
  SendToLog(stderr, "stderr", log.get(), s_tees[1]);
  native::RunAfterSanitizerReport(FinishStreamCopies);
}

void FinishStreamCopies() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (Tee*& slot : s_tees) {
    const std::unique_ptr<Tee> tee(std::exchange(slot, nullptr));
    if (!tee) continue;
    native::PointStreamAt(tee->stream, tee->reader);
    EndCopy(*tee);
  }
}

}  // namespace platform
