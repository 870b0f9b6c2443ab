// Run-ahead: hides the game's own input lag.
//
// After the real frame the machine is saved, runs on for a few speculative frames with the same
// input, shows the last of them and is rolled back. Their sound is dropped.
//
//   if (!snes_runahead_run_frame(input)) { RtlRunFrame(input); Capture(context, true); }
#pragma once

#include <cstdint>

inline constexpr int kRunaheadMaxFrames = 4;

// Called after every frame that run-ahead runs. With `commit` the picture is to be shown; without,
// the game's draw entry should run with no pixels requested.
using RunaheadCaptureFn = void (*)(void* context, bool commit);
void snes_runahead_set_capture(RunaheadCaptureFn capture, void* context);

void snes_runahead_set_supported(bool supported);
// 0 turns it off, and so does any failure, with a message.
void snes_runahead_set_frames(int frames);
int snes_runahead_frames();
// Applies KORVANE_RUNAHEAD.
void snes_runahead_configure();
bool snes_runahead_active();
// Frees the snapshot buffer.
void snes_runahead_shutdown();

// False when run-ahead is off and the frame has not been run.
[[nodiscard]] bool snes_runahead_run_frame(uint32_t input);
