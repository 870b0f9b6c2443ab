// The host's side of the audio lock (RtlApuLock and RtlApuUnlock), which guards everything that the
// emulation shares with SDL's audio thread.
//
// Until the mutex is created there is no audio thread, and locking does nothing.
#pragma once

[[nodiscard]] bool CreateAudioLock();
void DestroyAudioLock();

// While a thread is a producer, its outermost unlock may wait for the device to drain the ring.
void SetAudioProducer(bool producer);
