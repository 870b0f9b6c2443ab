// The state dump: everything visible of the machine at one frame, as files that share a base name.
// The picture, the memories, the registers, and the logs of PPU writes and APU port traffic.
#pragma once

#include <cstdint>
#include <string>

#include "video/renderer.h"

// Takes 256 columns of the picture, if it has pixels, from `x_offset` on. An empty folder is the
// working directory. Writes all that it can, and returns -1 if any file failed, else 0. A base name
// that is not a plain file name (IsPlainFileName) writes nothing and gives -1.
[[nodiscard]] int snes_state_dump(const std::string& folder, const std::string& base,
                                  const PictureView& picture, int x_offset, uint32_t frame);
