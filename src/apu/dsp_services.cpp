// What the S-DSP tells the outside about its own work: the provider line, BRR refreshes, fallbacks
// to the per-clock model, and the exit report.
#include <cinttypes>
#include <cstdlib>
#include <string>

#include "apu/dsp_internal.h"
#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "util/switches.h"
#include "util/text.h"

// Turns events from the two models into lines on stderr and one JSON report. A live refresh is
// logged as soon as it is noted, but a fallback takes two calls: dsp_beginFallback() saves the
// record and frame on entry, and dsp_commitFallback() counts it once output is not suppressed.
// Each kind has its own RecordLog, and dsp_reportServices() joins them with g_dsp_counts, to which
// dsp_cycle() adds its calls.
DspServiceCounts g_dsp_counts;

namespace {

constexpr char kProvider[] = "native-sample-mixer";

std::string Hex(const BrrBlock& block) {
  std::string text;
  for (uint8_t byte : block) text += Format("%02x", byte);
  return text;
}

std::string ToJson(const DspBrrRecord& record) {
  return Format("{\"sample_index\":%" PRIu64
                ",\"frame\":%d,\"voice\":%u,\"block\":%u,\"groups_read\":%u,\"mode\":%u,"
                "\"envelope\":%u,\"flags_before\":%u,\"flags_after\":%u,\"old_bytes\":\"%s\","
                "\"new_bytes\":\"%s\"}",
                record.sample_index, record.frame, record.voice, record.block, record.groups_read,
                record.mode, record.envelope, record.flags_before, record.flags_after,
                Hex(record.old_bytes).c_str(), Hex(record.new_bytes).c_str());
}

// Counts the events of one kind, and prints and keeps the first few.
class RecordLog {
 public:
  void Add(const char* kind, const DspBrrRecord& record) {
    if (count_ < kept_.size()) {
      kept_[count_] = record;
      std::fprintf(stderr, "[dsp] %s %s\n", kind, ToJson(record).c_str());
    }
    // Goes on past the 16 records kept, so the count can exceed the length of the list in the
    // report.
    ++count_;
  }

  uint64_t count() const { return count_; }

  std::string JsonElements() const {
    std::string text;
    for (size_t i = 0; i < count_ && i < kept_.size(); ++i) {
      text += (i ? "," : "") + ToJson(kept_[i]);
    }
    return text;
  }

 private:
  std::array<DspBrrRecord, 16> kept_{};
  uint64_t count_ = 0;
};

RecordLog s_live_refreshes;
RecordLog s_fallbacks;

bool AnnounceProvider() {
  if (SwitchText("KORVANE_DSP_PER_CLOCK")) {
    std::fputs("[dsp] KORVANE_DSP_PER_CLOCK is retired; select the named hle or lle build\n",
               stderr);
    std::exit(2);
  }
  std::fprintf(stderr, "[dsp] provider=%s\n", kProvider);
  return false;
}

}  // namespace

bool dsp_perClock() {
  // The static makes the check and the provider line happen once, on the first call. The answer is
  // never true: the retired switch ends the process instead.
  static const bool per_clock = AnnounceProvider();
  return per_clock;
}

void dsp_noteLiveRefresh(DspBrrRecord record) {
  record.frame = snes_frame_counter;
  s_live_refreshes.Add("live BRR refresh", record);
}

void dsp_beginFallback(Dsp* dsp) {
  // Saved now because output may stay suppressed for many frames before the commit.
  dsp->imported_record = dsp->coverage.record;
  dsp->imported_frame = snes_frame_counter;
}

void dsp_commitFallback(Dsp* dsp) {
  // Repeated calls count one fallback, until dsp_cycle() clears the mark while the sample model is
  // heard.
  if (dsp->fallback_committed || dsp->output_suppressed || !dsp_usesClock(dsp)) return;
  dsp->fallback_committed = true;
  korvane_execution_note_fallback("dsp.native_coverage_miss");
  DspBrrRecord record = dsp->coverage.record;
  // The saved frame belongs to the saved record only. If coverage holds a different record by now,
  // its frame is not known and is given as -1.
  record.frame = record == dsp->imported_record ? dsp->imported_frame : -1;
  s_fallbacks.Add("coverage miss", record);
}

uint64_t dsp_referenceClocks() { return g_dsp_counts.reference_clocks; }

// Prints the fallback count twice, as "transitions" and as "native_coverage_miss". The clocks come
// from the caller, not from g_dsp_counts.
void dsp_reportServices(FILE* stream, uint64_t reference_clocks) {
  std::fprintf(stream,
               "{\"korvane_audio_services\":{\"provider\":\"%s\",\"sample_calls\":%" PRIu64
               ",\"reference_clocks\":%" PRIu64 ",\"transitions\":%" PRIu64
               ",\"fallbacks\":{\"native_coverage_miss\":%" PRIu64
               "},\"silent_brr_refreshes\":%" PRIu64 ",\"live_brr_refreshes\":%" PRIu64
               ",\"live_brr_records\":[%s],\"miss_records\":[%s]}}\n",
               kProvider, g_dsp_counts.sample_calls, reference_clocks, s_fallbacks.count(),
               s_fallbacks.count(), g_dsp_counts.silent_refreshes, s_live_refreshes.count(),
               s_live_refreshes.JsonElements().c_str(), s_fallbacks.JsonElements().c_str());
}
