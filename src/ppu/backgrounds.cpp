#include "ppu/backgrounds.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "ppu/lanes.h"
#include "ppu/mode7_plane.h"
#include "ppu/sprites.h"
#include "ppu/tiles.h"
#include "ppu/window_spans.h"
#include "ppu/ws_shadow.h"
#include "ppu/z_entry.h"

namespace {

// Of one entry or of lanes of them: palette and priority as one number, 0-15, and the flip bit.
template <typename Entry>
constexpr auto TileLook(Entry entry) {
  return entry >> 10 & 15;
}

template <typename Entry>
constexpr auto TileFlipX(Entry entry) {
  return entry >> 14 & 1;
}

// What a mode makes of one background.
template <int kBpp>
struct LayerStyle {
  constexpr LayerStyle(int layer_, int high_depth, int low_depth, int first_colour = 0)
      : layer(layer_) {
    for (int i = 0; i < 16; ++i) {
      const int palette_start = (first_colour + ((i & 7) << kBpp)) & 0xFF;
      bases[i] = Splat(ZEntry(i & 8 ? high_depth : low_depth, layer, palette_start));
    }
  }

  // The z-entry of a tile's colour 0.
  Lanes base(uint16_t entry) const { return bases[TileLook(entry)]; }

  int layer;
  Lanes bases[16]{};  // By TileLook().
};

constexpr LayerStyle<2> kMode0[] = {
    {kLayerBg1, 12, 8}, {kLayerBg2, 11, 7, 32}, {kLayerBg3, 4, 2, 64}, {kLayerBg4, 3, 1, 96}};
constexpr LayerStyle<4> kMode1[] = {{kLayerBg1, 12, 8}, {kLayerBg2, 11, 7}};
constexpr LayerStyle<2> kMode1Bg3{kLayerBg3, 3, 1};
constexpr LayerStyle<2> kMode1Bg3InFront{kLayerBg3, 15, 1};
constexpr LayerStyle<4> kMode2[] = {{kLayerBg1, 12, 4}, {kLayerBg2, 8, 1}};
constexpr LayerStyle<8> kMode3Bg1{kLayerBg1, 12, 4};
constexpr LayerStyle<4> kMode3Bg2{kLayerBg2, 8, 1};

// The widest line, starting anywhere within a screen of the map and rounded up to whole screens.
constexpr int kMaxRowTiles = (kPpuPictureWidth + 2 * kPpuMaxMargin) / 8 + 3 * kMapScreenTiles;

// Lets a drawer work in whole tiles: puts back what they covered beyond both ends of the run.
class RunEnds {
 public:
  RunEnds(PpuLine& line, int x0, int x1)
      : before_(&line[x0 - kLanes]),
        after_(&line[x1]),
        saved_before_(LoadLanes(before_)),
        saved_after_(LoadLanes(after_)) {}
  RunEnds(const RunEnds&) = delete;
  ~RunEnds() {
    StoreLanes(before_, saved_before_);
    StoreLanes(after_, saved_after_);
  }

 private:
  uint16_t *before_, *after_;
  Lanes saved_before_, saved_after_;
};

// One background on one line of one screen.
template <int kBpp>
class LayerDrawer {
 public:
  LayerDrawer(Ppu& ppu, const LayerStyle<kBpp>& style, int line, int screen)
      : ppu_(ppu),
        style_(style),
        target_(screen == kMainScreen ? ppu.main_line : ppu.sub_line),
        layer_(style.layer),
        line_(line),
        screen_(screen),
        hofs_(ppu.regs.hofs[layer_]),
        vofs_(ppu.regs.vofs[layer_]),
        character_base_(ppu.regs.character_base(layer_)),
        big_(ppu.regs.big_tiles(layer_)),
        shadowed_((kBpp == 4 || (kBpp == 2 && big_)) && WsShadowLayerActive(layer_)) {}

  void Draw() const { DrawRuns(big_ ? &LayerDrawer::DrawBigTiles : &LayerDrawer::DrawSmallTiles); }
  void DrawWithOffsets() const {
    DrawRuns(ppu_.regs.mosaic_on(layer_) ? &LayerDrawer::DrawMosaicOffsetBlocks
                                         : &LayerDrawer::DrawOffsetTiles);
  }
  void DrawWithMosaic() const {
    if (ppu_.regs.mosaic_on(layer_))
      DrawRuns(&LayerDrawer::DrawMosaicBlocks);
    else
      Draw();
  }

 private:
  void DrawRuns(void (LayerDrawer::*draw)(int x0, int x1) const) const {
    ForEachVisibleRun(ppu_, layer_, screen_, line_, [&](int x0, int x1) {
      const RunEnds ends(target_, x0, x1);
      (this->*draw)(x0, x1);
    });
  }

  // The column at which the character under column `x` starts.
  int CharacterStart(int x) const { return x - ((x + hofs_) & 7); }

  // The VRAM index of the entry for a pixel of the layer.
  unsigned EntryIndex(int layer_x, int layer_y) const {
    const int shift = big_ ? 4 : 3;
    return MapIndex(ppu_.regs, layer_, layer_x >> shift, layer_y >> shift);
  }

  uint16_t ShadowEntry(int x, int layer_y, unsigned index) const {
    return WsShadowTile(layer_, x, layer_y, static_cast<uint16_t>(hofs_),
                        static_cast<uint16_t>(index), ppu_.memory.vram[index]);
  }

  uint64_t RowColours(uint16_t entry, int y) const {
    const uint16_t* row = &ppu_.memory.vram[CharacterRowIndex(character_base_, kBpp, entry, y)];
    return DecodeCharacterRow<kBpp>(row, TileFlipX(entry));
  }

  static void MergeRow(uint16_t* at, uint64_t row_colours, Lanes base) {
    if (row_colours == 0) return;
    const Lanes colours = Widen(row_colours);
    StoreLanes(at, Max(LoadLanes(at), (colours + base) & ~Lanes(colours == 0)));
  }

  // Draws the character row of `entry` that holds layer pixel (layer_x, layer_y) from column x on.
  void DrawCharacter(int x, uint16_t entry, int layer_x, int layer_y) const {
    entry = CharacterEntry(entry, big_, big_, layer_x, layer_y);
    MergeRow(&target_[x], RowColours(entry, layer_y), style_.base(entry));
  }

  // --- 8x8 tiles: the usual case, and where most of a frame's time goes.

  void DrawSmallTiles(int x0, int x1) const {
    const int left = CharacterStart(x0), y = line_ + vofs_;
    const int first_column = (left + hofs_) >> 3, count = (x1 - left + 7) / 8;

    // Whole rows of whole screens are quickest to copy.
    std::array<uint16_t, kMaxRowTiles> row;
    const int skipped = first_column & (kMapScreenTiles - 1);
    for (int i = 0; i < skipped + count; i += kMapScreenTiles) {
      const unsigned index = MapIndex(ppu_.regs, layer_, first_column - skipped + i, y >> 3);
      std::memcpy(&row[i], &ppu_.memory.vram[index], kMapScreenTiles * sizeof(uint16_t));
    }
    const std::span<uint16_t> entries(&row[skipped], count);
    if (shadowed_) TakeFromShadow(entries, left, y);
    DrawTiles(entries, left, y);
  }

  // `entries` are those of the 8x8 tiles from column `left` on. Up to seven more are read, to no
  // effect.
  void DrawTiles(std::span<const uint16_t> entries, int left, int y) const {
    // First pick the entries apart, eight at a time.
    std::array<uint16_t, kMaxRowTiles> rows, flips, looks;
    for (size_t i = 0; i < entries.size(); i += kLanes) {
      const Lanes entry = LoadLanes(&entries[i]);
      StoreLanes(&rows[i], CharacterRowIndex(character_base_, kBpp, entry, y));
      StoreLanes(&flips[i], TileFlipX(entry));
      StoreLanes(&looks[i], TileLook(entry));
    }

    // Locals, because for all the compiler knows a store to the line could change a member.
    const uint16_t* vram = ppu_.memory.vram.data();
    const Lanes* bases = style_.bases;
    uint16_t* at = &target_[left];
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint64_t colours = DecodeCharacterRow<kBpp>(&vram[rows[i]], flips[i]);
      MergeRow(at + kLanes * i, colours, bases[looks[i]]);
    }
  }

  void TakeFromShadow(std::span<uint16_t> entries, int left, int y) const {
    const int count = static_cast<int>(entries.size());
    const auto ask_each = [&](int begin, int end) {
      for (int i = begin, x = left + 8 * begin; i < end; ++i, x += 8)
        entries[i] = ShadowEntry(x, y, EntryIndex(x + hofs_, y));
    };
    const auto ask_margin = [&](int begin, int end) {
      if (!WsShadowProvideRow(layer_, left + 8 * begin, y, static_cast<uint16_t>(hofs_),
                              entries.subspan(begin, end - begin)))
        ask_each(begin, end);
    };
    const int picture_begin = std::clamp(-left / 8, 0, count);
    const int picture_end = std::clamp((kPpuPictureWidth - left + 7) / 8, picture_begin, count);
    ask_margin(0, picture_begin);
    if (WsShadowWantsPicture(layer_) || picture_end - picture_begin < 2) {
      ask_each(picture_begin, picture_end);
    } else {  // Only the outermost can reach into a margin.
      ask_each(picture_begin, picture_begin + 1);
      ask_each(picture_end - 1, picture_end);
    }
    ask_margin(picture_end, count);
  }

  // --- 16x16 tiles

  void DrawBigTiles(int x0, int x1) const {
    const int y = line_ + vofs_;
    if (shadowed_) {
      // A margin pixel's place within its tile comes from the world, not from the scroll.
      for (; x0 < std::min(x1, 0); ++x0) FillBlock(x0, x0 + 1, Sample(x0, y, hofs_));
      for (; x1 > std::max(x0, kPpuPictureWidth); --x1)
        FillBlock(x1 - 1, x1, Sample(x1 - 1, y, hofs_));
    }
    const RunEnds ends(target_, x0, x1);
    for (int x = CharacterStart(x0); x < x1; x += 8)
      DrawCharacter(x, ppu_.memory.vram[EntryIndex(x + hofs_, y)], x + hofs_, y);
  }

  // --- Mosaic

  // The z-entry of one pixel, or 0 when it is transparent. `y` is a row of the layer, and `hofs`
  // its horizontal scroll at column x.
  uint16_t Sample(int x, int y, int hofs) const {
    int tile_x = x + hofs, tile_y = y;
    const unsigned index = EntryIndex(tile_x, tile_y);
    uint16_t entry = ppu_.memory.vram[index];
    if (shadowed_ && (!big_ || x < 0 || x >= kPpuPictureWidth)) {
      // Next to the picture, only the tile's first column tells whether it is a margin tile.
      const int size = big_ ? 16 : 8;
      entry = ShadowEntry(x < 0 && x > -size ? x - (tile_x & (size - 1)) : x, y, index);
      if (big_) {
        const int64_t world_x = int64_t{WsShadowWorldX(layer_)} + x;
        const int64_t world_y =
            WsShadowPresentWorldY(layer_) + ((y - int64_t{WsShadowScrollY(layer_)}) & 1023);
        if (world_x >= 0) tile_x = world_x & 15;
        if (world_y >= 0) tile_y = world_y & 15;
      }
    }
    entry = CharacterEntry(entry, big_, big_, tile_x, tile_y);
    const uint64_t row = RowColours(entry, tile_y);
    const uint8_t colour = static_cast<uint8_t>(row >> 8 * (tile_x & 7));
    return colour ? static_cast<uint16_t>(style_.base(entry)[0] + colour) : 0;
  }

  void FillBlock(int x0, int x1, uint16_t z) const {
    for (int x = x0; x < x1; ++x) target_[x] = std::max(target_[x], z);
  }

  void DrawMosaicBlocks(int x0, int x1) const {
    const int size = ppu_.regs.mosaic_size();
    const int y = MosaicLine(ppu_, line_) + vofs_;
    for (int block = MosaicBlock(x0, size); block < x1; block += size)
      FillBlock(std::max(block, x0), std::min(block + size, x1), Sample(block, y, hofs_));
  }

  // Each block takes its colour from its first column, scrolled as that column's tile is.
  void DrawMosaicOffsetBlocks(int x0, int x1) const {
    const int size = ppu_.regs.mosaic_size();
    const int y = MosaicLine(ppu_, line_);
    for (int block = MosaicBlock(x0, size); block < x1; block += size) {
      const Scroll scroll = ScrollOfColumn(CharacterStart(block));
      FillBlock(std::max(block, x0), std::min(block + size, x1),
                Sample(block, y + scroll.v, scroll.h));
    }
  }

  // --- Offset-per-tile: BG3's map holds a row of horizontal scroll values and one of vertical.

  struct Scroll {
    int h, v;
  };

  Scroll ScrollOfColumn(int x) const {
    Scroll scroll{hofs_, vofs_};
    if (x <= 0) return scroll;  // The picture's first column of tiles takes no offset.
    const PpuRegisters& regs = ppu_.regs;
    const int shift = TileShift(regs, kLayerBg3);
    // Tiles are counted from the layer's own scroll, and BG3's fine scroll moves no column. Tiles
    // right of the picture all take the entry of the tile that holds column 256.
    const int tile = std::min(x + (hofs_ & 7), kPpuPictureWidth) >> 3;
    const int column = ((regs.hofs[kLayerBg3] & ~7) + 8 * (tile - 1)) >> shift;
    const auto offset_at = [&](int y) {
      return ppu_.memory.vram[MapIndex(regs, kLayerBg3, column, y >> shift)];
    };
    const uint16_t h = offset_at(regs.vofs[kLayerBg3]), v = offset_at(regs.vofs[kLayerBg3] + 8);
    if (OffsetApplies(h, layer_)) scroll.h = (h & ~7) + (hofs_ & 7);
    if (OffsetApplies(v, layer_)) scroll.v = v;
    return scroll;
  }

  // The shortest way round the map from the layer's own vertical scroll to `scroll`.
  int VerticalOffset(int scroll) const {
    const int screens = ppu_.regs.bgsc[layer_] & kBgScTall ? 2 : 1;
    const int height = screens * kMapScreenTiles * (big_ ? 16 : 8);
    return ((scroll - vofs_ + height / 2) & (height - 1)) - height / 2;
  }

  void DrawOffsetTiles(int x0, int x1) const {
    for (int x = CharacterStart(x0); x < x1; x += 8) {
      const Scroll scroll = ScrollOfColumn(x);
      const int layer_x = x + scroll.h, layer_y = line_ + scroll.v;
      const unsigned index = EntryIndex(layer_x, layer_y);
      uint16_t entry = ppu_.memory.vram[index];
      const int first = std::max(x, x0), end = std::min(x + 8, x1);
      if (shadowed_ && (first < 0 || end > kPpuPictureWidth)) {
        entry = ShadowEntry(first < 0 ? first : std::max(first, kPpuPictureWidth),
                            line_ + vofs_ + VerticalOffset(scroll.v), index);
      }
      DrawCharacter(x, entry, layer_x, layer_y);
    }
  }

  const Ppu& ppu_;
  const LayerStyle<kBpp>& style_;
  PpuLine& target_;
  int layer_, line_, screen_;
  int hofs_, vofs_;
  unsigned character_base_;
  bool big_;
  bool shadowed_;  // Margin tiles come from the widescreen shadow.
};

}  // namespace

void PpuDrawBackgrounds(Ppu* ppu, int line, int screen) {
  const int mode = ppu->regs.mode();
  if (mode > 3) {
    PpuDrawMode7Plane(ppu, line, screen);
    if (ppu->line_has_objects) PpuDrawSprites(ppu, line, screen, false);
    return;
  }

  if (ppu->line_has_objects) PpuDrawSprites(ppu, line, screen, true);
  const unsigned enabled = PpuEnabledLayers(*ppu, screen);
  const auto draw = [&]<int kBpp>(const LayerStyle<kBpp>& style) {
    if (!(enabled >> style.layer & 1)) return;
    const LayerDrawer<kBpp> drawer(*ppu, style, line, screen);
    switch (mode) {
      case 2: return drawer.DrawWithOffsets();
      default: return drawer.DrawWithMosaic();
    }
  };
  switch (mode) {
    case 0:
      for (const auto& style : kMode0) draw(style);
      break;
    case 1:
      for (const auto& style : kMode1) draw(style);
      draw(ppu->regs.bgmode & kBgModeBg3InFront ? kMode1Bg3InFront : kMode1Bg3);
      break;
    case 2:
      for (const auto& style : kMode2) draw(style);
      break;
    default:
      draw(kMode3Bg1);
      draw(kMode3Bg2);
      break;
  }
}
