/*
 * Counts what becomes of each sound sample on its way from the emulated sound chip to the output,
 * and keeps rings of port traffic and, on request, of the samples themselves. The audio_trace_on_
 * functions are hooks that update s_stats and the rings; the readers at the end copy them out
 * under the APU lock. The hooks take no lock themselves, so the caller must hold it for a copy to
 * be consistent. Port events, register writes, consumption and drop runs share one event sequence,
 * by which the length of a drop run is measured.
 */
#include "diagnostics/audio_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

#include "apu/audio_output.h"
#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/switches.h"

namespace {

constexpr int kLoudestInaudible = 256;
constexpr uint64_t kLongestDropRun = 0x80000;  // In events.
constexpr uint8_t kKeyOnRegister = 0x4C;
constexpr uint32_t kPcmFramesKept = 65536;
constexpr uint64_t kStatsIntervalMs = 1000;

// One side's view of a port. A polling loop would flood the ring, so a read is an event only when
// it can have told the reader something.
struct PortReader {
  // After the other side writes 5, reads of 5, 5, 5 yield one event: the first clears the flag and
  // the others repeat the value. A changed value is an event even without a write.
  bool Learns(uint8_t value) {
    if (!fresh && value == last) return false;
    *this = {.fresh = false, .last = value};
    return true;
  }
  bool fresh;  // The other side has written since the last read.
  uint8_t last;
};

struct Port {
  PortReader cpu, spc;
  // Zero is left out, so replacing an unread zero does not count as an overwrite.
  bool cpu_write_unread;  // A non-zero one.
  uint8_t last_spc_write;
};

// What the switches ask to be done for every sample. They are read at the first.
struct SampleWork {
  // Starts true so that the first sample gets to DoSampleWork(), which puts the real answer here.
  bool any = true;
  bool switches_read = false;
  bool keep_pcm = false;
  FILE* stats_stream = nullptr;  // Open to the end of the process.
  std::optional<uint64_t> last_line_ms;
};

AudioTraceStats s_stats;
AudioProducer s_producer;
// The event number at which the current run of drops began, or empty when the last drop has been
// followed by something that ends a run.
std::optional<uint64_t> s_open_drop_event;
void (*s_beam_probe)(int16_t*, uint16_t*);
std::array<Port, 4> s_ports;
std::array<AudioPortEvent, kAudioPortEventsKept> s_port_ring;
uint64_t s_port_count;
bool s_keep_port_events = true;
SampleWork s_sample_work;
std::array<std::array<int16_t, 2>, kPcmFramesKept> s_pcm_ring;

void RecordPortEvent(AudioPortEventKind kind, uint8_t port, uint8_t value) {
  // Counted even when events are not kept, so the sequence does not depend on that setting.
  ++s_stats.event_sequence;
  if (!s_keep_port_events) return;
  // The count keeps growing and its remainder picks the slot, so a full ring overwrites its oldest
  // entry and event numbers stay unique.
  AudioPortEvent& event = s_port_ring[s_port_count++ % kAudioPortEventsKept];
  // The index is the number of samples produced so far: an event marked 100 falls after sample 99
  // and before sample 100.
  event = {.sample_index = s_stats.produced,
           .frame = static_cast<uint32_t>(snes_frame_counter),
           .scanline = 0,
           .hclock = 0,
           .kind = kind,
           .port = static_cast<uint8_t>(port & 3),
           .value = value,
           .zero = 0};
  // Last, because the assignment above clears both fields. Without a probe they stay 0.
  if (s_beam_probe) s_beam_probe(&event.scanline, &event.hclock);
}

void CountDrop(int left, int right) {
  ++s_stats.dropped;
  // The louder channel decides: a peak of 256 is still inaudible and 257 is not. The parameters
  // are int, so -32768 has an absolute value.
  if (std::max(std::abs(left), std::abs(right)) > kLoudestInaudible) ++s_stats.audible_drops;
  // Further drops join the open run without an event of their own. Consumption and register writes
  // close a run, so it is port events that can carry it past the limit, and then the next drop
  // starts a new one.
  if (s_open_drop_event && s_stats.event_sequence - *s_open_drop_event <= kLongestDropRun) return;
  // The run takes the current number for itself and moves the sequence on.
  s_open_drop_event = s_stats.event_sequence++;
  ++s_stats.drop_runs;
}

FILE* OpenStatsStream() {
  const char* setting = SwitchText("KORVANE_AUDIO_STATS");
  if (!setting || std::string_view(setting) == "0") return nullptr;
  // "1" means standard error, and other text is a path to append to. The release gives up
  // ownership, so the file is not closed when this returns.
  return std::string_view(setting) == "1" ? stderr : platform::OpenFile(setting, "a").release();
}

void WriteStatsLineWhenDue(SampleWork& work) {
  const uint64_t now = audio_trace_wall_ms();
  // An empty time also means that the heading is still to be written. The first line of figures
  // follows it at once, later ones after a second or more.
  if (!work.last_line_ms) {
    std::fputs(
        "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
        "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
        work.stats_stream);
  } else if (now - *work.last_line_ms < kStatsIntervalMs) {
    return;
  }
  work.last_line_ms = now;
  const AudioTraceStats& s = s_stats;
  std::fprintf(work.stats_stream,
               "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
               " %" PRIu64 " %u %u %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
               now, s.produced, s.consumed, s.dropped, s.audible_drops, s.drop_runs, s.underflows,
               s.consume_calls, s.occupancy, s.occupancy_high_water, s.produced_by_emulation,
               s.produced_by_audio_thread, s.missing_frames, s.primings);
  // Lets a reader follow the file while the program runs, and keeps the lines if it ends abruptly.
  std::fflush(work.stats_stream);
}

// Kept out of line so that the hook, which runs for every sample, stays small when no switch is
// set.
[[gnu::noinline]] void DoSampleWork(int16_t left, int16_t right) {
  SampleWork& work = s_sample_work;
  if (!work.switches_read) {
    work.switches_read = true;
    work.keep_pcm = SwitchText("KORVANE_DSPOUT") != nullptr;
    work.stats_stream = OpenStatsStream();
    // With neither switch set, later samples skip this function altogether.
    work.any = work.keep_pcm || work.stats_stream;
  }
  // The hook has already counted this sample, so its own number is one less.
  // audio_trace_copy_pcm() relies on the same numbering. Sample 65,536 returns to slot 0.
  if (work.keep_pcm) s_pcm_ring[(s_stats.produced - 1) % kPcmFramesKept] = {left, right};
  if (work.stats_stream) WriteStatsLineWhenDue(work);
}

// The part of a ring, whose entries are numbered from 0 to `end`, that a reader gets.
struct RingSpan {
  uint64_t first;
  uint32_t count;
};

// Limits a request to what the ring still has. With an end of 100,000 and 65,536 kept, the first
// entry left is 34,464; a reader who wants 0 starts there and gets as many as fit. Wanting
// something beyond the end gives a count of 0. Both outputs may be null and are filled in even
// when nothing is copied.
RingSpan ReadableSpan(uint64_t end, uint32_t kept, uint64_t first_wanted, size_t capacity,
                      uint64_t* first_kept_out, uint64_t* end_out) {
  const uint64_t first_kept = end - std::min<uint64_t>(end, kept);
  if (first_kept_out) *first_kept_out = first_kept;
  if (end_out) *end_out = end;
  const uint64_t first = std::clamp(first_wanted, first_kept, end);
  return {first, static_cast<uint32_t>(std::min<uint64_t>(end - first, capacity))};
}

}  // namespace

// ---- Samples ----

void audio_trace_set_producer(AudioProducer producer) { s_producer = producer; }

void audio_trace_on_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {
  // Must come before the work for the sample, which derives the ring slot from this count.
  ++s_stats.produced;
  if (s_producer == AudioProducer::kEmulation) ++s_stats.produced_by_emulation;
  if (s_producer == AudioProducer::kDevice) ++s_stats.produced_by_audio_thread;
  s_stats.occupancy = occupancy;
  s_stats.occupancy_high_water = std::max(s_stats.occupancy_high_water, occupancy);
  if (dropped) {
    CountDrop(left, right);
  } else {
    // A sample that was accepted ends the run of drops.
    s_open_drop_event.reset();
  }
  if (s_sample_work.any) [[unlikely]]
    DoSampleWork(left, right);
}

void audio_trace_on_consume(uint32_t frames, uint32_t occupancy) {
  s_stats.consumed += frames;
  ++s_stats.consume_calls;
  s_stats.occupancy = occupancy;
  ++s_stats.event_sequence;
  // A drop after the device has taken frames belongs to a new run.
  s_open_drop_event.reset();
}

// Discarded frames have their own counter and are not added to the consumed ones.
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t occupancy) {
  s_stats.fast_forward_discards += frames;
  s_stats.occupancy = occupancy;
}

void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing_frames) {
  ++s_stats.underflows;
  s_stats.missing_frames += missing_frames;
  s_stats.occupancy = occupancy;
}

void audio_trace_on_output_priming(uint32_t occupancy) {
  ++s_stats.primings;
  s_stats.occupancy = occupancy;
}

void audio_trace_on_reg_write(uint8_t address, uint8_t value) {
  ++s_stats.register_writes;
  // Each bit of this register starts a voice, so writing zero starts none and is not counted.
  if (address == kKeyOnRegister && value != 0) ++s_stats.key_on_writes;
  ++s_stats.event_sequence;
  s_open_drop_event.reset();
}

void audio_trace_on_pace(bool catching_up, uint64_t credit) {
  s_stats.pace_credit += credit;
  ++s_stats.pace_calls;
  s_stats.pace_catching_up = catching_up;
}

void audio_trace_on_guest_sync(bool frame_boundary, uint64_t apu_cycles) {
  (frame_boundary ? s_stats.frame_boundary_sync_clocks : s_stats.mid_frame_sync_clocks) +=
      apu_cycles;
}

// ---- Ports ----

void audio_trace_set_beam_probe(void (*probe)(int16_t*, uint16_t*)) { s_beam_probe = probe; }

// What a run that is then undone (run-ahead, the frame oracle's trial runs, a guest scope) does on
// the ports never happened: the ports' story goes on from where the machine is put back.
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value) {
  if (RtlSpeculativeFrame()) return;
  ++s_stats.cpu_port_writes;
  RecordPortEvent(AudioPortEventKind::kCpuWrite, port, value);
}

// Two events describe one write: when the S-CPU made it, and here, when the other side can see it.
// Only this one marks the port as fresh for the SPC.
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value) {
  if (RtlSpeculativeFrame()) return;
  Port& state = s_ports[port & 3];
  // Applying 5 and then 7 with no read between them counts once, because the 5 was lost.
  if (state.cpu_write_unread) ++s_stats.overwrites[port & 3];
  state.cpu_write_unread = value != 0;
  state.spc.fresh = true;
  RecordPortEvent(AudioPortEventKind::kCpuWriteApplied, port, value);
}

void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value) {
  if (RtlSpeculativeFrame()) return;
  // The port number is masked to 0-3 here and again when the event is stored.
  if (!s_ports[port & 3].cpu.Learns(value)) return;
  ++s_stats.cpu_port_reads_recorded;
  RecordPortEvent(AudioPortEventKind::kCpuRead, port, value);
}

void audio_trace_on_spc_port_read(uint8_t port, uint8_t value) {
  if (RtlSpeculativeFrame()) return;
  Port& state = s_ports[port & 3];
  ++s_stats.spc_port_reads;
  // Cleared before the filter below, because even a read that makes no event has fetched the
  // value.
  state.cpu_write_unread = false;
  if (!state.spc.Learns(value)) return;
  ++s_stats.spc_port_reads_recorded;
  RecordPortEvent(AudioPortEventKind::kSpcRead, port, value);
}

void audio_trace_on_spc_port_write(uint8_t port, uint8_t value) {
  if (RtlSpeculativeFrame()) return;
  Port& state = s_ports[port & 3];
  ++s_stats.spc_port_writes;
  // Set before the early return: writing the same value again makes no event here, but the S-CPU's
  // next read of it does.
  state.cpu.fresh = true;
  if (value == state.last_spc_write) return;
  state.last_spc_write = value;
  RecordPortEvent(AudioPortEventKind::kSpcWrite, port, value);
}

// ---- Readers ----

uint64_t audio_trace_wall_ms() { return platform::MonotonicNanoseconds() / 1'000'000; }

void audio_trace_get_stats(AudioTraceStats* out) {
  ApuLockGuard lock;
  *out = s_stats;
}

uint64_t audio_trace_produced() {
  ApuLockGuard lock;
  return s_stats.produced;
}

// While this is off, the ring and its numbering stand still, and what was recorded before can
// still be read.
void audio_trace_keep_port_events(bool keep) {
  ApuLockGuard lock;
  s_keep_port_events = keep;
}

// The copy may start later than asked, if older events are gone. A caller finds the gap by
// comparing `first_kept` with the number it wanted.
uint32_t audio_trace_copy_port_events(uint64_t first_wanted, std::span<AudioPortEvent> out,
                                      uint64_t* first_kept, uint64_t* end) {
  ApuLockGuard lock;
  const auto [first, count] =
      ReadableSpan(s_port_count, kAudioPortEventsKept, first_wanted, out.size(), first_kept, end);
  for (uint32_t i = 0; i < count; ++i) out[i] = s_port_ring[(first + i) % kAudioPortEventsKept];
  return count;
}

uint32_t audio_trace_copy_pcm(uint64_t first_wanted, uint32_t capacity, int16_t* samples,
                              uint64_t* first_kept, uint64_t* end) {
  ApuLockGuard lock;
  // Nothing is stored without the switch, so nothing is offered: the first kept number equals the
  // end and the count is 0.
  const uint32_t kept = s_sample_work.keep_pcm ? kPcmFramesKept : 0;
  const auto [first, count] =
      ReadableSpan(s_stats.produced, kept, first_wanted, capacity, first_kept, end);
  for (uint32_t i = 0; i < count; ++i) {
    // A frame is a left and a right value, so the buffer needs room for twice `capacity` values.
    std::ranges::copy(s_pcm_ring[(first + i) % kPcmFramesKept], samples + 2 * i);
  }
  return count;
}
