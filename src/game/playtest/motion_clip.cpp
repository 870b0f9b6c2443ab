/*
 * Keeps the latest pictures as stills in a ring and writes them out as numbered PNG files on a
 * thread. Feeding and starting a write both use s_ring without a lock, so they belong on one
 * thread; each writer works on its own copy of the list.
 */
#include "game/playtest/motion_clip.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "util/text.h"

namespace playtest {
namespace {

// With every second picture kept, 90 stills span 180 pictures, or three seconds at 60 a second.
constexpr size_t kClipPictures = 90;

struct Still {
  int width;
  int height;
  std::vector<uint32_t> pixels;
};

// A still never changes, so the writers share it with the ring instead of copying it.
using Clip = std::deque<std::shared_ptr<const Still>>;

Clip s_ring;
uint32_t s_pictures_seen = 0;
std::vector<std::future<void>> s_writers;  // Destroying one waits for it.

void WriteStills(const std::string& folder, const Clip& clip) {
  int number = 0;
  for (const auto& still : clip) {
    // Stills are stored without gaps between rows, so the stride is the width.
    const PixelView picture{still->pixels.data(), still->width, still->height, still->width};
    (void)platform::WriteWholeFile(Format("%s/f%03d.png", folder.c_str(), number++),
                                   EncodePng(picture, PngPacking::kCompressed));
  }
}

}  // namespace

void FeedMotionClip(const PixelView& picture, bool marked) {
  // The count advances for marked pictures too, so an extra still does not shift the rhythm.
  if (s_pictures_seen++ % 2 == 0 && !marked) return;
  Still still{picture.width, picture.height};
  still.pixels.reserve(picture.width * picture.height);
  for (int y = 0; y < picture.height; ++y)
    still.pixels.insert(still.pixels.end(), picture.Row(y), picture.Row(y) + picture.width);
  s_ring.push_back(std::make_shared<const Still>(std::move(still)));
  if (s_ring.size() > kClipPictures) s_ring.pop_front();
}

void WriteMotionClip(const std::string& folder) {
  // Only finished writers are dropped, so this never waits for one.
  std::erase_if(s_writers, [](const std::future<void>& writer) {
    return writer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  platform::MakeFolders(folder);
  try {
    // Copies the pointers and not the pixels. Later feeding may drop a still from the ring, but
    // the writer keeps it alive.
    s_writers.push_back(std::async(std::launch::async, [folder, clip = s_ring] {
      platform::NameThisThread("zor-motion");
      WriteStills(folder, clip);
    }));
  } catch (const std::system_error&) {  // No thread is to be had.
    WriteStills(folder, s_ring);
  }
}

}  // namespace playtest
