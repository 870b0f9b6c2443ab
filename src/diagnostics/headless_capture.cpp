/*
 * Holds the whole capture in g_hc, which Configure resets and fills from the arguments, with
 * switches as a fallback for the two output paths. Present scales a wanted picture onto one reused
 * canvas and writes it as a PNG, while Audio appends samples to an open WAV whose header is
 * completed by Finish. Pad input comes from the loaded script and does not depend on capture being
 * enabled. Errors go through Fail, which sets a flag that stays set until the next Configure.
 */
#include "diagnostics/headless_capture.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/input_script.h"
#include "host/host_args.h"
#include "machine/pads/joypad.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/media_files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr size_t kMaxFolderLength = 1023;
constexpr double kFramesPerSecond = 60.0988;
constexpr size_t kBytesPerAudioFrame = 2 * sizeof(int16_t);

struct HeadlessCaptureState {
  bool enabled = false;
  bool failed = false;
  // A negative from or to leaves that side of the range open, and a negative exit_frame means
  // none.
  int from = -1, to = -1, every = 1, exit_frame = -1;

  std::string folder;
  int width = kDefaultWidth, height = kDefaultHeight;
  std::vector<uint32_t> canvas;  // empty unless frames are being written
  uint64_t pictures_written = 0;

  platform::File wav;
  // Counts sample data without the header, and only what was written successfully, because the
  // final header takes its size from here.
  uint64_t wav_bytes = 0;

  InputScript script;
};
HeadlessCaptureState g_hc;

// Returns false so that a caller can report and leave in one statement.
bool Fail(const std::string& message) {
  fprintf(stderr, "capture: %s\n", message.c_str());
  g_hc.failed = true;
  return false;
}

bool InRange(int64_t frame) { return frame >= g_hc.from && (g_hc.to < 0 || frame <= g_hc.to); }

// Absolute, because start-up is about to change the working directory.
std::string PathOrSwitch(const std::string& given, const char* name) {
  const char* value = SwitchText(name);
  return given.empty() && value ? platform::AbsolutePath(value) : given;
}

bool LoadInputScript(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  std::optional<InputScript> script = text ? ParseInputScript(*text) : std::nullopt;
  if (!script) return Fail("could not read input script '" + path + "'");
  g_hc.script = std::move(*script);
  // A script that says nothing about plugged pads leaves the ports as they are.
  if (const auto& plugged = g_hc.script.plugged) {
    for (uint32_t port = 0; port < plugged->size(); ++port)
      joypad_set_connected(port, (*plugged)[port]);
  }
  return true;
}

bool StartFrames(const std::string& folder) {
  if (folder.size() > kMaxFolderLength || !platform::MakeFolders(folder))
    return Fail("cannot create frame directory '" + folder + "'");
  g_hc.folder = folder;
  try {
    // A non-empty canvas is what marks frames as being written. If the folder or this allocation
    // fails, it stays empty and FrameWanted refuses every frame.
    g_hc.canvas.resize(static_cast<size_t>(g_hc.width) * g_hc.height);
  } catch (const std::bad_alloc&) {
    return Fail(Format("cannot allocate %dx%d frame canvas", g_hc.width, g_hc.height));
  }
  return true;
}

// Used twice: StartWav writes a header for zero bytes to reserve its place, and Finish writes over
// it with the real size.
bool WriteWavHeader() {
  return platform::Write(g_hc.wav.get(), EncodeWavHeader(HeadlessCapture_AudioRate(),
                                                         static_cast<uint32_t>(g_hc.wav_bytes)));
}

bool StartWav(const std::string& path) {
  g_hc.wav = platform::OpenFile(path, "w");
  if (g_hc.wav && WriteWavHeader()) return true;
  g_hc.wav.reset();
  return Fail("cannot start WAV '" + path + "'");
}

// Nearest neighbour, clipped to the canvas.
void DrawOnCanvas(const PixelView& source, const Viewport& target) {
  // The canvas is reused, so without this the borders would keep parts of an earlier picture.
  std::ranges::fill(g_hc.canvas, 0);
  const int left = std::max(target.x, 0), right = std::min(target.x + target.w, g_hc.width);
  const int top = std::max(target.y, 0), bottom = std::min(target.y + target.h, g_hc.height);
  for (int y = top; y < bottom; ++y) {
    // Scaling uses the offset from the unclipped target, so a target that is partly off the canvas
    // is cropped, not squeezed. With 224 source rows on a height of 1080, offset 540 reads row 112
    // and the last offset, 1079, reads row 223.
    const uint32_t* in = source.Row((y - target.y) * source.height / target.h);
    uint32_t* out = &g_hc.canvas[static_cast<size_t>(y) * g_hc.width];
    for (int x = left; x < right; ++x) out[x] = in[(x - target.x) * source.width / target.w];
  }
}

}  // namespace

bool HeadlessCapture_Configure(const HostArgs* given) {
  const HostArgs args = given ? *given : HostArgs{};
  g_hc = {};
  if (args.capture_width > 0) g_hc.width = args.capture_width;
  if (args.capture_height > 0) g_hc.height = args.capture_height;
  g_hc.from = args.capture_from;
  g_hc.to = args.capture_to;
  g_hc.every = std::max(args.capture_every, 1);
  g_hc.exit_frame = args.exit_at_frame;
  if (!args.input_script.empty() && !LoadInputScript(args.input_script)) return false;

  const std::string folder = PathOrSwitch(args.capture_out, "KORVANE_CAPTURE_OUT");
  const std::string wav = PathOrSwitch(args.capture_wav, "KORVANE_CAPTURE_WAV");
  g_hc.enabled = !folder.empty() || !wav.empty();
  // Still true, as capture was asked for; the caller learns of the failure from
  // HeadlessCapture_Failed. The WAV is not started in this case.
  if (!folder.empty() && !StartFrames(folder)) return true;
  if (!wav.empty()) StartWav(wav);
  return g_hc.enabled;
}

void HeadlessCapture_Finish() {
  if (g_hc.wav) {
    const bool sized = platform::Seek(g_hc.wav.get(), 0) && WriteWavHeader();
    // Close comes first in the condition so that the file is closed even when the header could not
    // be rewritten.
    if (!platform::Close(std::move(g_hc.wav)) || !sized) Fail("WAV finalization failed");
  }
  g_hc.script = {};
  // Assigning a new vector releases the memory, which clear() need not do. FrameWanted is false
  // from here on.
  g_hc.canvas = std::vector<uint32_t>();
  if (!g_hc.enabled) return;
  fprintf(stderr,
          "capture: %" PRIu64 " frames written, %" PRIu64 " audio samples, present size %dx%d\n",
          g_hc.pictures_written, g_hc.wav_bytes / kBytesPerAudioFrame, g_hc.width, g_hc.height);
}

bool HeadlessCapture_Enabled() { return g_hc.enabled; }
bool HeadlessCapture_Failed() { return g_hc.failed; }
int HeadlessCapture_ExitFrame() { return std::max(g_hc.exit_frame, 0); }

void HeadlessCapture_SelectVideoDriver(bool opengl) {
  if (!opengl) platform::SetEnv("SDL_VIDEODRIVER", "dummy");
}

void HeadlessCapture_OutputSize(int* width, int* height) {
  if (width) *width = g_hc.width;
  if (height) *height = g_hc.height;
}

bool HeadlessCapture_FrameWanted(uint32_t frame) {
  // Steps are counted from the first frame of the range, or from 1 if none was given: with every
  // 10, that is 1, 11, 21, but 30, 40, 50 when from is 30.
  const int64_t base = g_hc.from < 0 ? 1 : g_hc.from;
  return !g_hc.canvas.empty() && InRange(frame) && (frame - base) % g_hc.every == 0;
}

void HeadlessCapture_Present(const void* pixels, int pitch, int width, int height, Viewport target,
                             uint32_t frame) {
  if (!HeadlessCapture_FrameWanted(frame)) return;
  if (!pixels || width < 1 || height < 1) {
    Fail(Format("no presented pixels for frame %u", frame));
    return;
  }
  if (target.w < 1 || target.h < 1) target = {0, 0, g_hc.width, g_hc.height};
  DrawOnCanvas({static_cast<const uint32_t*>(pixels), width, height, pitch / 4}, target);

  const std::string path = Format("%s/frame_%06u.png", g_hc.folder.c_str(), frame);
  const PixelView canvas{g_hc.canvas.data(), g_hc.width, g_hc.height, g_hc.width};
  if (platform::WriteWholeFile(path, EncodePng(canvas))) {
    ++g_hc.pictures_written;
  } else {
    Fail("failed to write frame '" + path + "'");
  }
}

int HeadlessCapture_AudioFramesFor(uint32_t frame) {
  // Rounds the running total, not each frame's share, so the error never builds up. A frame lasts
  // about 798.68 samples: the totals 799, 1597 and 2396 give 799, 798 and 799 for frames 1 to 3.
  // Subtracting 1.0 as a double keeps frame 0 from wrapping around.
  const auto total_after = [](double frames) {
    return static_cast<int64_t>(frames * HeadlessCapture_AudioRate() / kFramesPerSecond + 0.5);
  };
  return static_cast<int>(total_after(frame) - total_after(frame - 1.0));
}

void HeadlessCapture_Audio(std::span<const int16_t> samples, uint32_t frame) {
  if (!g_hc.wav || !InRange(frame)) return;
  const ByteSpan bytes = AsBytes(samples.data(), samples.size_bytes());
  // Checked before writing, so that the data never outgrows the size limit of the WAV header. A
  // block that does not fit is dropped whole and marks the capture as failed.
  const bool fits = g_hc.wav_bytes + bytes.size() <= kMaxWavDataSize;
  if (fits && platform::Write(g_hc.wav.get(), bytes)) {
    g_hc.wav_bytes += bytes.size();
  } else {
    Fail("WAV sample write failed");
  }
}

bool HeadlessCapture_HasInput() { return !g_hc.script.steps.empty(); }

uint16_t HeadlessCapture_Pad(int port, uint32_t frame) {
  return InputScriptButtons(g_hc.script, port, frame);
}

uint32_t HeadlessCapture_InputWord(uint32_t frame) {
  // The shift binds tighter than the |: 0x001 on port 0 and 0x800 on port 1 give 0x800001. Port 0
  // must stay within its 12 bits, or it would mix with port 1.
  return HeadlessCapture_Pad(0, frame) | HeadlessCapture_Pad(1, frame) << kJoypadButtonCount;
}
