/*
 * Reads a whole file into memory and has stb_image decode it to four bytes a pixel, copied into a
 * buffer that the caller owns.
 */
#include "video/png_reader.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#include <climits>

#include "platform/files.h"

std::optional<RgbaImage> ReadPng(const std::string& path) {
  const std::optional<ByteArray> file = ReadFileBytes(path);
  // stb_image takes the length as an int, so a longer file is refused before the cast.
  if (!file || file->size() > INT_MAX) return std::nullopt;
  RgbaImage image{};
  stbi_uc* const bytes =
      stbi_load_from_memory(file->data(), static_cast<int>(file->size()), &image.width,
                            &image.height, nullptr, STBI_rgb_alpha);
  if (!bytes) return std::nullopt;
  image.bytes.assign(bytes, bytes + size_t{STBI_rgb_alpha} * image.width * image.height);
  stbi_image_free(bytes);
  return image;
}
