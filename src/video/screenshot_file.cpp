#include "video/screenshot_file.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/text.h"

bool SaveScreenshot(const PixelView& picture) {
  const std::tm now = platform::LocalTime(std::time(nullptr));
  const std::string path =
      Format("screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", now.tm_year + 1900,
             now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  platform::MakeFolders("screenshots");
  platform::File file = platform::OpenFile(path, "w");
  if (!file) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path.c_str());
    return false;
  }
  const bool written = platform::Write(file.get(), EncodeBmp(picture, BmpLayout::kBottomUp32));
  if (!platform::Close(std::move(file)) || !written) {
    fprintf(stderr, "Screenshot: couldn't write '%s'\n", path.c_str());
    platform::RemoveFile(path);
    return false;
  }
  printf("Screenshot saved: %s\n", path.c_str());
  return true;
}
