// The picture and sound file formats that the program writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/bytes.h"

// ARGB8888 pixels that belong to someone else.
struct PixelView {
  const uint32_t* pixels;  // The top row.
  int width;
  int height;
  ptrdiff_t stride;  // In pixels from one row to the one below; negative for bottom-up storage.

  const uint32_t* Row(int y) const { return pixels + y * stride; }
};

// 8-bit RGB.
enum class PngPacking { kStored, kCompressed };
ByteArray EncodePng(const PixelView& picture, PngPacking packing = PngPacking::kStored);

enum class BmpLayout { kBottomUp24, kTopDown24, kBottomUp32, kTopDown32 };
ByteArray EncodeBmp(const PixelView& picture, BmpLayout layout);

// The 44 bytes in front of 16-bit stereo samples, and the most sample bytes that they can announce.
ByteArray EncodeWavHeader(uint32_t sample_rate, uint32_t data_size);
inline constexpr uint32_t kMaxWavDataSize = UINT32_MAX - 36;
