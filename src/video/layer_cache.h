// An array texture whose layers keep their images from frame to frame, so that an image is uploaded
// only when no layer holds it yet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/bytes.h"
#include "video/gl.h"

struct LayerImage {
  uint64_t hash;
  int width, height;
  ByteSpan texels;
};

class LayerCache {
 public:
  LayerCache(gl::TexelFormat format, int width, int height, int layers);

  // Gives each image a layer, and adds what it had to upload to *bytes. False when they do not fit.
  [[nodiscard]] bool Place(std::span<const LayerImage> images, uint64_t* bytes);
  // For each image of the last call.
  std::span<const int> layers() const { return placed_; }

  void Bind() const { gl::BindTexture(GL_TEXTURE_2D_ARRAY, texture_); }

 private:
  struct Slot {
    uint64_t last_used = 0;
    uint64_t hash = 0;
    int width = 0;
    ByteArray texels;
  };

  gl::TextureName texture_;
  gl::TexelFormat format_;
  int width_, height_;
  std::vector<Slot> slots_;
  std::vector<int> placed_;
  uint64_t generation_ = 0;
};
