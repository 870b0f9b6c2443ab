/*
 * Keeps a copy of the texels in each layer, so that Place() can tell by comparing bytes whether an
 * image is already on the GPU. Each call starts a new generation, and a slot stamped with it is
 * taken for the rest of that call. The indices it picks stay in layers() for the caller.
 */
#include "video/layer_cache.h"

#include <algorithm>

LayerCache::LayerCache(gl::TexelFormat format, int width, int height, int layers)
    : format_(format), width_(width), height_(height), slots_(layers) {
  Bind();
  gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The default minifying filter wants mipmaps, and this texture has only level 0.
  gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, format.storage, width, height, layers, 0, format.channels,
                 format.type, nullptr);
}

bool LayerCache::Place(std::span<const LayerImage> images, uint64_t* bytes) {
  static constexpr int kNone = -1;
  if (images.size() > slots_.size()) return false;
  ++generation_;
  const auto take = [this](auto wanted) {
    const auto slot = std::ranges::find_if(slots_, wanted);
    if (slot == slots_.end()) return kNone;
    slot->last_used = generation_;
    return static_cast<int>(slot - slots_.begin());
  };

  // Those already there come first, so that none of them is overwritten.
  placed_.clear();
  for (const LayerImage& image : images) {
    if (image.width > width_ || image.height > height_) return false;
    placed_.push_back(take([&](const Slot& slot) {
      return slot.hash == image.hash && slot.width == image.width &&
             AsText(slot.texels) == AsText(image.texels);
    }));
  }
  Bind();
  for (size_t i = 0; i < images.size(); ++i) {
    if (placed_[i] != kNone) continue;
    const LayerImage& image = images[i];
    // Always finds one: there are no more images than slots, and each has claimed at most one. Two
    // equal new images get a layer each.
    placed_[i] = take([this](const Slot& slot) { return slot.last_used != generation_; });
    Slot& slot = slots_[placed_[i]];
    slot.hash = image.hash;
    slot.width = image.width;
    slot.texels.assign(image.texels.begin(), image.texels.end());
    gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, placed_[i], image.width, image.height, 1,
                      format_.channels, format_.type, image.texels.data());
    *bytes += image.texels.size();
  }
  return true;
}
