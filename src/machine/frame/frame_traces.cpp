/*
 * Writes records of the running machine, frame by frame, to files or to stderr. A ByteTrace
 * compares a block of memory with its copy from the frame before and logs the differences. The
 * sample capture is a pair of calls around a frame: the begin call picks a starting sample
 * whenever the state generation changes, and the end call appends what has been produced since. An
 * end call with no begin call before it fails, because no generation has been noted yet.
 */
#include "machine/frame/frame_traces.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "apu/apu.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"
#include "platform/files.h"
#include "util/switches.h"

namespace {

class ByteTrace {
 public:
  explicit ByteTrace(const char* switch_name) {
    if (const char* path = SwitchText(switch_name)) file_ = platform::OpenFile(path, "a");
  }

  // The first frame logs every byte, changed or not, which gives a reader the baseline for the
  // later differences. The size should stay the same from call to call, since previous_ is matched
  // by index.
  void NoteFrame(ByteSpan bytes) {
    if (!file_) return;
    const bool first = ++frame_ == 1;
    previous_.resize(bytes.size());
    for (unsigned address = 0; address < bytes.size(); ++address) {
      if (!first && bytes[address] == previous_[address]) continue;
      std::fprintf(file_.get(),
                   "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", frame_,
                   address, previous_[address], bytes[address]);
      previous_[address] = bytes[address];
    }
    // Flushing only every 30 frames keeps the cost down, but an abrupt end can lose the latest
    // lines.
    if (frame_ % 30 == 0) std::fflush(file_.get());
  }

 private:
  platform::File file_;
  unsigned frame_ = 0;
  ByteArray previous_;
};

struct DspCapture {
  platform::File file;
  std::optional<uint64_t> generation;  // Of the state that `next_sample` belongs to.
  uint64_t next_sample = 0;
} s_capture;

const char* CapturePath() {
  static const char* const path = SwitchText("KORVANE_DSPOUT");
  return path;
}

[[noreturn]] void FailCapture(const char* why) {
  std::fprintf(stderr, "[dsp_capture] %s\n", why);
  std::exit(1);
}

}  // namespace

// The traces are built on the first call, which is when their switches are read and their files
// opened for appending. Of WRAM only the first 8 KiB are followed.
void byte_traces_note_frame() {
  constexpr size_t kTracedWram = 0x2000;
  static ByteTrace wram("KORVANE_WRAM_TRACE_FILE");
  static ByteTrace audio_ram("KORVANE_APURAM_TRACE_FILE");
  static ByteTrace dsp_registers("KORVANE_DSPREG_TRACE_FILE");
  wram.NoteFrame({g_ram, kTracedWram});
  audio_ram.NoteFrame(g_snes->apu->ram);
  dsp_registers.NoteFrame(g_snes->apu->dsp->registers);
}

// Within one generation next_sample is left alone, so samples made between two frames still reach
// the file. A new generation restarts from the present count, as the old position belongs to
// another state.
void dsp_capture_begin_frame() {
  if (!CapturePath() || s_capture.generation == RtlStateGeneration()) return;
  s_capture.generation = RtlStateGeneration();
  s_capture.next_sample = audio_trace_produced();
}

void dsp_capture_end_frame() {
  constexpr uint64_t kSamplesKept = 65536;
  if (!CapturePath()) return;
  if (!s_capture.file) s_capture.file = platform::OpenFile(CapturePath(), "w");
  if (!s_capture.file) FailCapture("cannot open requested output");

  // The subtraction is unsigned. Should the produced count fall below first, count becomes huge
  // and the limit below catches it.
  const uint64_t first = s_capture.next_sample, count = audio_trace_produced() - first;
  if (s_capture.generation != RtlStateGeneration() || count > kSamplesKept)
    FailCapture("invalid epoch or overwritten sample span");
  // Two values per sample, left and right: 800 samples make 1600 values, or 3200 bytes.
  std::vector<int16_t> samples(2 * count);
  uint64_t first_kept = 0;
  // An empty span skips the copy. Otherwise the full count must arrive, and first_kept must not
  // lie beyond first, which would mean that the oldest samples are gone.
  if (count && (audio_trace_copy_pcm(first, static_cast<uint32_t>(count), samples.data(),
                                     &first_kept, nullptr) != count ||
                first_kept > first))
    FailCapture("unavailable or overwritten sample span");

  std::FILE* file = s_capture.file.get();
  if (!platform::Write(file, AsBytes(samples.data(), samples.size() * sizeof(int16_t))) ||
      std::fflush(file) != 0)
    FailCapture("sample flush failed");
  s_capture.next_sample += count;
}

void fps_line_note_frame() {
  static const bool on = SwitchSet("KORVANE_FPS");
  if (!on) return;
  // The frame that first sees a new second is counted in the old one. The first line may cover
  // only part of a second, and a stall longer than a second is reported in a single line.
  static std::time_t second = std::time(nullptr);
  static int frames = 0;
  ++frames;
  const std::time_t now = std::time(nullptr);
  if (now == second) return;
  std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", frames, snes_frame_counter);
  second = now;
  frames = 0;
}
