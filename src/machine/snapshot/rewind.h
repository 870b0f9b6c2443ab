// Rewind: a ring of recent snapshots with thumbnails, and the view that picks one.
//
// The host configures it once, notes every presented frame and its picture, and while the view is
// open freezes the game and shows the strip.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int kRewindThumbWidth = 128;
inline constexpr int kRewindThumbHeight = 112;

// Depth in snapshots and interval in frames; values not above 0 keep what they were.
bool snes_rewind_set_defaults(bool enabled, int depth, int interval);
// Applies the defaults and KORVANE_REWIND, _DEPTH and _INTERVAL. Only the first call after the
// start or a shutdown does anything.
void snes_rewind_configure();
// Forgets the history and frees the ring.
void snes_rewind_shutdown();

void snes_rewind_note_frame();
// ARGB, rows of `width` pixels.
void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height);

// False with fewer than two snapshots.
bool snes_rewind_open();
bool snes_rewind_is_open();
// Negative: one snapshot further back. Otherwise: one nearer.
void snes_rewind_step(int direction);
// Closes the view, loads the selection and drops everything newer. False when nothing was loaded.
bool snes_rewind_commit();
void snes_rewind_close();

// What the strip shows. Selections count back from the newest snapshot, which is 0.
int snes_rewind_count();
int snes_rewind_selection();
int snes_rewind_interval();
// Empty when that snapshot has no picture.
std::span<const uint32_t> snes_rewind_thumbnail(int selection);
