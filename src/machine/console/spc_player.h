// A game's own music player, which may stand beside the emulated SPC700. The host makes it from the
// game's descriptor; this record is the head of whatever the game keeps for it.
#pragma once

#include <cstdint>

struct Dsp;

struct SpcPlayer {
  Dsp* dsp = nullptr;
  uint8_t input_ports[4] = {};
  // Runs once at start-up, and again under the audio lock at each console reset.
  void (*initialize)(SpcPlayer* player) = nullptr;
};

// Null for a game without one.
inline SpcPlayer* g_spc_player = nullptr;
