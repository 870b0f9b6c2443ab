// A pad script for cartridges that give each button an action: a button is held for two frames of
// every four, one after another; Start comes in four times, to play from the title, to pause, to
// play on, and to play again after the game is over.
#pragma once

#include <array>
#include <cstdint>

#include "machine/pads/joypad.h"

namespace button_rounds {

constexpr int kSlot = 4;  // Frames.
constexpr std::array kStartSlots{2, 8, 11, 25};
constexpr std::array kOthers{kJoypadB,    kJoypadY,    kJoypadSelect, kJoypadUp,
                             kJoypadDown, kJoypadLeft, kJoypadRight,  kJoypadA,
                             kJoypadX,    kJoypadL,    kJoypadR};

inline uint32_t Pads(int frame) {
  const int slot = frame / kSlot;
  if (slot < 1 || slot > 27 || frame % kSlot >= 2) return 0;
  for (const int start : kStartSlots)
    if (slot == start) return kJoypadStart;
  return kOthers[slot % kOthers.size()];
}

// Presses of each button over the first `frames`, as a game counts them: once where it goes down.
inline std::array<int, kJoypadButtonCount> Presses(int frames) {
  std::array<int, kJoypadButtonCount> presses{};
  for (int frame = 1; frame < frames; ++frame)
    for (int button = 0; button < kJoypadButtonCount; ++button)
      if (Pads(frame) & ~Pads(frame - 1) & 1u << button) ++presses[button];
  return presses;
}

}  // namespace button_rounds
