/*
 * Dumps chosen frames to disk as a camera line, a picture and a tile list that share one file
 * stem. ShotMaybe picks the frame and the outputs, and the helpers above it turn the decided
 * margins into bytes. Picture tiles come from VRAM and margin tiles from the map, both keyed by
 * world position, so one shot's margin can be checked against a later shot's picture.
 */
#include "game/widescreen/shots.h"

#include <cstdlib>

#include "host/overlay/screenshots.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "util/ini.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

// atoll accepts the plus sign: with a first frame of 100, "+30" means frame 130.
bool Listed(std::string_view list, int first_frame) {
  for (TextCursor cursor = list; const auto item = NextDelim(cursor, ',');) {
    const int base = item->starts_with('+') ? first_frame : 0;
    if (base + std::atoll(std::string(*item).c_str()) == snes_frame_counter) return true;
  }
  return list == "all";
}

std::string CameraLine(const Margins& margins) {
  // Sticky: once BG2 has been the primary layer, later shots go on reporting its camera.
  static bool report_bg2 = *TextOr(SwitchText("ZOR_WS_SHOT_LAYER"), "") == '2';
  report_bg2 |= margins.primary == kLayerBg2;
  const Point camera = margins.rebuilt ? margins.cameras[report_bg2] : Point();
  return Format("%d %d %d %d %X %d\n", camera.x, camera.y, margins.rebuilt ? margins.side : 0,
                margins.rebuilt, MapNumber(), margins.brightness);
}

// Seven bytes for each tile that lies wholly in a margin or wholly in the picture.
void AppendTiles(ByteArray& out, const Ppu& ppu, const Margins& margins, int layer) {
  const Point camera = margins.cameras[layer];
  const int side = margins.side, wrap = OnWorldMap() ? 1023 : 0xFFFF;
  const auto within = [](int at, int from, int end) { return at >= from && at + 8 <= end; };
  for (int y = camera.y & ~7; y < camera.y + kPpuPictureLines; y += 8)
    for (int x = (camera.x - side) & ~7; x < camera.x + side + kPpuPictureWidth; x += 8) {
      const Point screen = {x - camera.x, y - camera.y};
      const bool inside =
          within(screen.x, 0, kPpuPictureWidth) && within(screen.y, 0, kPpuPictureLines);
      // With the camera at 100 and a side of 64, x starts at 32, which is 68 left of the picture
      // and skipped; 40 is the first one kept.
      if (!inside && !within(screen.x, -side, 0) && !within(screen.x - kPpuPictureWidth, 0, side))
        continue;
      AppendLe<uint16_t>(out, x >> 3 & wrap);
      AppendLe<uint16_t>(out, y >> 3 & wrap);
      AppendLe(out,
               inside ? EntryOnScreen(ppu, margins, layer, screen) : EntryInWorld(layer, {x, y}));
      AppendLe<uint8_t>(out, layer + (inside ? 2 : 0));
    }
}

}  // namespace

void ShotMaybe(const Ppu& ppu, const Margins& margins) {
  static const std::string list = TextOr(SwitchText("ZOR_WS_SHOT"), "");
  // Latched on the first call, even without a list. File names count from it too: if it is 100,
  // frame 130 becomes ws-30.
  static const int first_frame = snes_frame_counter;
  if (list.empty() || !ppu.pixels || !Listed(list, first_frame)) return;

  const char* folder = SwitchText("ZOR_WS_SHOT_DIR");
  const std::string stem =
      Format("%s%sws-%d", TextOr(folder, ""), folder ? "/" : "", snes_frame_counter - first_frame);
  (void)platform::WriteWholeFile(stem + ".txt", AsBytes(CameraLine(margins)));
  if (!SwitchSet("ZOR_WS_SHOT_NOPIC"))
    (void)WritePpm(stem + ".ppm", {ppu.pixels, ppu.pitch, ppu.row_width(), kPpuPictureLines});
  if (!SwitchSet("ZOR_WS_SHOT_TILES") || !margins.rebuilt || margins.brightness != 15) return;
  ByteArray tiles;
  // The flag counts as 0 or 1 here, so BG2 follows only when it is set. With BG2 as the primary
  // layer the loop never runs and the file is empty.
  for (int layer = 0; margins.primary == kLayerBg1 && layer <= margins.second; ++layer)
    AppendTiles(tiles, ppu, margins, layer);
  (void)platform::WriteWholeFile(stem + ".tiles", tiles);
}
