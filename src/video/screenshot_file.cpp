/*
 * Encodes a picture as a BMP and writes it under a name that was free, reporting the outcome on
 * the console. The file is created before anything is encoded, and a failure after that removes it
 * again.
 */
#include "video/screenshot_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr int kShotsASecond = 99;

// Named for the second; another taken within it gets a number after that, and none is written over.
platform::File CreateScreenshotFile(std::string& path) {
  const std::tm now = platform::LocalTime(std::time(nullptr));
  const std::string stem =
      Format("screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
             now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  for (int shot = 1; shot <= kShotsASecond; ++shot) {
    path = shot == 1 ? stem + ".bmp" : Format("%s_%d.bmp", stem.c_str(), shot);
    platform::File file = platform::CreateNewFile(path);
    // Only a taken name is worth another try; any other error goes straight back to the caller,
    // with path naming the file that failed.
    if (file || errno != EEXIST) return file;
  }
  return {};
}

}  // namespace

bool SaveScreenshot(const PixelView& picture) {
  platform::MakeFolders("screenshots");
  std::string path;
  platform::File file = CreateScreenshotFile(path);
  if (!file) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path.c_str());
    return false;
  }
  const bool written = platform::Write(file.get(), EncodeBmp(picture, BmpLayout::kBottomUp32));
  // Close comes first in the condition so that it runs even after a failed write, and its own
  // failure counts as one too.
  if (!platform::Close(std::move(file)) || !written) {
    fprintf(stderr, "Screenshot: couldn't write '%s'\n", path.c_str());
    platform::RemoveFile(path);
    return false;
  }
  printf("Screenshot saved: %s\n", path.c_str());
  return true;
}
