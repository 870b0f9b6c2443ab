#include "host/audio_lock.h"

#include <SDL3/SDL_mutex.h>

#include "apu/audio_output.h"
#include "machine/host_services.h"

namespace {

SDL_Mutex* g_audio_mutex = nullptr;  // recursive
thread_local int g_apu_lock_depth = 0;
thread_local bool g_audio_producer_active = false;

}  // namespace

bool CreateAudioLock() {
  g_audio_mutex = SDL_CreateMutex();
  return g_audio_mutex != nullptr;
}

void DestroyAudioLock() {
  SDL_DestroyMutex(g_audio_mutex);
  g_audio_mutex = nullptr;
}

void SetAudioProducer(bool producer) { g_audio_producer_active = producer; }

void RtlApuLock() {
  SDL_LockMutex(g_audio_mutex);
  ++g_apu_lock_depth;
}

void RtlApuUnlock() {
  --g_apu_lock_depth;
  SDL_UnlockMutex(g_audio_mutex);
  if (g_apu_lock_depth == 0 && g_audio_producer_active) RtlAudioWaitForConsumer();
}
