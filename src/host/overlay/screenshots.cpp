/*
 * Passes the player's screenshot key on to the OpenGL presenter, and writes pictures and a log of
 * composed frames when environment switches ask for them. Each composed frame goes first to the
 * single screenshot and then to the present log, which share the PPM writer. The switches are read
 * once, at the first frame noted, and kept in statics.
 */
#include "host/overlay/screenshots.h"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <optional>

#include "host/config/config.h"
#include "host/host_state.h"
#include "machine/console/host_services.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/text.h"
#include "video/opengl_presenter.h"

namespace {

constexpr uint64_t kScreenshotIntervalMs = 500;

void WriteScreenshot(const std::string& path, const PictureView& picture,
                     std::optional<uint32_t> announced_frame) {
  // A failure is reported in either case, a success only when a frame number is given, so that a
  // long run of presents does not fill the breadcrumbs.
  if (!WritePpm(path, picture)) {
    host_report_breadcrumb("screenshot: cannot open %s", path.c_str());
  } else if (announced_frame) {
    host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path.c_str(), picture.width,
                           picture.height, *announced_frame);
  }
}

// SCREENSHOT: one picture, of the first frame from SCREENSHOT_FRAME on.
void TakeSingleScreenshot(const PictureView& picture, uint32_t frame) {
  static const char* path = HostGetenv("SCREENSHOT");
  static const int64_t first_frame = HostGetenvNumber("SCREENSHOT_FRAME", 1);
  if (!path || frame < first_frame) return;
  WriteScreenshot(path, picture, frame);
  // Clearing the path ends the job after one attempt, even one that failed.
  path = nullptr;
}

// PRESENT_LOG and SCREENSHOT_DIR: a line, and a picture, for each present in a range of frames.
class PresentLog {
 public:
  void Note(const PictureView& picture, uint32_t frame, double alpha) {
    // The range counts emulated frames and includes both ends, while count_ counts presents. A
    // frame presented twice gets two rows and two pictures.
    if ((!folder_ && !path_) || frame < from_ || frame > to_) return;
    if (!file_) Open();
    if (file_) WriteRow(picture, frame, alpha);
    if (folder_) WriteScreenshot(Format("%s/present_%06u.ppm", folder_, count_), picture, {});
    ++count_;
  }

 private:
  void Open() {
    // PRESENT_LOG names the file if set, else it goes into the screenshot folder. If opening
    // fails, file_ stays null and the next present tries again.
    file_ = platform::OpenFile(path_ ? path_ : Format("%s/presents.csv", folder_), "w");
    if (file_) std::fputs("present,frame,alpha,crc32,luma\n", file_.get());
  }

  void WriteRow(const PictureView& picture, uint32_t frame, double alpha) {
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < picture.height; ++y) {
      // Only the visible width of each row is read, and the CRC runs on from row to row. It covers
      // all four bytes of a pixel, while luma leaves out the top one.
      const std::span row(picture.row(y), picture.width);
      crc = crc32_update(crc, AsBytes(row.data(), row.size_bytes()));
      for (const uint32_t pixel : row)
        sum += (pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF);
    }
    // A plain mean of red, green and blue from 0 to 255, without weights: a picture filled with
    // 0xFF102030 gives (16 + 32 + 48) / 3 = 32.
    const double luma = static_cast<double>(sum) / (3.0 * picture.width * picture.height);
    std::fprintf(file_.get(), "%u,%u,%.4f,%08x,%.3f\n", count_, frame, alpha, crc, luma);
    // Flushed row by row, so that the rows survive if the program dies later.
    std::fflush(file_.get());
  }

  const char* const folder_ = HostGetenv("SCREENSHOT_DIR");
  const char* const path_ = HostGetenv("PRESENT_LOG");
  const int64_t from_ = HostGetenvNumber("SCREENSHOT_FROM", 0);
  const int64_t to_ = HostGetenvNumber("SCREENSHOT_TO", INT32_MAX);
  platform::File file_;
  uint32_t count_ = 0;
};

}  // namespace

void RequestScreenshot() {
  static uint64_t next_ms = 0;
  if (SDL_GetTicks() < next_ms) return;
  // Set before the output method is looked at, so that the message below is held to one in 500 ms
  // too.
  next_ms = SDL_GetTicks() + kScreenshotIntervalMs;
  if (g_config.output_method == OutputMethod::kOpenGl) return OpenGLRenderer_RequestScreenshot();
  std::fputs(
      "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
      "limitation).\n",
      stderr);
}

void NotePresentedFrame(const PictureView& picture, uint32_t frame, double alpha) {
  static PresentLog log;
  TakeSingleScreenshot(picture, frame);
  log.Note(picture, frame, alpha);
}

bool WritePpm(const std::string& path, const PictureView& picture) {
  std::string file = Format("P6\n%d %d\n255\n", picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y) {
    // Shifts 16, 8 and 0 put red, green and blue in PPM order and drop the top byte: 0xFF102030
    // becomes 10 20 30.
    for (const uint32_t pixel : std::span(picture.row(y), picture.width))
      for (const int shift : {16, 8, 0}) file += static_cast<char>(pixel >> shift);
  }
  return platform::WriteWholeFile(path, AsBytes(file));
}
