// The reference renderer's view of modes 0-6: which layer is in front at one pixel.
#include <optional>
#include <span>

#include "ppu/reference_renderer.h"
#include "ppu/tiles.h"
#include "ppu/z_entry.h"

namespace {

// One step of a front-to-back list. A layer with two tile priorities appears twice, and the
// position in the list alone decides depth, so reordering entries changes what covers what.
struct Slot {
  int layer, priority;
};
constexpr int B1 = kLayerBg1, B2 = kLayerBg2, B3 = kLayerBg3, B4 = kLayerBg4, OBJ = kLayerObj;

// From front to back.
constexpr Slot kFourLayers[] = {{OBJ, 3}, {B1, 1}, {B2, 1}, {OBJ, 2}, {B1, 0}, {B2, 0},
                                {OBJ, 1}, {B3, 1}, {B4, 1}, {OBJ, 0}, {B3, 0}, {B4, 0}};
constexpr Slot kThreeLayers[] = {{OBJ, 3}, {B1, 1},  {B2, 1}, {OBJ, 2}, {B1, 0},
                                 {B2, 0},  {OBJ, 1}, {B3, 1}, {OBJ, 0}, {B3, 0}};
// The order of kThreeLayers with one change: BG3's priority-1 tiles move from behind the sprites
// of priority 1 to the very front, while its priority-0 tiles stay last.
constexpr Slot kBg3InFront[] = {{B3, 1}, {OBJ, 3}, {B1, 1},  {B2, 1},  {OBJ, 2},
                                {B1, 0}, {B2, 0},  {OBJ, 1}, {OBJ, 0}, {B3, 0}};
constexpr Slot kTwoLayers[] = {{OBJ, 3}, {B1, 1}, {OBJ, 2}, {B2, 1},
                               {OBJ, 1}, {B1, 0}, {OBJ, 0}, {B2, 0}};
constexpr Slot kOneLayer[] = {{OBJ, 3}, {B1, 1}, {OBJ, 2}, {OBJ, 1}, {B1, 0}, {OBJ, 0}};

// Layers that a mode does not draw have no slot and a bpp of 0. In modes 2, 4 and 6 BG3 has no
// slot because its map holds scroll offsets instead.
struct Mode {
  std::span<const Slot> slots;
  std::array<int, 4> bpp;
  bool hires, offset_per_tile;
};
constexpr Mode kModes[8] = {
    {kFourLayers, {2, 2, 2, 2}, false, false},  //
    {kThreeLayers, {4, 4, 2}, false, false},    //
    {kTwoLayers, {4, 4}, false, true},          //
    {kTwoLayers, {8, 4}, false, false},         //
    {kTwoLayers, {8, 2}, false, true},          //
    {kTwoLayers, {4, 2}, true, false},          //
    {kOneLayer, {4}, true, true},               //
    {},                                         // Mode 7 has a path of its own.
};

struct BackgroundPixel {
  int colour;  // 0 is transparent.
  int palette, priority;
};

// Lets BG3's map replace a layer's scroll for one column of tiles. `x` is a pixel of the layer.
void ApplyTileOffsets(const Ppu& ppu, int layer, int& x, int& vertical_scroll) {
  const PpuRegisters& regs = ppu.regs;
  const int scale = kModes[regs.mode()].hires ? 2 : 1, tile_width = 8 * scale;
  // Taking off only the coarse scroll leaves the screen column plus the fine scroll. With a scroll
  // of 13, screen column 2 gives 15 - 8 = 7 and keeps the layer's own scroll; column 3 gives 8 and
  // is the first that BG3 can move.
  const int scrolled = x - scale * (regs.hofs[layer] & ~7);
  if (scrolled < tile_width) return;
  const int tile = scrolled / tile_width;

  const int shift = TileShift(regs, kLayerBg3);
  // The first column of tiles has no entry, so tile 1 reads the first one of BG3's map at its
  // scroll.
  const int column = (regs.hofs[kLayerBg3] + 8 * (tile - 1)) >> shift;
  const auto entry_at = [&](int y) {
    return ppu.memory.vram[MapIndex(regs, kLayerBg3, column, (regs.vofs[kLayerBg3] + y) >> shift)];
  };
  uint16_t horizontal = entry_at(0), vertical = 0;
  if (regs.mode() != 4)
    vertical = entry_at(8);
  else if (horizontal & 0x8000)  // Mode 4 has time for one entry, which says what it is.
    std::swap(horizontal, vertical);

  // The fine scroll survives and only the coarse part is replaced. In the example above x is 16
  // and tile is 1, so an entry of 0x20 gives 0 + 32 + 8 = 40.
  if (OffsetApplies(horizontal, layer))
    x = x % tile_width + scale * (horizontal & 0x3F8) + tile_width * tile;
  // Unlike the horizontal offset, this replaces the whole scroll, fine bits included.
  if (OffsetApplies(vertical, layer)) vertical_scroll = vertical;
}

BackgroundPixel FetchBackground(const Ppu& ppu, int layer, int x, int line, int screen) {
  const PpuRegisters& regs = ppu.regs;
  const Mode& mode = kModes[regs.mode()];
  const bool mosaic = regs.mosaic_on(layer);
  int y = line, vertical_scroll = regs.vofs[layer];
  // Blocks are formed from screen positions before any scroll is added, so they stay put on the
  // screen while the layer moves beneath them.
  if (mosaic) {
    x = MosaicBlock(x, regs.mosaic_size());
    y = MosaicLine(ppu, line);
  }
  x += regs.hofs[layer];
  if (mode.hires) {
    // The two screens share the doubled columns: the sub screen takes the even pixel and the main
    // screen the odd one, so x = 10 gives 20 and 21. Under mosaic both take the even one.
    x = 2 * x + (!mosaic && screen == kMainScreen);
    if (regs.setini & kSetIniInterlace) y = 2 * y + (!mosaic && !ppu.latch.interlace_field);
  }
  // This needs x scrolled and doubled already, since it takes the scroll off again in those units,
  // and it must run before the vertical scroll is added because it may replace it.
  if (mode.offset_per_tile) ApplyTileOffsets(ppu, layer, x, vertical_scroll);
  y += vertical_scroll;

  const bool tall = regs.big_tiles(layer), wide = tall || mode.hires;
  const unsigned index = MapIndex(regs, layer, x >> (wide ? 4 : 3), y >> (tall ? 4 : 3));
  const uint16_t entry = CharacterEntry(ppu.memory.vram[index], wide, tall, x, y);

  const int bpp = mode.bpp[layer];
  const unsigned row = CharacterRowIndex(regs.character_base(layer), bpp, entry, y);
  // The leftmost pixel is in the top bit: column 2 reads bit 5, or bit 2 when flipped.
  const int bit = entry & kTileFlipX ? x & 7 : 7 - (x & 7);
  int colour = 0;
  // Each word holds two planes, the even one in its low byte and the odd one in its high byte.
  // Successive pairs are 8 words apart.
  for (int plane = 0; plane < bpp; plane += 2) {
    const unsigned planes = ppu.memory.vram[row + 4 * plane] >> bit;
    colour |= ((planes & 1) | (planes >> 7 & 2)) << plane;
  }
  return {colour, TilePalette(entry), (entry & kTilePriority) != 0};
}

uint16_t BackgroundColour(const Ppu& ppu, int layer, const BackgroundPixel& pixel) {
  const int mode = ppu.regs.mode(), bpp = kModes[mode].bpp[layer];
  if (bpp == 8 && (ppu.regs.cgwsel & kCgwSelDirectColour))
    return DirectColour(pixel.colour, pixel.palette);
  // In mode 0 each layer has 32 colours to itself: BG3 with palette 2 and colour 1 reads entry 64
  // + 8 + 1 = 73. At 8 bpp the final mask drops the palette number.
  const int first_colour = mode == 0 ? 32 * layer : 0;
  return ppu.memory.cgram[(first_colour + (pixel.palette << bpp) + pixel.colour) & 0xFF];
}

}  // namespace

ResolvedPixel ppu_resolve_pixel(const Ppu* ppu, int x, int line, int screen, unsigned layers) {
  const PpuRegisters& regs = ppu->regs;
  const bool bg3_in_front = regs.mode() == 1 && (regs.bgmode & kBgModeBg3InFront);
  const uint16_t object = ppu->object_line[x];
  // A layer can come up in two slots, so its pixel is fetched at the first and kept for the
  // second.
  std::optional<BackgroundPixel> backgrounds[4];

  for (const auto [layer, priority] : bg3_in_front ? kBg3InFront : kModes[regs.mode()].slots) {
    if (!(layers >> layer & 1)) continue;
    if (layer == kLayerObj) {
      // The object line holds one sprite pixel per column, already chosen among the sprites.
      // ZLayer is returned rather than the slot's layer so that sprites of palettes 0-3 stay out
      // of colour math.
      if (ZDepth(object) == ObjectDepth(priority))
        return {ZLayer(object), ppu->memory.cgram[ZColourIndex(object)]};
      continue;
    }
    std::optional<BackgroundPixel>& pixel = backgrounds[layer];
    if (!pixel) pixel = FetchBackground(*ppu, layer, x, line, screen);
    // A pixel of the other priority is passed over here and may still match at the layer's later
    // slot.
    if (pixel->colour != 0 && pixel->priority == priority)
      return {layer, BackgroundColour(*ppu, layer, *pixel)};
  }
  return {kLayerBackdrop, ppu->memory.cgram[0]};
}
