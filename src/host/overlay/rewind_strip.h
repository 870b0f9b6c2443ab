// The rewind strip: thumbnails of the recent past along the bottom of the frozen picture.
//
// The history and the selection are machine/snapshot/rewind.h's; this is how they look and are
// steered.
#pragma once

#include <cstdint>

#include "host/overlay/auto_repeat.h"
#include "host/overlay/canvas.h"

// 512 x 176 while the rewind view is open.
PictureView snes_rewind_overlay_image();

// Pad navigation, for as long as the view stays open.
class RewindNavigation {
 public:
  // `buttons` are held already and do not act.
  explicit RewindNavigation(uint32_t buttons) : previous_buttons_(buttons) {}

  void Poll(uint32_t buttons, uint64_t now_ms);

 private:
  uint32_t previous_buttons_;
  AutoRepeat repeat_;
};
