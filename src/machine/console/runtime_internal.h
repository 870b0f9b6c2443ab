// What the frame entry, the reset and the snapshots share.
#pragma once

#include <cstdint>
#include <thread>

struct Runtime {
  uint64_t state_generation = 0;
  uint32_t load_sequence = 0;
  std::thread::id frame_thread;  // The thread that runs frames; none before the first.
};
extern Runtime g_runtime;
