/*
 * Feeds the audio trace by hand with samples, consumption and port traffic, then reads back its
 * counters, its ring of port events and its kept PCM. The trace is reached through free functions
 * and the expected totals count from zero, so a test needs it untouched by the others. The later
 * tests drive the periodic report in its two steps: Note hands in a clock sample and learns
 * whether a report is due, and Emit prints it to stderr, where the text is captured.
 */
#include "diagnostics/audio_trace.h"

#include <gmock/gmock.h>

#include "apu/audio_output.h"
#include "diagnostics/audio_report.h"
#include "machine/console/host_services.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

AudioTraceStats Stats() {
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  return stats;
}

TEST(AudioTrace, GroupsDropsIntoRunsAndTellsTheAudibleOnes) {
  // Audible begins above 256 on either side: 256 and -256 are not, -257 and 257 are, so 2 of the 4
  // drops count. The consume splits the first two drops from the third, and the kept 999 stands
  // before the fourth: 3 runs.
  audio_trace_on_sample(256, -256, true, 8192);
  audio_trace_on_sample(0, -257, true, 8192);
  audio_trace_on_consume(100, 8092);
  audio_trace_on_sample(257, 0, true, 8192);
  audio_trace_set_producer(AudioProducer::kEmulation);
  audio_trace_on_sample(999, 0, false, 10);
  audio_trace_on_sample(0, 0, true, 20);
  const AudioTraceStats stats = Stats();
  EXPECT_EQ(stats.dropped, 4u);
  EXPECT_EQ(stats.audible_drops, 2u);
  EXPECT_EQ(stats.drop_runs, 3u);
  EXPECT_EQ(stats.produced_by_emulation, 2u);
  EXPECT_EQ(stats.occupancy_high_water, 8192u);
}

TEST(AudioTrace, RecordsOnlyPortTrafficThatTellsSomething) {
  audio_trace_set_beam_probe([](int16_t* line, uint16_t* clock) { *line = 12, *clock = 345; });
  // Port 5 comes back as port 1, as only four ports exist. Repeated CPU writes and applies are
  // kept both times (4, 4, 8, 8), but a read or SPC write that repeats its value is kept once (5,
  // 6, 7).
  for (int i = 0; i < 2; ++i) audio_trace_on_cpu_port_write(5, 7);
  for (int i = 0; i < 2; ++i) audio_trace_on_cpu_port_apply(1, 7);
  for (int i = 0; i < 2; ++i) audio_trace_on_spc_port_read(1, 7);
  for (int i = 0; i < 2; ++i) audio_trace_on_spc_port_write(1, 7);
  for (int i = 0; i < 2; ++i) audio_trace_on_cpu_port_read(1, 7);
  audio_trace_on_cpu_port_apply(1, 8);

  std::vector<AudioPortEvent> events(20);
  events.resize(audio_trace_copy_port_events(0, events, nullptr, nullptr));
  std::vector<int> kinds;
  for (const AudioPortEvent& event : events) {
    kinds.push_back(static_cast<int>(event.kind));
    EXPECT_THAT((std::array<int, 3>{event.port, event.scanline, event.hclock}),
                ElementsAre(1, 12, 345));
  }
  EXPECT_THAT(kinds, ElementsAre(4, 4, 8, 8, 5, 6, 7, 8));
  // The second 7 was applied before the SPC700 had read the first, which makes one overwrite; the
  // 8 came after a read.
  EXPECT_THAT(Stats().overwrites, ElementsAre(0, 1, 0, 0));
}

TEST(AudioTrace, PortEventsThatNothingWillReadAreOnlyCounted) {
  audio_trace_keep_port_events(false);
  audio_trace_on_cpu_port_write(2, 9);
  audio_trace_on_cpu_port_read(2, 9);
  AudioPortEvent events[4];
  uint64_t end;
  EXPECT_EQ(audio_trace_copy_port_events(0, events, nullptr, &end), 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_THAT((std::array{Stats().cpu_port_writes, Stats().cpu_port_reads_recorded,
                          Stats().event_sequence}),
              ElementsAre(1, 1, 2));

  // The end position counts kept events only: it becomes 1 although the sequence had already
  // reached 2.
  audio_trace_keep_port_events(true);
  audio_trace_on_cpu_port_write(3, 4);
  ASSERT_EQ(audio_trace_copy_port_events(0, events, nullptr, &end), 1u);
  EXPECT_THAT((std::array<int, 3>{events[0].port, events[0].value, static_cast<int>(end)}),
              ElementsAre(3, 4, 1));
}

TEST(AudioTrace, PortTrafficOfARunThatIsUndoneNeverHappened) {
  audio_trace_on_cpu_port_apply(0, 5);
  // If these calls counted, applying 6 over the unread 5 would show up as an overwrite.
  RtlSetSpeculativeFrame(true);
  audio_trace_on_cpu_port_write(0, 6);
  audio_trace_on_cpu_port_apply(0, 6);
  audio_trace_on_spc_port_read(0, 6);
  audio_trace_on_spc_port_write(0, 1);
  audio_trace_on_cpu_port_read(0, 1);
  RtlSetSpeculativeFrame(false);
  // Put back, the SPC700 reads the 5 that it had not read yet.
  audio_trace_on_spc_port_read(0, 5);

  AudioPortEvent events[8];
  ASSERT_EQ(audio_trace_copy_port_events(0, events, nullptr, nullptr), 2u);
  EXPECT_THAT((std::array{static_cast<int>(events[0].kind), static_cast<int>(events[1].kind),
                          static_cast<int>(events[1].value)}),
              ElementsAre(8, 5, 5));
  EXPECT_THAT((std::array{Stats().cpu_port_writes, Stats().spc_port_reads, Stats().spc_port_writes,
                          Stats().overwrites[0]}),
              ElementsAre(0, 1, 0, 0));
}

TEST(AudioTrace, KeepsTheLatestEventsAndSamples) {
  platform::SetEnv("KORVANE_DSPOUT", "anything");
  // Dividing by 4 keeps the samples within 16 bits: the last is 69999 / 4 = 17499.
  for (int n = 0; n < 70000; ++n) {
    audio_trace_on_cpu_port_write(0, 0);
    audio_trace_on_sample(n / 4, -n / 4, false, 0);
  }
  AudioPortEvent events[2];
  uint64_t first_kept, end;
  // A copy from 0 starts at the oldest event still kept, 70000 - 65536 = 4464. Each write comes
  // just before its sample, so event n carries sample index n.
  ASSERT_EQ(audio_trace_copy_port_events(0, events, &first_kept, &end), 2u);
  EXPECT_THAT((std::array{first_kept, events[0].sample_index, end}),
              ElementsAre(4464, 4464, 70000));

  int16_t samples[4] = {};
  // Only one sample is left from 69999 on, so the second pair of the buffer stays zero.
  EXPECT_EQ(audio_trace_copy_pcm(69999, 2, samples, nullptr, nullptr), 1u);
  EXPECT_THAT(samples, ElementsAre(17499, -17499, 0, 0));
}

TEST(AudioTrace, AppendsItsLineToTheNamedFile) {
  TempFolder folder;
  const std::string path = folder.Write("stats.txt", "earlier\n");
  platform::SetEnv("KORVANE_AUDIO_STATS", path.c_str());
  audio_trace_on_output_underflow(0, 77);
  // The line must be complete in the file once this call returns, as the file is read back while
  // the trace is still live.
  audio_trace_on_sample(0, 0, false, 9);
  const std::string text = ReadWholeFile(path).value();
  EXPECT_THAT(text, StartsWith("earlier\n# ms produced consumed "));
  EXPECT_THAT(text, EndsWith(" 1 0 0 0 0 1 0 9 9 0 0 77 0\n"));
}

// Returns 3 when the period starts afresh, 1 when two seconds have passed and 0 when nothing is
// due.
int Note(uint32_t frame, double seconds, uint64_t generation = 1) {
  const AudioClockSample sample{frame, seconds, frame / 10000., 48000};
  return snes_audio_report_note(true, &sample, generation, false);
}

std::string Emit(uint64_t underflows, const AudioBackendTexts* backend = nullptr) {
  AudioTraceStats stats{};
  stats.underflows = underflows;
  testing::internal::CaptureStderr();
  snes_audio_report_emit(&stats, backend);
  return testing::internal::GetCapturedStderr();
}

TEST(AudioReport, EmitsEveryTwoSecondsAndRestartsWhenTimeOrCountersGoBack) {
  EXPECT_EQ(Emit(0), "");
  EXPECT_EQ(Note(10, 1), 3);
  // The two bytes of é begin at offset 95, and neither may appear: the name is cut between
  // characters, not inside one.
  const std::string device = std::string(95, 'x') + "é and more";
  const AudioBackendTexts backend{"x11", nullptr, "auto", "software", device.c_str()};
  std::string text = Emit(5, &backend);
  EXPECT_THAT(text, HasSubstr("requested=auto actual=software video=x11 audio=unavailable"));
  EXPECT_THAT(text, HasSubstr("device=" + std::string(95, 'x') + " rate=48000"));

  EXPECT_EQ(Note(100, 2.5), 0);
  // A negative time is ignored instead of restarting the period, so the window still runs from
  // second 1 to 3: 120 frames, 60 a second, with 1 to 2.5 as its longest gap.
  EXPECT_EQ(Note(0, -1), 0);
  EXPECT_EQ(Note(130, 3), 1);
  text = Emit(7);
  EXPECT_THAT(text,
              HasSubstr("e=1 reason=window seconds=2 frames=120 fps=60 guest_ms=13 gap_ms=1500"));
  EXPECT_THAT(text, HasSubstr("audio delta e=1 valid=1 uf=2 miss=0 drop=0"));

  EXPECT_THAT(Emit(6), HasSubstr("e=2 reason=counter-reset"));
  // A frame that goes back and a new generation both restart. Each takes its own number, which is
  // why e goes from 2 to 4 over a single Emit.
  EXPECT_EQ(Note(129, 3), 3);
  EXPECT_EQ(Note(130, 3, 2), 3);
  EXPECT_THAT(Emit(6), HasSubstr("e=4 reason=state-reset"));
  EXPECT_EQ(snes_audio_report_note(true, nullptr, 2, true), 3);
  // After the null sample there is no time to measure from, so this returns 0 despite the 27
  // seconds since the last one.
  EXPECT_EQ(Note(900, 30), 0);
}

}  // namespace
