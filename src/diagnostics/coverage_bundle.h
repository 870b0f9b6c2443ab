// A coverage bundle: one new folder for a run of normal play, holding its coverage manifest and
// journal (execution/coverage/coverage.h), the saves that it ended with, and a summary.
//
// The host starts one once the machine is built, if the game asks, and finishes it after battery
// RAM has been written.
#pragma once

#include <cstdint>

// Turns coverage capture on and points it at the folder. `id` and `tag` go into file names, so they
// may hold only letters, digits, "_" and "-". A failure leaves the capture as it was.
[[nodiscard]] bool SnesCoverageBundleStart(const char* id, const char* tag);

// Completes the folder and gives the capture its old settings back. Harmless without a bundle.
void SnesCoverageBundleFinish(uint32_t frames);
