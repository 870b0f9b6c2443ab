// Screenshots: the player's key, and the SCREENSHOT* and PRESENT_LOG switches.
#pragma once

#include <cstdint>
#include <string>

#include "host/overlay/canvas.h"

// Asks the OpenGL presenter for a screenshot of its next frame.
void RequestScreenshot();

// For each composed frame: writes what the switches ask for.
void NotePresentedFrame(const PictureView& picture, uint32_t frame, double alpha);

[[nodiscard]] bool WritePpm(const std::string& path, const PictureView& picture);
