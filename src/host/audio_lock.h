// The host's side of the audio lock (RtlApuLock and RtlApuUnlock), which guards everything that the
// emulation shares with SDL's audio thread. It needs no making: it exists, free, from the start.
#pragma once

// While a thread is a producer, its outermost unlock may wait for the device to drain the ring.
void SetAudioProducer(bool producer);
