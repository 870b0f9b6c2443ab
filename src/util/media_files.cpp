/*
 * Builds PNG and BMP files and WAV headers in memory. A PNG's picture becomes RGB scanlines, which
 * are stored as they are or filtered and compressed, then wrapped in checksummed chunks. A BMP
 * gets its headers first, then grows to its full size and has its pixels copied into place.
 */
#include "util/media_files.h"

#include <algorithm>

#include "util/hash.h"
#include "util/zlib_stream.h"

namespace {

ByteArray PngScanlines(const PixelView& picture) {
  // Three bytes a pixel and one filter byte a row: 2 by 2 pixels take 2 * (3 * 2 + 1) = 14 bytes.
  ByteArray lines(picture.height * (size_t{3} * picture.width + 1));
  uint8_t* out = lines.data();
  for (int y = 0; y < picture.height; ++y) {
    *out++ = 0;  // No filter.
    for (const uint32_t pixel : std::span(picture.Row(y), picture.width)) {
      *out++ = static_cast<uint8_t>(pixel >> 16);
      *out++ = static_cast<uint8_t>(pixel >> 8);
      *out++ = static_cast<uint8_t>(pixel);
    }
  }
  return lines;
}

// Makes each row its difference from the row above, which is mostly zeros.
ByteArray FilterUp(ByteArray lines, size_t pitch) {
  constexpr uint8_t kUp = 2;
  // Runs backwards so that the row above is still unfiltered when it is subtracted. The first row
  // has none above and keeps its values. `pitch` must count the filter byte, which the next loop
  // sets.
  for (size_t at = lines.size(); at-- > pitch;) lines[at] -= lines[at - pitch];
  for (size_t at = 0; at < lines.size(); at += pitch) lines[at] = kUp;
  return lines;
}

void AppendPngChunk(ByteArray& png, std::string_view type, ByteSpan data) {
  AppendBe32(png, data.size());
  // A chunk's checksum covers its type and data but not its length, so it starts here.
  const size_t checked_from = png.size();
  Append(png, AsBytes(type));
  Append(png, data);
  AppendBe32(png, crc32_compute(ByteSpan(png).subspan(checked_from)));
}

}  // namespace

ByteArray EncodePng(const PixelView& picture, PngPacking packing) {
  constexpr uint8_t kEightBitRgb[] = {8, 2, 0, 0, 0};
  ByteArray header;
  AppendBe32(header, picture.width);
  AppendBe32(header, picture.height);
  Append(header, kEightBitRgb);
  const ByteArray data =
      packing == PngPacking::kStored
          ? ZlibStored(PngScanlines(picture))
          : ZlibCompressed(FilterUp(PngScanlines(picture), 3 * picture.width + 1));

  ByteArray png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.reserve(data.size() + 64);
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "IDAT", data);
  AppendPngChunk(png, "IEND", {});
  return png;
}

ByteArray EncodeBmp(const PixelView& picture, BmpLayout layout) {
  constexpr uint32_t kHeadersSize = 54, kInfoHeaderSize = 40;
  const bool top_down = layout == BmpLayout::kTopDown24 || layout == BmpLayout::kTopDown32;
  const size_t depth = layout == BmpLayout::kBottomUp32 || layout == BmpLayout::kTopDown32 ? 4 : 3;
  // BMP rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, so the pitch is
  // 16.
  const size_t pitch = (picture.width * depth + 3) / 4 * 4;
  const size_t image_size = pitch * picture.height;

  ByteArray bmp = {'B', 'M'};
  AppendLe<uint32_t>(bmp, kHeadersSize + image_size);
  AppendLe<uint32_t>(bmp, 0);
  AppendLe<uint32_t>(bmp, kHeadersSize);
  AppendLe<uint32_t>(bmp, kInfoHeaderSize);
  AppendLe<int32_t>(bmp, picture.width);
  // A negative height marks the rows as running from the top down.
  AppendLe<int32_t>(bmp, top_down ? -picture.height : picture.height);
  AppendLe<uint16_t>(bmp, 1);  // Planes.
  AppendLe<uint16_t>(bmp, depth * 8);
  AppendLe<uint32_t>(bmp, 0);  // No compression.
  AppendLe<uint32_t>(bmp, image_size);
  // The new bytes are zero, so the padding at the end of each row needs no writing.
  bmp.resize(kHeadersSize + image_size);

  for (int y = 0; y < picture.height; ++y) {
    uint8_t* out = bmp.data() + kHeadersSize + pitch * (top_down ? y : picture.height - 1 - y);
    // A pixel lies in memory as blue, green, red and a fourth byte, the order that BMP uses. A
    // depth of 3 just leaves the fourth byte behind.
    for (int x = 0; x < picture.width; ++x) std::memcpy(out + x * depth, picture.Row(y) + x, depth);
  }
  return bmp;
}

ByteArray EncodeWavHeader(uint32_t sample_rate, uint32_t data_size) {
  constexpr uint16_t kPcm = 1, kChannels = 2, kBitsPerSample = 16, kFrameSize = 4;
  ByteArray header = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the 8 bytes up to and including itself: of the 44 header bytes 36
  // count.
  AppendLe<uint32_t>(header, 36 + data_size);
  Append(header, AsBytes("WAVEfmt "));
  AppendLe<uint32_t>(header, 16);
  AppendLe(header, kPcm);
  AppendLe(header, kChannels);
  AppendLe<uint32_t>(header, sample_rate);
  AppendLe<uint32_t>(header, sample_rate * kFrameSize);
  AppendLe(header, kFrameSize);
  AppendLe(header, kBitsPerSample);
  Append(header, AsBytes("data"));
  AppendLe(header, data_size);
  return header;
}
