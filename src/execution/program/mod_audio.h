// The voices that mods may play over the console's sound.
#pragma once

#include <cstdint>

// For a reset or a loaded snapshot. Takes the audio lock.
void snes_mod_audio_stop_all();
// On the audio thread, with the interleaved output block.
void snes_mod_audio_mix(int16_t* samples, int frames, uint32_t rate, uint32_t channels);
