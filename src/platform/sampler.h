// Finds out, about once a millisecond, where in the program one thread is.
//
// On Windows a thread of the sampler's suspends it and reads its registers. On Linux a timer signal
// interrupts it.
#pragma once

#include <cstdint>

namespace platform {

struct Sample {
  enum class Place {
    kProgram,  // The address is an offset into the program's image.
    kCaller,   // In a library; the address is the offset that it will return to in the program.
    kOutside,  // In a library, with no caller found; the address is absolute.
  };
  Place place;
  uint64_t address;
};

inline constexpr int kMaxSampledFrames = 32;

// Samples the calling thread. `on_sample` may run in a signal handler or on another thread, so it
// must neither allocate nor lock. One sampler at a time.
[[nodiscard]] bool StartSampler(void (*on_sample)(Sample));

// Called by the sampled thread. No sample arrives afterwards.
void StopSampler();

}  // namespace platform
