// The player's screenshots: BMP files in "screenshots", named for the local time.
#pragma once

#include "util/media_files.h"

// Says where the file went, or why there is none.
[[nodiscard]] bool SaveScreenshot(const PixelView& picture);
