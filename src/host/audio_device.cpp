/*
 * Plays the emulated sound and holds the emulation back when it gets too far ahead. The audio
 * thread's callback takes samples from a block that RenderBlock refills from the S-DSP ring, while
 * the producer waits as long as that ring is too full. Both sides share one Device, whose block,
 * block position, primed flag and gain are guarded by the APU lock. OpenAudioDevice must come
 * first, and nothing plays until SetAudioPaused(false).
 */
#include "host/audio_device.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "apu/audio_output.h"
#include "diagnostics/audio_report.h"
#include "host/config/config.h"
#include "host/game_host.h"
#include "host/overlay/osd.h"
#include "host/sdl_presenter.h"
#include "machine/console/host_services.h"
#include "machine/console/runtime.h"

namespace {

constexpr int kChannels = 2;
constexpr int kDspRate = 32040;
// One sixtieth of a second at 32040 Hz.
constexpr int kDspFramesPerVideoFrame = 534;
constexpr int kUnityGain = 128;
constexpr int kVolumeStep = 5;
constexpr int kDevicesListed = 8;

constexpr uint32_t kRingDry = 3;           // too few frames to resample from
constexpr uint32_t kRingHighWater = 4096;  // above it, the producer waits
constexpr uint64_t kLongestWaitMs = 250;

struct Device {
  SDL_AudioStream* stream = nullptr;
  int rate = 0;

  // Under the audio lock.
  std::vector<int16_t> block;  // one video frame's worth
  size_t block_sent = 0;       // samples of it that the stream has had
  bool primed = false;
  int gain = kUnityGain;

  // The audio thread's own.
  std::vector<int16_t> output;
  bool called_back = false;

  // The producer's own: where the consumer stood when waiting for it came to nothing.
  std::optional<uint32_t> stalled_at;
};
Device s_device;

void RenderBlock() {
  const int frames = static_cast<int>(s_device.block.size() / kChannels);
  const uint32_t queued = RtlAudioQueuedFrames();
  // Starting and stopping have different thresholds: sound begins once the ring holds the target
  // fill and goes on until 3 frames or fewer are left. With a single threshold, a ring hovering
  // around it could flip between sound and silence from block to block.
  if (queued >= kAudioTargetFill) s_device.primed = true;
  if (s_device.primed) {
    RtlRenderAudio(s_device.block.data(), frames, kChannels);
    s_device.primed = RtlAudioQueuedFrames() > kRingDry;
  } else {
    std::ranges::fill(s_device.block, 0);
    audio_trace_on_output_underflow(queued, frames);
  }
  s_device.block_sent = 0;
}

// Under the APU lock.
void FillFromBlocks(std::span<int16_t> out) {
  while (!out.empty()) {
    // A block outlives the callback: what one call leaves, the next takes first. An empty block
    // would never end this loop, so OpenAudioDevice sizes it before the stream is resumed.
    if (s_device.block_sent == s_device.block.size()) RenderBlock();
    const size_t count = std::min(out.size(), s_device.block.size() - s_device.block_sent);
    const int16_t* samples = &s_device.block[s_device.block_sent];
    if (s_device.gain == kUnityGain) {
      std::copy_n(samples, count, out.begin());
    } else {
      // SDL_MixAudio adds to what is already there, so the old samples must go first.
      std::fill_n(out.begin(), count, 0);
      SDL_MixAudio(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(samples),
                   SDL_AUDIO_S16, count * sizeof(int16_t),
                   static_cast<float>(s_device.gain) / kUnityGain);
    }
    s_device.block_sent += count;
    out = out.subspan(count);
  }
}

// Everything that it touches is under the APU lock, which a fatal error takes for good before
// exit() destroys the device's buffers.
void SDLCALL AudioStreamCallback(void*, SDL_AudioStream* stream, int additional_bytes, int) {
  if (additional_bytes <= 0) return;
  const ApuLockGuard lock;
  if (!std::exchange(s_device.called_back, true))
    host_report_breadcrumb("first audio callback (len=%d)", additional_bytes);
  s_device.output.resize(additional_bytes / sizeof(int16_t));
  FillFromBlocks(s_device.output);
  SDL_PutAudioStreamData(stream, s_device.output.data(),
                         static_cast<int>(s_device.output.size() * sizeof(int16_t)));
}

// Runs at every outermost unlock of a frame, so the common case reads no clock.
void HostWaitForAudioProducer() {
  std::optional<uint64_t> start;
  while (RtlAudioQueuedFrames() > kRingHighWater) {
    const uint32_t consumer = RtlAudioConsumerCursor();
    // The last wait timed out and the consumer has not moved since, as with a paused device.
    // Returning at once makes a stall cost 250 ms one time instead of at every unlock.
    if (s_device.stalled_at == consumer) return;
    if (!start) start = SDL_GetTicks();
    if (SDL_GetTicks() - *start >= kLongestWaitMs) {
      s_device.stalled_at = consumer;
      return;
    }
    SDL_Delay(1);
  }
  s_device.stalled_at.reset();
}

void ListDevices() {
  int count = 0;
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  host_report_breadcrumb("audio outputs: %d device(s)", count);
  for (int i = 0; i < std::min(count, kDevicesListed); ++i) {
    const char* name = SDL_GetAudioDeviceName(devices[i]);
    host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(unknown)");
  }
  SDL_free(devices);
}

AudioBackendTexts BackendTexts() {
  const bool opengl = g_config.output_method == OutputMethod::kOpenGl;
  // The texts are borrowed, not copied: a requested renderer's name points into g_config and must
  // be used before that changes.
  return {.video_driver = SDL_GetCurrentVideoDriver(),
          .audio_driver = SDL_GetCurrentAudioDriver(),
          .requested_renderer = g_config.renderer.empty() ? "auto" : g_config.renderer.c_str(),
          .actual_renderer = opengl ? "OpenGL" : SdlRenderer_Name(),
          .output_device = s_device.stream
                               ? SDL_GetAudioDeviceName(SDL_GetAudioStreamDevice(s_device.stream))
                               : "not open"};
}

}  // namespace

bool OpenAudioDevice(int rate) {
  ListDevices();
  SDL_AudioSpec format{SDL_AUDIO_S16, kChannels, rate};
  s_device.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format,
                                              AudioStreamCallback, nullptr);
  // Reads back the format that the stream takes; everything below works from that rate, not from
  // the one asked for.
  if (!s_device.stream || !SDL_GetAudioStreamFormat(s_device.stream, &format, nullptr)) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n", SDL_GetError());
    return false;
  }
  // Adding half the divisor rounds to the nearest frame: 48000 Hz gives 800 and 44100 Hz gives
  // 735.
  const int frames_per_block = (format.freq * kDspFramesPerVideoFrame + kDspRate / 2) / kDspRate;
  s_device.rate = format.freq;
  s_device.block.assign(frames_per_block * kChannels, 0);
  // Marked as used up, so that the first callback renders a block instead of playing the zeros.
  s_device.block_sent = s_device.block.size();
  RtlSetAudioOutputRate(format.freq);
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  host_report_breadcrumb(
      "audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", format.freq,
      rate, format.channels, g_config.audio_samples, frames_per_block);
  return true;
}

void CloseAudioDevice() {
  if (!s_device.stream) return;
  SetAudioPaused(true);
  // The stream goes before the buffers, since its callback uses them until it is destroyed.
  // Resetting the device also puts the gain back to unity, so the volume has to be set again after
  // reopening.
  SDL_DestroyAudioStream(s_device.stream);
  RtlAudioSetProducerWait(nullptr);
  s_device = {};
}

int AudioDeviceRate() { return s_device.rate; }

void SetAudioPaused(bool paused) {
  if (!s_device.stream) return;
  paused ? SDL_PauseAudioStreamDevice(s_device.stream)
         : SDL_ResumeAudioStreamDevice(s_device.stream);
}

void ResetAudioTimeline() {
  {
    const ApuLockGuard lock;
    // Drops the rest of the block; clearing the primed flag then makes playback wait for the
    // target fill again.
    s_device.block_sent = s_device.block.size();
    s_device.primed = false;
  }
  // Not under the audio lock: SDL holds the stream's own lock while the callback waits for ours.
  if (s_device.stream) SDL_ClearAudioStream(s_device.stream);
}

void SetAudioVolume(int percent) {
  const ApuLockGuard lock;
  // The 48 rounds while keeping the ends exact: 0 stays 0, 50 gives 64, and 100 gives 128, the
  // gain at which samples are copied without mixing.
  s_device.gain = (std::clamp(percent, 0, 100) * kUnityGain + 48) / 100;
}

void HandleVolumeAdjustment(int direction) {
  g_config.volume = std::clamp(g_config.volume + kVolumeStep * direction, 0, 100);
  g_config_dirty = true;
  SetAudioVolume(g_config.volume);
  snes_osd_note_volume(g_config.volume);
}

void korvane_desktop_audio_diagnostics(bool enabled, const FrameReport* report, bool final) {
  AudioClockSample sample{};
  if (report)
    sample = {report->frame, report->run_seconds, report->frame_seconds, report->audio_rate};
  // The note is taken on every call, with or without a frame; statistics and backend texts are
  // gathered only when its answer asks for a report.
  const int wanted =
      snes_audio_report_note(enabled, report ? &sample : nullptr, RtlStateGeneration(), final);
  if (!(wanted & kAudioReportEmit)) return;
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  const AudioBackendTexts backend = BackendTexts();
  snes_audio_report_emit(&stats, wanted & kAudioReportBackend ? &backend : nullptr);
}
