// PNG files, for the lookup textures of shader presets.
#pragma once

#include <optional>
#include <string>

#include "util/bytes.h"

struct RgbaImage {
  int width, height;
  ByteArray bytes;  // Red, green, blue and alpha, whatever the file had; the top row first.
};

[[nodiscard]] std::optional<RgbaImage> ReadPng(const std::string& path);
