#include "execution/program/mod_audio.h"

#include <array>

#include "machine/console/host_services.h"

namespace {

struct Voice {
  uint32_t active;
};

std::array<Voice, 8> s_voices;
uint32_t s_reset_generation;

}  // namespace

void snes_mod_audio_stop_all() {
  const ApuLockGuard lock;
  s_voices = {};
  ++s_reset_generation;
}

// A voice carries no samples, so mixing it leaves the block as it is and retires the voice.
void snes_mod_audio_mix(int16_t* samples, int frames, uint32_t rate, uint32_t channels) {
  const bool playable = rate >= 8000 && rate <= 192'000 && (channels == 1 || channels == 2);
  if (samples && frames > 0 && playable) s_voices = {};
}
