// The audio trace: counts of what happens on the audio path, and the latest traffic on the four
// ports between the S-CPU and the SPC700.
//
// The hooks that feed it (audio_trace_on_*) are declared in machine/console/host_services.h. They
// always count, but for the port hooks in a run that is undone (RtlSpeculativeFrame), and rely on
// their callers holding the audio lock. This header is for the readers,
// which take that lock themselves. KORVANE_AUDIO_STATS=1, or a file's path, adds a line every
// second.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct AudioTraceStats {
  uint64_t produced;
  uint64_t produced_by_emulation;
  uint64_t produced_by_audio_thread;
  uint64_t dropped;  // The ring was full.
  uint64_t drop_runs;
  uint64_t audible_drops;
  uint64_t consumed;
  uint64_t fast_forward_discards;
  uint64_t underflows;
  uint64_t primings;
  uint64_t missing_frames;
  uint64_t consume_calls;
  uint64_t register_writes;
  uint64_t key_on_writes;
  uint32_t occupancy_high_water;
  uint32_t occupancy;
  uint64_t event_sequence;
  uint64_t pace_credit;
  uint64_t pace_calls;
  uint64_t pace_catching_up;
  uint64_t frame_boundary_sync_clocks;
  uint64_t mid_frame_sync_clocks;
  uint64_t cpu_port_writes;
  uint64_t spc_port_reads;
  uint64_t spc_port_reads_recorded;
  uint64_t spc_port_writes;
  uint64_t cpu_port_reads_recorded;
  // A CPU write landed on a non-zero one that the SPC700 had not read.
  std::array<uint64_t, 4> overwrites;
};

enum class AudioPortEventKind : uint8_t {
  kCpuWrite = 4,
  kSpcRead = 5,
  kSpcWrite = 6,
  kCpuRead = 7,
  kCpuWriteApplied = 8,
};

struct AudioPortEvent {
  uint64_t sample_index;  // Samples produced so far: the event's place in the audio.
  uint32_t frame;
  int16_t scanline;
  uint16_t hclock;
  AudioPortEventKind kind;
  uint8_t port;
  uint8_t value;
  uint8_t zero;
};
static_assert(sizeof(AudioPortEvent) == 24);

inline constexpr uint32_t kAudioPortEventsKept = 65536;

void audio_trace_get_stats(AudioTraceStats* out);

// Whether the ring takes port events, on from the start. Whoever knows that nothing will read them
// turns it off: an event then only counts in the statistics, and is not numbered.
void audio_trace_keep_port_events(bool keep);

// Events are numbered from 0 for the life of the process. Copies those from `first_wanted` on that
// are still kept, as many as fit, and returns how many. The last two arguments may be null.
uint32_t audio_trace_copy_port_events(uint64_t first_wanted, std::span<AudioPortEvent> out,
                                      uint64_t* first_kept, uint64_t* end);
