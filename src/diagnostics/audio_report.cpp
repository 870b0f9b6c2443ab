/*
 * Gathers clock samples into windows of about two seconds and prints each window next to the
 * trace's counters. snes_audio_report_note() folds a sample into s_report and answers what should
 * be emitted; snes_audio_report_emit() prints that state, then makes the given counters the
 * baseline and opens the next window. Whatever makes figures incomparable, such as a state load or
 * a clock or counter that went back, passes through Restart(), which raises the epoch printed with
 * the counters.
 */
#include "diagnostics/audio_report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <optional>
#include <string>

#include "machine/console/host_services.h"
#include "util/text.h"

namespace {

constexpr double kWindowSeconds = 2;
constexpr int kEmitEverything = kAudioReportEmit | kAudioReportBackend;

struct Window {
  double start_seconds;
  uint32_t frames;
  double longest_guest_ms;
  double longest_gap_ms;
};

struct Report {
  bool active;
  bool finished;
  uint32_t epoch;  // Counts restarts, across which the counters cannot be compared.
  uint64_t state_generation;
  const char* reason;
  AudioClockSample sample;
  Window window;
  std::optional<AudioTraceStats> baseline;  // As last emitted.
};

Report s_report;

// A time that is negative, infinite or not a number counts as 0, so it cannot spoil the window's
// maximum.
double GuestMs(const AudioClockSample& sample) {
  const double seconds = sample.guest_seconds;
  return std::isfinite(seconds) && seconds > 0 ? 1000 * seconds : 0;
}

// The new window starts at s_report.sample, so a caller with a newer sample must store it first.
// Without a baseline the next delta line is marked as not valid.
void Restart(const char* reason) {
  ++s_report.epoch;
  s_report.baseline.reset();
  s_report.reason = reason;
  s_report.window = {s_report.sample.seconds, 0, GuestMs(s_report.sample), 0};
}

void Accumulate(const AudioClockSample& sample) {
  Window& window = s_report.window;
  // A reference to the stored sample: the gap and the frame count must be taken before the last
  // line replaces it. Samples at 10.00 and 10.05 seconds make a gap of 50 ms.
  const AudioClockSample& previous = s_report.sample;
  window.longest_gap_ms =
      std::max(window.longest_gap_ms, 1000 * (sample.seconds - previous.seconds));
  window.longest_guest_ms = std::max(window.longest_guest_ms, GuestMs(sample));
  window.frames += sample.frame - previous.frame;
  s_report.sample = sample;
}

bool WentBackwards(const AudioClockSample& sample) {
  return sample.frame < s_report.sample.frame || sample.seconds < s_report.sample.seconds;
}

// One counter below its baseline is enough. The deltas are unsigned and would wrap to huge
// numbers.
bool WentBackwards(const AudioTraceStats& now, const AudioTraceStats& before) {
  return now.produced < before.produced || now.consumed < before.consumed ||
         now.underflows < before.underflows || now.missing_frames < before.missing_frames ||
         now.dropped < before.dropped;
}

void EmitCounters(const AudioTraceStats& stats) {
  const uint32_t epoch = s_report.epoch;
  const AudioClockSample& sample = s_report.sample;
  host_report_breadcrumb("audio totals e=%u f=%u p=%" PRIu64 " c=%" PRIu64 " fill=%u hz=%d", epoch,
                         sample.frame, stats.produced, stats.consumed, stats.occupancy,
                         sample.output_rate);
  host_report_breadcrumb("audio losses e=%u uf=%" PRIu64 " miss=%" PRIu64 " drop=%" PRIu64, epoch,
                         stats.underflows, stats.missing_frames, stats.dropped);

  const Window& window = s_report.window;
  const double seconds = sample.seconds - window.start_seconds;
  host_report_breadcrumb(
      "audio window e=%u reason=%s seconds=%.6g frames=%u fps=%.6g guest_ms=%.6g gap_ms=%.6g "
      "(includes pauses)",
      epoch, s_report.reason, seconds, window.frames, seconds > 0 ? window.frames / seconds : 0,
      window.longest_guest_ms, window.longest_gap_ms);

  // Without a baseline the counters are compared with themselves, so the line reads valid=0 and
  // all its deltas are 0.
  const AudioTraceStats before = s_report.baseline.value_or(stats);
  host_report_breadcrumb("audio delta e=%u valid=%u uf=%" PRIu64 " miss=%" PRIu64 " drop=%" PRIu64,
                         epoch, s_report.baseline.has_value(), stats.underflows - before.underflows,
                         stats.missing_frames - before.missing_frames,
                         stats.dropped - before.dropped);
}

std::string Cut(const char* text, size_t bytes) {
  return std::string(CutUtf8(text ? text : "unavailable", bytes));
}

void EmitBackend(const AudioBackendTexts& backend) {
  host_report_breadcrumb(
      "audio backend requested=%s actual=%s video=%s audio=%s",
      Cut(backend.requested_renderer, 24).c_str(), Cut(backend.actual_renderer, 24).c_str(),
      Cut(backend.video_driver, 16).c_str(), Cut(backend.audio_driver, 16).c_str());
  host_report_breadcrumb("audio output device=%s rate=%d", Cut(backend.output_device, 96).c_str(),
                         s_report.sample.output_rate);
}

}  // namespace

int snes_audio_report_note(bool active, const AudioClockSample* sample, uint64_t state_generation,
                           bool final) {
  // Switching off forgets the baseline, and the next active call counts as a first one, with a new
  // epoch.
  if (!active) {
    s_report.active = false;
    s_report.baseline.reset();
    return 0;
  }
  // The final report is the last: later active calls ask for nothing.
  if (s_report.finished) return 0;
  // A sample with an unusable time is ignored before it can touch the window.
  if (sample && !(std::isfinite(sample->seconds) && sample->seconds >= 0)) return 0;

  int result = 0;
  const bool first = !s_report.active;
  if (first || state_generation != s_report.state_generation ||
      (sample && WentBackwards(*sample))) {
    // If the state changes without a sample, the previous one stays and the new window starts at
    // its time. A first call without a sample starts from zero.
    if (sample || first) s_report.sample = sample ? *sample : AudioClockSample{};
    s_report.active = true;
    s_report.state_generation = state_generation;
    Restart(first ? "start" : "state-reset");
    result = kEmitEverything;
  } else if (sample) {
    Accumulate(*sample);
  }

  // The last window is reported however short it is, and with the backend texts.
  if (final) {
    s_report.finished = true;
    s_report.reason = "final";
    return kEmitEverything;
  }
  // The window is not closed here but in snes_audio_report_emit(). Until that is called, each
  // further sample asks again.
  if (s_report.sample.seconds - s_report.window.start_seconds >= kWindowSeconds) {
    s_report.reason = "window";
    // Added to the result, so that a request for the backend texts survives.
    result |= kAudioReportEmit;
  }
  return result;
}

void snes_audio_report_emit(const AudioTraceStats* stats, const AudioBackendTexts* backend) {
  if (!stats || !s_report.active) return;
  // Must come before printing, so that the lines carry the new epoch and no delta is taken across
  // the reset.
  if (s_report.baseline && WentBackwards(*stats, *s_report.baseline)) Restart("counter-reset");
  EmitCounters(*stats);
  if (backend) EmitBackend(*backend);
  s_report.baseline = *stats;
  // The longest guest time restarts at 0, where Restart() takes the current sample's: that sample
  // was part of the window just printed.
  s_report.window = {s_report.sample.seconds, 0, 0, 0};
}
