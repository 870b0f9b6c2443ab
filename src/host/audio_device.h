// The audio device, and the back-pressure that keeps the emulation from running ahead of it.
//
// SDL's audio thread pulls one video frame's worth of sound at a time from the S-DSP's output
// ring, under the audio lock (RtlApuLock). Everything declared here is for the main thread, and
// harmless while no device is open.
#pragma once

struct FrameReport;

// Opens the default device, paused. False, after saying why, when that fails.
[[nodiscard]] bool OpenAudioDevice(int rate);
void CloseAudioDevice();

// Frames per second of the open device's stream; 0 without one.
int AudioDeviceRate();

void SetAudioPaused(bool paused);

// Drops the sound that is on its way to the device, which no longer belongs to the game's state.
void ResetAudioTimeline();

// Sets the output gain from a volume of 0..100. The configuration is the caller's to update.
void SetAudioVolume(int percent);

// The volume keys: one step up (+1) or down (-1), stored and shown on screen.
void HandleVolumeAdjustment(int direction);

// Feeds the audio report of a replay session: after each frame, and once at the end as `final`.
void korvane_desktop_audio_diagnostics(bool enabled, const FrameReport* report, bool final);
