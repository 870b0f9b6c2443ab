// The queue between a gameplay recording and its disk-writer thread: a bounded ring of records.
//
// Only the end of a recording is here: queuing its last record, shutting down, and telling what
// went wrong. A game that records builds the state, starts the thread and queues its own records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

enum class ReplayRecordType : uint32_t {
  kEnd = 6,
  kDeferredTask = 8,  // The payload is a ReplayTask*, which the ring owns.
};
using ReplayTask = std::function<void()>;

// Opens every record. Header and payload both wrap at the ring's end.
struct ReplayRecordHeader {
  ReplayRecordType type;
  uint32_t padding;
  uint64_t payload_size;
  std::array<uint8_t, 120> reserved;
};
static_assert(sizeof(ReplayRecordHeader) == 136);

enum class ReplayWriterStatus : int32_t { kOk = 0, kInvalidWrite = 2, kFileFailed = 3 };

// One byte of the ring always stays free, so that full differs from empty.
struct ReplayWriterState {
  std::vector<uint8_t> ring;
  std::atomic<uint64_t> read = 0;       // The disk writer's position,
  std::atomic<uint64_t> published = 0;  // and the end of the whole records before it.
  std::atomic<ReplayWriterStatus> status = ReplayWriterStatus::kOk;  // Leaves kOk only once.
  std::atomic<bool> stop = false;

  // The producer's own.
  uint64_t write = 0;
  uint64_t need = 0;  // The size of a record that found no room.
  bool open = false;
  bool shut_down = false;
  std::thread thread;
};

namespace recomp::diagnostics {

// Errors are static texts; null means none.
class ReplayWriter {
 public:
  explicit ReplayWriter(std::unique_ptr<ReplayWriterState> state) : state_(std::move(state)) {}
  ~ReplayWriter() { shutdown(); }

  // Stops and joins the disk writer. Tasks that are still queued are destroyed, not run.
  const char* shutdown();
  // Queues the end record, which closes the recording.
  [[nodiscard]] bool end();
  const char* error() const;

 private:
  std::unique_ptr<ReplayWriterState> state_;
};

}  // namespace recomp::diagnostics

// Two handles around a writer. The first error of each sticks, and makes every later end refuse.
struct RecompReplay {
  std::unique_ptr<recomp::diagnostics::ReplayWriter> writer;
  const char* error = nullptr;
};
[[nodiscard]] bool recomp_replay_end(RecompReplay* replay);
const char* recomp_replay_destroy(std::unique_ptr<RecompReplay> replay);

struct SnesReplayWriter {
  std::unique_ptr<RecompReplay> replay;
  const char* error = nullptr;
};
[[nodiscard]] bool SnesReplayWriterEnd(SnesReplayWriter* writer);
const char* SnesReplayWriterDestroy(std::unique_ptr<SnesReplayWriter> writer);

// A recorded gamepad.
struct ReplayInputState {
  uint32_t buttons;
  std::array<int16_t, 6> axes;
};

// Codes 1-32 are buttons, 100-111 the two directions of each axis, and 1000 + mask a chord.
bool ri_binding_held(const ReplayInputState* input, uint32_t code, int32_t deadzone);
