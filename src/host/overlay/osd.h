// The on-screen display: a status line (frame rate, turbo), a toast, and the volume bar.
//
// Anyone on the main thread may post to it. The presentation path asks for its two pictures, which
// are redrawn only when their content has changed.
#pragma once

#include <string_view>

#include "host/overlay/canvas.h"

// Replaces the toast. Cut to 63 characters; a duration below 1 means two seconds.
void snes_osd_push(std::string_view text, int milliseconds = 0);

void snes_osd_note_volume(int percent);

void snes_osd_set_fps_visible(bool visible);
void snes_osd_toggle_fps();
bool snes_osd_fps_visible();
void snes_osd_set_turbo(bool turbo);

// Once per frame: measures the frame rate.
void snes_osd_note_frame();

// No picture when there is nothing to show. A toast wider than `max_width` pixels (when above 0)
// is broken into several lines, between words where it can be.
PictureView snes_osd_image(int max_width = 0);
PictureView snes_osd_volume_image();
