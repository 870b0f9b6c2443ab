// The road from the S-DSP's output ring to the audio device.
//
// The emulation thread fills the ring at 32,040 frames per emulated second and the device drains
// it by its own clock. RtlRenderAudio() resamples between the two, bending the ratio by at most
// half a percent to hold the ring near kAudioTargetFill. It fades around underruns, and mixes in
// MSU-1 and mod audio. The rest of this header is the producer's side of that arrangement.
//
// Every function takes the audio lock itself where it needs it.
#pragma once

#include <cstdint>

struct Dsp;

// Frames that the ring should hold: four video frames' worth. Playback starts at this level.
inline constexpr uint32_t kAudioTargetFill = 2136;

// Called by apu_init() and apu_free(). Without a source the ring counts as empty.
void RtlAudioAttachSource(Dsp* dsp);
void RtlAudioDetachSource(const Dsp* dsp);

// ---- The device's side ----

// Fills `frames` interleaved stereo frames. `channels` is only passed on to the mods' mixer.
void RtlRenderAudio(int16_t* out, int32_t frames, int32_t channels);
// Rates outside 8,000 to 192,000 Hz are ignored.
void RtlSetAudioOutputRate(uint32_t rate);
double RtlAudioOutputRate();
// The speed of the game relative to its own, when it is locked to the display: 0.25 to 4.
void RtlAudioSetPaceScale(double scale);

// The ring's state. Reading them holds the lock, so the producer wait may run afterwards.
uint32_t RtlAudioQueuedFrames();
uint32_t RtlAudioConsumerCursor();

// After a reset or a load: fade out what was playing, forget fast-forward and prime again.
void RtlAudioResetOutput();

// ---- The producer's side ----

// Run-ahead takes the cursor before frames that it will discard, and rewinds to it afterwards.
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);
// While on, the S-DSP writes nothing to the ring and the producer never waits.
void RtlSetSpeculativeFrame(bool on);
bool RtlSpeculativeFrame();

// Call once per host frame. When fast-forward ends, the backlog is dropped under a crossfade.
void RtlAudioSetFastForward(bool on);

// The host's way to hold the producer back while the ring is too full; null for none.
void RtlAudioSetProducerWait(void (*wait)());
// Runs that wait now, unless fast-forward or a speculative frame is on or this thread is already
// inside it. RtlApuUnlock() calls this at a producer thread's outermost unlock.
void RtlAudioWaitForConsumer();
