#include "host/audio_lock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "apu/audio_output.h"
#include "machine/console/host_services.h"

namespace {

// The emulation takes the lock at every APU port access, hundreds of thousands of times a second,
// and the audio thread a few hundred times; it is nearly always free. So it is a word of three
// states, taken with one compare-exchange while free and let go with one exchange. Acquiring and
// releasing order every access to what the lock guards between the two threads.
enum LockState : uint32_t { kFree, kHeld, kHeldWithSleeper };

std::atomic<uint32_t> g_audio_mutex{kFree};
// Recursion is counted here: only the outermost lock and unlock of a thread touch the word.
thread_local int g_apu_lock_depth = 0;
thread_local bool g_audio_producer_active = false;

// Where a thread that finds the word held sleeps. Never destroyed: the audio thread may still be
// asleep here while the process exits.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable wake;
};
Sleepers& TheSleepers() {
  static Sleepers* const sleepers = new Sleepers;
  return *sleepers;
}

void AcquireWhenContended() {
  // The word says that someone sleeps before anyone does, and is only so marked under the sleepers'
  // mutex; a release that sees the mark takes that mutex before it wakes one, so no wake is lost.
  // A thread that gets the lock here keeps the mark, and its release may wake nobody, in vain.
  Sleepers& sleepers = TheSleepers();
  std::unique_lock asleep(sleepers.mutex);
  while (g_audio_mutex.exchange(kHeldWithSleeper, std::memory_order_acquire) != kFree)
    sleepers.wake.wait(asleep);
}

void WakeASleeper() {
  Sleepers& sleepers = TheSleepers();
  { const std::lock_guard between(sleepers.mutex); }
  sleepers.wake.notify_one();
}

void Acquire() {
  uint32_t free = kFree;
  if (!g_audio_mutex.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed)) [[unlikely]]
    AcquireWhenContended();
}

void Release() {
  if (g_audio_mutex.exchange(kFree, std::memory_order_release) == kHeldWithSleeper) [[unlikely]]
    WakeASleeper();
}

}  // namespace

void SetAudioProducer(bool producer) { g_audio_producer_active = producer; }

void RtlApuLock() {
  if (g_apu_lock_depth++ == 0) Acquire();
}

void RtlApuUnlock() {
  if (--g_apu_lock_depth != 0) return;
  Release();
  if (g_audio_producer_active) RtlAudioWaitForConsumer();
}
