/*
 * Writes dumps through two independent routes. FrameDump_Init fills s_dump and installs a callback
 * that receives work RAM; the picture and PPU dumps consult the same s_dump for their folder,
 * frame range and pixel switch. FrameDump_Bmp ignores s_dump and works from its own switches,
 * which are read on the first call and kept in function statics, so later changes to them have no
 * effect.
 */
#include "diagnostics/frame_dump.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "machine/console/runtime.h"
#include "platform/files.h"
#include "ppu/ppu.h"
#include "util/hash.h"
#include "util/media_files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr int kMaxPictureSize = 16384;
constexpr int kDefaultBmpInterval = 60;

struct FrameDump {
  std::string folder;
  bool pixels = false;
  uint32_t start = 0, end = UINT32_MAX;
};
FrameDump s_dump;

// The text must be exactly "1"; "true" or "01" leaves the option off.
bool SwitchIsOne(const char* name) { return std::string_view(TextOr(SwitchText(name), "")) == "1"; }

bool InRange(uint32_t frame) { return frame >= s_dump.start && frame <= s_dump.end; }

void WriteFrameFile(uint32_t frame, const char* suffix, ByteSpan bytes) {
  // One flag serves the files of all frames and kinds, so a full disk gives one message and not
  // one per frame. It is set only when a write fails, because && skips the exchange after a
  // success.
  static bool failed = false;
  const std::string path = Format("%s/frame_%06u%s", s_dump.folder.c_str(), frame, suffix);
  if (!platform::WriteWholeFile(path, bytes) && !std::exchange(failed, true))
    fprintf(stderr, "framedump: cannot write '%s', nor any file after it that fails\n",
            path.c_str());
}

ByteArray Bmp(const PictureView& picture) {
  // The picture's pitch is in bytes but the view's is in pixels of four bytes: a pitch of 1024
  // becomes 256.
  const PixelView view{picture.pixels, picture.width, picture.height,
                       static_cast<ptrdiff_t>(picture.pitch / 4)};
  return EncodeBmp(view, BmpLayout::kTopDown32);
}

void framedump_callback(uint32_t frame, const uint8_t* wram) {
  if (!wram || !InRange(frame)) return;
  const ByteSpan bytes(wram, kWramSize);
  WriteFrameFile(frame, ".json",
                 AsBytes(Format("{\n  \"frame\": %u,\n  \"wram_size\": %u,\n"
                                "  \"crc32_wram\": \"0x%08X\"\n}\n",
                                frame, kWramSize, crc32_compute(bytes))));
  WriteFrameFile(frame, "_wram.bin", bytes);
}

std::string RegistersLine(uint32_t frame, const PpuRegisters& r) {
  const auto four = [](const auto& v) { return Format("[%u,%u,%u,%u]", v[0], v[1], v[2], v[3]); };
  // Register pairs are packed with the lower-numbered backgrounds in the low byte: bg12nba 0x21
  // and bg34nba 0x43 give 0x4321, printed as decimal 17185. In windowsel, wobjsel takes bits 16 to
  // 23.
  return Format(
      "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":%s,\"hscroll\":%s,"
      "\"vscroll\":%s,\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
      "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":%s}\n",
      frame, r.bgmode, r.bg12nba | r.bg34nba << 8, four(r.bgsc).c_str(), four(r.hofs).c_str(),
      four(r.vofs).c_str(), r.tm, r.ts, r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_colour,
      r.w12sel | r.w34sel << 8 | r.wobjsel << 16, four(r.wh).c_str());
}

// Once at a chosen frame or, without one, over and over.
void WriteSingleBmp(const PictureView& picture) {
  static const std::string path = TextOr(SwitchText("KORVANE_FRAME_BMP"), "");
  static const int64_t target = SwitchNumber("KORVANE_FRAME_BMP_FRAME", -1);
  static uint32_t calls = 0;
  static bool written = false;
  if (path.empty()) return;
  // Without a target, the 60th, 120th and each further 60th call replaces the file. With one, the
  // first picture at or after the target is taken, so a target frame that is never presented still
  // yields a file.
  if (target < 0 ? ++calls % kDefaultBmpInterval != 0 : written || snes_frame_counter < target)
    return;
  // Set before the write, so a failed write at a chosen frame is not tried again.
  written = true;
  (void)platform::WriteWholeFile(path, Bmp(picture));
}

void WriteBmpSeries(const PictureView& picture) {
  static const std::string folder = TextOr(SwitchText("KORVANE_FRAME_BMP_DIR"), "");
  static const int64_t end = SwitchNumber("KORVANE_FRAME_BMP_END", INT32_MAX);
  static const int64_t step =
      std::min<int64_t>(SwitchNumber("KORVANE_FRAME_BMP_STEP", 0), INT32_MAX);
  static int64_t next = SwitchNumber("KORVANE_FRAME_BMP_START", 0);
  if (folder.empty()) return;
  // Catches up when pictures skip frames. With start 0 and step 10, a first picture at frame 25 is
  // written as files 0, 10 and 20, all with the same content, and next becomes 30. The end frame
  // is included, and a negative start writes nothing.
  while (next >= 0 && next <= snes_frame_counter && next <= end) {
    (void)platform::WriteWholeFile(
        Format("%s/frame_%06d.bmp", folder.c_str(), static_cast<int>(next)), Bmp(picture));
    // A step below 1 falls back to 60, so next always grows and the loop ends.
    next += step >= 1 ? step : kDefaultBmpInterval;
  }
}

}  // namespace

void FrameDump_Init(const std::string& folder) {
  s_dump = {folder, SwitchIsOne("KORVANE_FRAMEDUMP_PIXELS"),
            static_cast<uint32_t>(SwitchNumber("KORVANE_FRAMEDUMP_START", 0, 0)),
            static_cast<uint32_t>(SwitchNumber("KORVANE_FRAMEDUMP_END", UINT32_MAX, 0))};
  if (!platform::MakeFolders(folder))
    fprintf(stderr, "framedump: cannot make the folder '%s'\n", folder.c_str());
  // Installed even if the folder could not be made; the writes then fail and WriteFrameFile
  // reports the first.
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", folder.c_str(), s_dump.start,
          s_dump.end);
}

void FrameDump_Present(uint32_t frame, const PictureView& picture) {
  // The pixels flag is false until FrameDump_Init sets it, so this test also covers a dump that
  // was never started.
  if (!s_dump.pixels || !picture.pixels || !InRange(frame)) return;
  // A row shorter than its pixels would make the encoder read beyond it. The width is known to be
  // positive before it enters the unsigned multiplication.
  if (std::min(picture.width, picture.height) < 1 ||
      std::max(picture.width, picture.height) > kMaxPictureSize ||
      picture.pitch < picture.width * sizeof(uint32_t))
    return;
  WriteFrameFile(frame, ".bmp", Bmp(picture));
}

void FrameDump_Ppu(uint32_t frame, const Ppu* ppu) {
  if (!ppu || !s_dump.pixels || !InRange(frame) || !SwitchIsOne("KORVANE_FRAMEDUMP_VIDEO")) return;
  WriteFrameFile(frame, "_vram.bin", AsBytes(&ppu->memory.vram, sizeof ppu->memory.vram));
  WriteFrameFile(frame, "_cgram.bin", AsBytes(&ppu->memory.cgram, sizeof ppu->memory.cgram));
  WriteFrameFile(frame, "_ppu.json", AsBytes(RegistersLine(frame, ppu->regs)));
}

void FrameDump_Bmp(const PictureView& picture) {
  WriteSingleBmp(picture);
  WriteBmpSeries(picture);
}
