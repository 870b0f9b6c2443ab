// The process's one machine, for a test: boot it, run it, and look at what it did.
//
// Set switches before booting. The game is the beam frame driver and nothing else.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/console/game_info.h"
#include "support/test_cartridge.h"
#include "util/bytes.h"

// The table that BootMachine() registers. Change its slots before or after.
RtlGameInfo& TestGame();

// Throws when the image is refused. Booting again replaces the machine. `image_path` is where the
// image stands as though it had been read from a file.
void BootMachine(ByteSpan image, std::string_view image_path = {});
inline void BootMachine(const TestCartridge& cart, std::string_view image_path = {}) {
  BootMachine(cart.image, image_path);
}

void RunFrames(int count, uint32_t input = 0);

// The last completed field: 256 by 224 pixels, XRGB.
std::vector<uint32_t> DrawField();
// Drains the S-DSP's output ring: interleaved stereo at 32,040 Hz.
std::vector<int16_t> TakeAudio();

uint16_t WramWord(uint32_t offset);
ByteArray WramCopy();
// A local snapshot, for loading later or for comparing two whole states.
ByteArray SaveState();
