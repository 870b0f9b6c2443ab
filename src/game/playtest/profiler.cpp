/*
 * Profiles the main thread by counting sampled addresses in a hash table and sorting frame times
 * into millisecond buckets. The sampler calls CountSample, the game calls NoteFrameTime, and
 * ProfWrite puts both results into one text file at exit. The table must have its full size before
 * sampling starts, and sampling must stop before the table is read.
 */
#include "game/playtest/profiler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sampler.h"
#include "platform/system_info.h"
#include "util/text.h"

namespace playtest {
namespace {

constexpr size_t kSlots = 1 << 20;
// Flags above the address, so one address can have separate counts for a direct hit and for a
// caller.
constexpr uint64_t kCallerKey = 1ull << 62, kOutsideKey = 1ull << 63;
constexpr int kStartUpFrames = 130;

struct Profiler {
  bool on = false;
  std::string path;

  // A hash table of fixed size, since the sampler must not allocate. A count of 0 is a free slot.
  std::vector<uint64_t> keys;
  std::vector<uint32_t> counts;

  std::array<uint32_t, 64> frames_by_ms = {};  // the last takes all that are longer
  int frames = 0;
  int64_t last_frame_start = 0;
  double longest_ms = 0;
  int longest_frame = 0;
};
Profiler s_prof;

void CountSample(platform::Sample sample) {
  using enum platform::Sample::Place;
  const uint64_t key = sample.address | (sample.place == kCaller    ? kCallerKey
                                         : sample.place == kOutside ? kOutsideKey
                                                                    : 0);
  // Folds the address bits from 29 up onto the low ones, which the cut to 32 bits would otherwise
  // lose in part.
  const uint32_t home = static_cast<uint32_t>(key >> 29 ^ key) * 0x779B1;
  for (size_t probe = 0; probe < kSlots; ++probe) {
    const size_t slot = (home + probe) % kSlots;
    // A slot serves if it is free or already holds this key. When every slot belongs to another
    // key, the sample is dropped.
    if (s_prof.counts[slot] != 0 && s_prof.keys[slot] != key) continue;
    s_prof.keys[slot] = key;
    ++s_prof.counts[slot];
    return;
  }
}

// The subtraction is unsigned, so one comparison checks both ends: with base 0x1000 and size
// 0x200, 0x1100 gives 0x100 and fits, while 0x0FFF wraps to a huge number.
std::string ModuleName(const std::vector<platform::Module>& modules, uint64_t address) {
  for (const platform::Module& module : modules)
    if (address - module.base < module.size) return std::string(FileNameOf(module.path));
  return "?";
}

void SayUnwritten() {
  fprintf(stderr, "[zor-diag] cannot write the profile %s\n", s_prof.path.c_str());
}

void ProfWrite() {
  platform::StopSampler();
  platform::File file = platform::OpenFile(s_prof.path, "w");
  if (!file) return SayUnwritten();
  std::FILE* out = file.get();
  fprintf(out, "# frametime max %.2f ms at frame %d; hist", s_prof.longest_ms,
          s_prof.longest_frame);
  for (size_t ms = 0; ms < s_prof.frames_by_ms.size(); ++ms)
    if (s_prof.frames_by_ms[ms]) fprintf(out, " %zu:%u", ms, s_prof.frames_by_ms[ms]);
  fputc('\n', out);

  const std::vector<platform::Module> modules = platform::LoadedModules();
  for (size_t slot = 0; slot < kSlots; ++slot) {
    const uint64_t key = s_prof.keys[slot];
    const uint32_t count = s_prof.counts[slot];
    if (count == 0) continue;
    // There is one line for each slot, so a module shows up once per sampled address and its
    // counts have to be added up. The cut to 32 bits below drops the caller flag, so an address
    // can appear twice.
    if (key & kOutsideKey)
      fprintf(out, "MOD %s %u\n", ModuleName(modules, key & ~kOutsideKey).c_str(), count);
    else
      fprintf(out, "%08X %u\n", static_cast<uint32_t>(key), count);
  }
  // Buffered text may fail to reach the disk only now, so closing is checked as well.
  if (!platform::Close(std::move(file))) SayUnwritten();
}

}  // namespace

void StartProfiler(const std::string& path) {
  s_prof.path = path;
  s_prof.keys.resize(kSlots);
  s_prof.counts.resize(kSlots);
  s_prof.on = true;
  // Registered whether or not the sampler starts, since the frame times are written either way.
  std::atexit(ProfWrite);
  if (!platform::StartSampler(CountSample))
    fputs("[zor-diag] cannot sample the main thread; only frame times are profiled\n", stderr);
}

void NoteFrameTime() {
  if (!s_prof.on) return;
  const int64_t now = platform::MonotonicNanoseconds();
  // The first call measures from zero and means nothing; it falls among the start-up frames, which
  // are counted but not measured.
  const double ms = (now - std::exchange(s_prof.last_frame_start, now)) / 1e6;
  if (++s_prof.frames <= kStartUpFrames) return;
  // 16.7 ms goes into bucket 16, and 200 ms into the last, 63.
  ++s_prof.frames_by_ms[static_cast<size_t>(std::min(ms, s_prof.frames_by_ms.size() - 1.0))];
  if (ms <= s_prof.longest_ms) return;
  s_prof.longest_ms = ms;
  s_prof.longest_frame = s_prof.frames;
}

}  // namespace playtest
