#include "host/audio_lock.h"

#include <atomic>
#include <cstdint>

#include "apu/audio_output.h"
#include "machine/host_services.h"

namespace {

// The emulation takes the lock at every APU port access, hundreds of thousands of times a second,
// and the audio thread a few hundred times; it is nearly always free. So it is a word of three
// states, taken with one compare-exchange while free, and a thread that finds it held sleeps on the
// word until the holder's release wakes it. Acquiring and releasing order every access to what the
// lock guards between the two threads.
enum LockState : uint32_t { kFree, kHeld, kHeldWithSleeper };

std::atomic<uint32_t> g_audio_mutex{kFree};
// Recursion is counted here: only the outermost lock and unlock of a thread touch the word.
thread_local int g_apu_lock_depth = 0;
thread_local bool g_audio_producer_active = false;

void AcquireWhenContended() {
  // Marked as having a sleeper before sleeping, so that the holder's release wakes one. A thread
  // that gets the lock so may find nobody asleep; its release then wakes nobody, in vain.
  while (g_audio_mutex.exchange(kHeldWithSleeper, std::memory_order_acquire) != kFree)
    g_audio_mutex.wait(kHeldWithSleeper, std::memory_order_relaxed);
}

void Acquire() {
  uint32_t free = kFree;
  if (!g_audio_mutex.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed)) [[unlikely]]
    AcquireWhenContended();
}

void Release() {
  if (g_audio_mutex.exchange(kFree, std::memory_order_release) == kHeldWithSleeper) [[unlikely]]
    g_audio_mutex.notify_one();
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
