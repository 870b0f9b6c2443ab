/*
 * Ends and tears down a recording whose records pass through a ring buffer to a writer thread, and
 * tests input bindings. Ending queues a last record; destroying stops the thread, frees what is
 * still queued and gives the error text, or null. The layers above the writer keep the first error
 * they met and prefer it to a later one.
 */
#include "diagnostics/replay_writer.h"

#include <bit>
#include <utility>

#include "util/bytes.h"

namespace {

constexpr char kQueueFull[] = "replay disk writer fell behind; bounded queue full";

const char* StatusText(ReplayWriterStatus status) {
  if (status == ReplayWriterStatus::kInvalidWrite) return "invalid or oversized replay write";
  return status == ReplayWriterStatus::kFileFailed ? "replay file write failed" : nullptr;
}

uint64_t FreeSpace(const ReplayWriterState& state) {
  // One byte stays unused so that equal positions mean empty, not full. With 16 bytes, read 4 and
  // write 10, 6 are taken and 9 are free.
  return (state.read + state.ring.size() - state.write - 1) % state.ring.size();
}

// The caller must have checked FreeSpace(). The new position is published after the last byte, so
// that a half-written record is not visible.
void Queue(ReplayWriterState& state, ByteSpan bytes) {
  for (const uint8_t byte : bytes) {
    state.ring[state.write] = byte;
    state.write = (state.write + 1) % state.ring.size();
  }
  state.need = 0;
  state.published = state.write;
}

template <typename T>
T ReadAt(const ReplayWriterState& state, uint64_t position) {
  std::array<uint8_t, sizeof(T)> bytes;
  // Goes byte by byte because a value may run over the ring's end and continue at its start.
  for (uint8_t& byte : bytes) byte = state.ring[position++ % state.ring.size()];
  return std::bit_cast<T>(bytes);
}

void DiscardQueued(ReplayWriterState& state) {
  while (state.read != state.published) {
    const auto header = ReadAt<ReplayRecordHeader>(state, state.read);
    const uint64_t payload = state.read + sizeof header;
    // A queued task is passed as a pointer that the queue owns, so skipping the record without
    // this would leak it.
    if (header.type == ReplayRecordType::kDeferredTask) delete ReadAt<ReplayTask*>(state, payload);
    state.read = (payload + header.payload_size) % state.ring.size();
  }
}

}  // namespace

namespace recomp::diagnostics {

const char* ReplayWriter::shutdown() {
  if (!state_->shut_down) {
    state_->stop = true;
    // The thread must be gone before the queue is discarded, or both would take records from it.
    if (state_->thread.joinable()) state_->thread.join();
    DiscardQueued(*state_);
    state_->shut_down = true;
  }
  return StatusText(state_->status);
}

bool ReplayWriter::end() {
  ReplayWriterState& state = *state_;
  if (!state.open) {
    ReplayWriterStatus ok = ReplayWriterStatus::kOk;
    // Replaces the status only while it is kOk, so the first failure is the one reported.
    state.status.compare_exchange_strong(ok, ReplayWriterStatus::kInvalidWrite);
    return false;
  }
  if (state.stop || state.status != ReplayWriterStatus::kOk) return false;

  const ReplayRecordHeader header{.type = ReplayRecordType::kEnd};
  if (FreeSpace(state) < sizeof header) {
    // Remembers the space that was lacking, from which error() recognizes a full queue.
    state.need = sizeof header;
    return false;
  }
  Queue(state, AsBytes(&header, sizeof header));
  state.open = false;
  return true;
}

const char* ReplayWriter::error() const {
  if (const char* text = StatusText(state_->status)) return text;
  return state_->need > FreeSpace(*state_) ? kQueueFull : nullptr;
}

}  // namespace recomp::diagnostics

bool recomp_replay_end(RecompReplay* replay) {
  if (!replay || replay->error) return false;
  if (replay->writer->end()) return true;
  const char* text = replay->writer->error();
  // The queue may have drained since end() failed, in which case error() finds nothing wrong; the
  // full queue is then still the reason to give.
  replay->error = text ? text : kQueueFull;
  return false;
}

const char* recomp_replay_destroy(std::unique_ptr<RecompReplay> replay) {
  if (!replay) return nullptr;
  // Shutdown runs even when an earlier error is going to be returned, since the thread must be
  // stopped either way.
  const char* text = replay->writer->shutdown();
  return replay->error ? replay->error : text;
}

bool SnesReplayWriterEnd(SnesReplayWriter* writer) {
  return writer && !writer->error && recomp_replay_end(writer->replay.get());
}

const char* SnesReplayWriterDestroy(std::unique_ptr<SnesReplayWriter> writer) {
  if (!writer) return nullptr;
  const char* text = recomp_replay_destroy(std::move(writer->replay));
  return writer->error ? writer->error : text;
}

// Codes 1 to 32 are single buttons, so 1 tests bit 0. Above 1000 the rest is a mask whose buttons
// must all be held: 1003 needs bits 0 and 1. From 100 on, two codes share an axis: 100 is axis 0
// in the negative direction, 101 the positive, 102 axis 1 negative. A position equal to the dead
// zone does not count as held.
bool ri_binding_held(const ReplayInputState* input, uint32_t code, int32_t deadzone) {
  constexpr uint32_t kLastButton = 32, kFirstAxis = 100, kChords = 1000;
  if (!input || code == 0) return false;
  if (code <= kLastButton) return input->buttons >> (code - 1) & 1;
  if (code > kChords) return (input->buttons & (code - kChords)) == code - kChords;
  if (code < kFirstAxis || code >= kFirstAxis + 2 * input->axes.size()) return false;
  const int32_t position = input->axes[(code - kFirstAxis) / 2];
  return (code % 2 ? position : -position) > deadzone;
}
