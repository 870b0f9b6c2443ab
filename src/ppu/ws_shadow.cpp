/*
 * Decides which tilemap entry a background shows beyond the game's own picture, and can replace
 * entries inside it too. Setters describe the coming frame; WsShadowFrame() then makes the
 * requested layers live, notes where their maps lie and copies the visible part into a map kept by
 * world tile, to which later VRAM writes are added. WsShadowTile() turns a fetched tile into a
 * world tile and tries the provider, the stored entries, the repeating row and the blank tile in
 * turn, with the fetched entry last. The state of both layers is global.
 */
#include "ppu/ws_shadow.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "ppu/tiles.h"
#include "ppu/ws_audit.h"

namespace {

// Tilemap entries by world tile.
class WorldMap {
 public:
  static constexpr int kWidth = 4096, kHeight = 1024;

  // From calloc, so that the pages that are never written cost nothing.
  bool Allocate() {
    if (!cells_) cells_.reset(static_cast<Cells*>(std::calloc(1, sizeof(Cells))));
    return allocated();
  }
  bool allocated() const { return cells_ != nullptr; }

  void Store(WsWorldTile tile, uint16_t entry) {
    if (!Holds(tile)) return;
    cells_->entries[tile.y][tile.x] = entry;
    // Any 16-bit value can be a real entry, so whether a tile is known needs a bit of its own:
    // column 10 is bit 2 of byte 1.
    cells_->known[tile.y][tile.x / 8] |= 1 << tile.x % 8;
    first_row_ = std::min(first_row_, tile.y);
    last_row_ = std::max(last_row_, tile.y);
  }

  std::optional<uint16_t> Find(WsWorldTile tile) const {
    if (!Holds(tile) || !(cells_->known[tile.y][tile.x / 8] >> tile.x % 8 & 1)) return {};
    return cells_->entries[tile.y][tile.x];
  }

  // Clears only the span of rows that were stored to, which leaves untouched pages untouched.
  // Entries may stay, since Find() reads none without its bit. Before Allocate() the span is
  // empty, so the loop does not run.
  void Forget() {
    for (int64_t row = first_row_; row <= last_row_; ++row)
      std::ranges::fill(cells_->known[row], 0);
    first_row_ = kHeight;
    last_row_ = -1;
  }

 private:
  struct Cells {
    uint16_t entries[kHeight][kWidth];
    uint8_t known[kHeight][kWidth / 8];
  };
  struct Free {
    void operator()(Cells* cells) const { std::free(cells); }
  };

  bool Holds(WsWorldTile tile) const {
    return cells_ && tile.x >= 0 && tile.x < kWidth && tile.y >= 0 && tile.y < kHeight;
  }

  std::unique_ptr<Cells, Free> cells_;
  int64_t first_row_ = kHeight, last_row_ = -1;  // Those with a known tile.
};

// The provider's reply for one tile. A layer keeps a row's worth, so that it asks once for the
// eight lines that cross a tile.
struct Reply {
  // Row plus 1 keeps the key from being 0, the mark of an unused reply: column 5, row 2 gives
  // 0x300000005.
  static constexpr uint64_t KeyOf(WsWorldTile tile) { return (tile.y + 1) << 32 | tile.x; }
  bool usable_in_margin() const { return answer >= kWsExact && answer <= kWsFiller; }

  uint64_t key;  // 0: none.
  int answer;
  uint16_t entry;
};

struct FoldPeriod {
  bool valid;
  uint8_t column, period;  // Period 0: the row does not repeat.
};

struct WsLayer {
  // The setters raise `requested` for the coming frame; the frame in progress goes by `live`.
  bool requested, live;
  bool periodic_fold;
  std::optional<uint16_t> blank;

  bool origin_known;
  int direction;  // Of the last horizontal movement.
  // The camera's place in the world, and the scroll that goes with it. The two are equal unless
  // WsShadowSetScroll() sets them apart.
  int64_t world_x, world_y, scroll_x, scroll_y;
  WorldMap world;

  WsWorldProvider provider;
  uint64_t provider_context;
  // When false, the provider is asked about margin tiles only; when true, it may replace tiles in
  // the picture as well.
  bool provider_active;
  std::array<Reply, 256> replies;  // By tile column.

  // The layer in VRAM, as of the last WsShadowFrame().
  const uint16_t* vram;
  unsigned map_base;
  bool wide_map;
  int tile_shift;
  std::array<FoldPeriod, kMapScreenTiles> fold_periods;  // By map row.

  int tile_size() const { return 1 << tile_shift; }
  int map_columns() const { return wide_map ? 2 * kMapScreenTiles : kMapScreenTiles; }

  // Rows wrap at 32 on a tall map too, so only the upper screens are read here.
  uint16_t MapEntry(int64_t column, int64_t row) const {
    const unsigned screen = wide_map && (column & kMapScreenTiles) ? kMapScreenWords : 0;
    return vram[(map_base + screen + (row & 31) * kMapScreenTiles + (column & 31)) & kVramMask];
  }

  // How far into the map a VRAM word lies.
  unsigned MapOffset(uint16_t word_address) const { return (word_address - map_base) & kVramMask; }
};

std::array<WsLayer, 2> s_layers;
int s_resets_since_frame = 0;
bool s_audit_break = false;

WsLayer* LayerAt(uint32_t index) { return index < s_layers.size() ? &s_layers[index] : nullptr; }

void SetProvider(WsLayer& layer, WsWorldProvider provider, uint64_t context, bool active) {
  // Replies belong to the provider that gave them. Without one the table is empty already, and
  // clearing it can be skipped.
  if (layer.provider) layer.replies = {};
  layer.provider = provider;
  layer.provider_context = context;
  layer.provider_active = provider && active;
}

void CopyVisibleMap(WsLayer& layer) {
  const int shift = layer.tile_shift;
  // A camera between two tiles shows a part of one more column: tiles of 16 pixels with world_x 8
  // need 17. The limit is one screen's width, so tiles of 8 pixels stay at 32.
  const bool straddles = layer.world_x & (layer.tile_size() - 1);
  const int columns = std::min((kPpuPictureWidth >> shift) + straddles, kMapScreenTiles);
  const int rows = shift == 3 ? 29 : 16;
  const WsWorldTile corner{layer.world_x >> shift, layer.world_y >> shift};
  if (corner.x >= WorldMap::kWidth || corner.y >= WorldMap::kHeight) return;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // The camera gives the place in the world and the scroll the place in the map. With tiles of
      // 8 pixels, world_x 1000 and scroll_x 232 copy map column 29 to world column 125.
      layer.world.Store(
          {corner.x + column, corner.y + row},
          layer.MapEntry((layer.scroll_x >> shift) + column, (layer.scroll_y >> shift) + row));
    }
  }
}

void BeginFrame(WsLayer& layer, int index, const Ppu& ppu) {
  // A request holds for one frame and has to be made again before the next.
  layer.live = std::exchange(layer.requested, false);
  if (!layer.live) return;
  layer.vram = ppu.memory.vram.data();
  // The map's place and shape are read once here, so register changes later in the frame do not
  // move it. The entries themselves are read from VRAM when needed.
  layer.map_base = ppu.regs.map_base(index);
  layer.wide_map = ppu.regs.bgsc[index] & kBgScWide;
  layer.tile_shift = TileShift(ppu.regs, index);
  layer.fold_periods = {};
  // Drops last frame's replies, so that the provider can change its answers from frame to frame.
  if (layer.provider) layer.replies = {};
  if (layer.world.allocated()) CopyVisibleMap(layer);
}

// A game writes the part of its map that the camera is about to reach.
void StoreMapWrite(WsLayer& layer, uint16_t word_address, uint16_t entry) {
  const unsigned offset = layer.MapOffset(word_address);
  const unsigned screen = offset / kMapScreenWords;
  if (screen > (layer.wide_map ? 1 : 0)) return;
  int64_t world_screen = (layer.world_x >> layer.tile_shift) / kMapScreenTiles;
  // The write falls on the map screen that the camera's left edge is not in. That stands for the
  // world screen to the left if the camera last moved left, else for the one to the right.
  if (layer.wide_map && (world_screen & 1) != screen) world_screen += layer.direction < 0 ? -1 : 1;
  // The row is the first from the camera's top row downwards that falls on the written map row:
  // with top row 100, map row 2 becomes world row 130.
  const int64_t top_row = layer.world_y >> layer.tile_shift;
  layer.world.Store({world_screen * kMapScreenTiles + offset % kMapScreenTiles,
                     top_row + ((offset / kMapScreenTiles - top_row) & 31)},
                    entry);
}

// --- Answering

// A tile that a drawer has fetched: the arguments of WsShadowTile().
struct Question {
  int x, y;
  uint16_t hofs, map_index, entry;
};

struct Answer {
  uint16_t entry;
  WsSource source = WsSource::kNone;
};

// Brings a difference into -range / 2 to range / 2 - 1; `range` must be a power of two. With 512,
// 500 becomes -12.
int64_t WrapSigned(int64_t value, int range) {
  return ((value + range / 2) & (range - 1)) - range / 2;
}

// A tile that crosses the border belongs to the picture: at 8 pixels wide, x -7 is not in the
// margin and x -8 is.
bool InMargin(const WsLayer& layer, int x) {
  return x >= kPpuPictureWidth || x + layer.tile_size() <= 0;
}

// With a provider, a line that is scrolled apart from the camera takes its part of the world along.
WsWorldTile TileInWorld(const WsLayer& layer, int x, int y, uint16_t hofs) {
  int64_t right = x, down = (y - layer.scroll_y) & 1023;
  if (layer.provider) {
    // The difference wraps with the map. On one 512 pixels wide, hofs 5 against scroll_x 1020 is 9
    // pixels to the right, not 1015 to the left.
    right += WrapSigned(hofs - layer.scroll_x, layer.map_columns() * layer.tile_size());
    down = WrapSigned(down, 1024);
  }
  return {(layer.world_x + right) >> layer.tile_shift, (layer.world_y + down) >> layer.tile_shift};
}

[[gnu::noinline]] void CallProvider(WsLayer& layer, WsWorldTile tile, bool margin, Reply& reply) {
  reply.key = Reply::KeyOf(tile);
  reply.answer = layer.provider(layer.provider_context, static_cast<int>(tile.x),
                                static_cast<int>(tile.y), &reply.entry);
  // Only exact margin replies are stored. Anything looser would come back from Find() later as if
  // it had been seen there.
  if (margin && reply.answer == kWsExact) layer.world.Store(tile, reply.entry);
}

// The tile's coordinates must not be negative.
inline const Reply& AskProvider(WsLayer& layer, WsWorldTile tile, bool margin) {
  // Columns 256 apart, such as 3 and 259, share a slot. The key tells them apart, and a clash only
  // costs another call.
  Reply& reply = layer.replies[static_cast<uint8_t>(tile.x)];
  if (reply.key != Reply::KeyOf(tile)) [[unlikely]]
    CallProvider(layer, tile, margin, reply);
  return reply;
}

// Finds the shortest of the periods 4, 8 and 16 with which the 32 entries from `first_column`
// repeat, or 0. The result is kept per map row for the frame, and worked out again when a line
// begins at another column.
int FoldRowPeriod(WsLayer& layer, int row, int first_column) {
  constexpr uint8_t kPeriods[] = {4, 8, 16};
  FoldPeriod& known = layer.fold_periods[row];
  if (known.valid && known.column == first_column) return known.period;

  const auto repeats = [&](int period) {
    // Both entries of a pair must lie within the 32, so period 8 takes 24 comparisons.
    for (int column = first_column; column + period < first_column + kMapScreenTiles; ++column)
      if (layer.MapEntry(column, row) != layer.MapEntry(column + period, row)) return false;
    return true;
  };
  const auto found = std::ranges::find_if(kPeriods, repeats);
  known = {true, static_cast<uint8_t>(first_column),
           found == std::end(kPeriods) ? uint8_t{0} : *found};
  return known.period;
}

std::optional<Answer> Fold(WsLayer& layer, const Question& question) {
  const unsigned offset = layer.MapOffset(question.map_index);
  // Only the first two screens are folded; an index further on lies in the lower half of a tall
  // map.
  if (offset >= 2 * kMapScreenWords) return {};
  const int row = offset / kMapScreenTiles % kMapScreenTiles;
  const int first_column = question.hofs >> layer.tile_shift & 63;
  const int period = FoldRowPeriod(layer, row, first_column);
  if (period == 0) return {};

  const int column = offset / kMapScreenWords * kMapScreenTiles + offset % kMapScreenTiles;
  const int distance = (column - first_column) & (layer.map_columns() - 1);
  // The entry lies within the 32 columns from the left edge, so it is kept. A map 32 columns wide
  // always ends here. The source stays kNone, which the audit does not record.
  if (distance < kMapScreenTiles) return Answer{question.entry};
  // The periods divide 64, so this works leftwards too. With first column 10, map column 8 is at
  // distance 62; period 4 leaves 2, so column 12 answers.
  return Answer{layer.MapEntry(first_column + distance % period, row), WsSource::kFold};
}

Answer WsShadowTileImpl(WsLayer& layer, const Question& question) {
  const bool margin = InMargin(layer, question.x);
  // A tile across the border is neither inside nor in the margin. Without a provider it goes
  // through the fallbacks below; with one it counts as picture.
  const bool inside = question.x >= 0 && question.x + layer.tile_size() <= kPpuPictureWidth;
  if (!layer.provider_active && (layer.provider ? !margin : inside)) return {question.entry};

  const WsWorldTile tile = TileInWorld(layer, question.x, question.y, question.hofs);
  if (layer.provider && tile.x >= 0 && tile.y >= 0) {
    const Reply& reply = AskProvider(layer, tile, margin);
    if (margin && reply.answer == kWsExact) return {reply.entry, WsSource::kExact};
    // In the picture, only a reply of kWsAnywhere may replace the game's entry. No source is
    // given, so margin replies that are not exact are left out of the audit.
    if (margin ? reply.usable_in_margin() : reply.answer == kWsAnywhere) return {reply.entry};
  }
  if (layer.provider && !margin) return {question.entry};

  if (const auto entry = layer.world.Find(tile)) return {*entry, WsSource::kHistory};
  // An empty result means that the row does not repeat or cannot be folded, and the blank tile
  // gets its turn.
  if (const auto folded = layer.periodic_fold ? Fold(layer, question) : std::nullopt)
    return *folded;
  if (layer.blank) return {*layer.blank, WsSource::kBlank};
  return {question.entry, WsSource::kRaw};
}

void Audit(uint32_t index, const Question& question, const Answer& answer) {
  constexpr int kEdge = 8;  // The game may not have written the tiles this near the border yet.
  const WsLayer& layer = s_layers[index];
  const WsWorldTile tile = TileInWorld(layer, question.x, question.y, question.hofs);
  if (InMargin(layer, question.x)) {
    WsAuditMarginTile(index, tile, answer.entry, answer.source);
  } else if (question.x >= kEdge && question.x + layer.tile_size() <= kPpuPictureWidth - kEdge) {
    // Takes the entry that the game has in its map, not the answer, which a provider may have
    // replaced.
    WsAuditPictureTile(index, tile, question.entry, question.x,
                       static_cast<int>((question.y - layer.scroll_y) & 1023));
  }
}

}  // namespace

void WsShadowReset() {
  for (WsLayer& layer : s_layers) {
    layer.world.Forget();
    layer.requested = layer.live = layer.periodic_fold = layer.origin_known = false;
    layer.direction = 0;
    SetProvider(layer, nullptr, 0, false);
  }
  // Two is as much as WsShadowFrame() needs to know, so the count stops there.
  s_resets_since_frame = std::min(s_resets_since_frame + 1, 2);
}

void WsShadowSetWorld(uint32_t index, int32_t world_x, int32_t world_y) {
  WsLayer* layer = LayerAt(index);
  if (!layer) return;
  // Without memory for the map the whole layer is cleared, request included, so it does not go
  // live by this call.
  if (!layer->world.Allocate()) {
    *layer = {};
    return;
  }
  layer->requested = true;
  // This drops the provider, and the lines below set the scroll back to the camera.
  // WsShadowSetWorldProvider() and WsShadowSetScroll() therefore have to come after this call.
  SetProvider(*layer, nullptr, 0, false);
  if (layer->origin_known && world_x != layer->world_x)
    layer->direction = world_x < layer->world_x ? -1 : 1;
  layer->origin_known = true;
  layer->world_x = layer->scroll_x = world_x;
  layer->world_y = layer->scroll_y = world_y;
}

void WsShadowSetScroll(uint32_t index, int32_t x, int32_t y) {
  if (WsLayer* layer = LayerAt(index)) {
    layer->scroll_x = x;
    layer->scroll_y = y;
  }
}

void WsShadowSetWorldProvider(uint32_t index, WsWorldProvider provider, uint64_t context,
                              bool active) {
  if (WsLayer* layer = LayerAt(index)) SetProvider(*layer, provider, context, active);
}

// Values from kWsNoBlankTile up mean that there is no blank tile. The setting outlasts
// WsShadowReset().
void WsShadowSetBlankTile(uint32_t index, uint32_t entry) {
  if (WsLayer* layer = LayerAt(index))
    layer->blank = entry < kWsNoBlankTile ? std::optional<uint16_t>(entry) : std::nullopt;
}

// Folding reads the layer's own map in VRAM, so it can make a layer live without
// WsShadowSetWorld().
void WsShadowSetPeriodicFold(uint32_t index) {
  if (WsLayer* layer = LayerAt(index)) layer->requested = layer->periodic_fold = true;
}

void WsShadowForceTile(uint32_t index, uint32_t tile_x, uint32_t tile_y, uint16_t entry) {
  WsLayer* layer = LayerAt(index);
  // A layer that is only requested is accepted too, so tiles can be placed before WsShadowFrame().
  // The copy made there overwrites those that are in the picture.
  if (layer && (layer->live || layer->requested)) layer->world.Store({tile_x, tile_y}, entry);
}

void WsShadowFrame(const Ppu* ppu) {
  std::array<bool, 2> auditable;
  for (const int index : {kLayerBg1, kLayerBg2}) {
    BeginFrame(s_layers[index], index, *ppu);
    // A layer that is not live or has mosaic on sits the audit out, which also discards what was
    // recorded for it.
    auditable[index] = s_layers[index].live && !ppu->regs.mosaic_on(index);
  }
  // One reset comes with every frame; a second means that a frame went by without margins.
  WsAuditFrame(auditable, s_resets_since_frame >= 2 || s_audit_break);
  s_resets_since_frame = 0;
  s_audit_break = false;
}

void WsShadowAuditBreak() { s_audit_break = true; }

void WsShadowOnVramWrite(uint16_t word_address, uint16_t value) {
  for (WsLayer& layer : s_layers)
    if (layer.live) StoreMapWrite(layer, word_address, value);
}

bool WsShadowWatchesVram() { return std::ranges::any_of(s_layers, &WsLayer::live); }

bool WsShadowLayerActive(uint32_t index) {
  const WsLayer* layer = LayerAt(index);
  return layer && layer->live && (layer->periodic_fold || layer->world.allocated());
}

uint16_t WsShadowTile(uint32_t index, int x, int y, uint16_t hofs, uint16_t map_index,
                      uint16_t entry) {
  WsLayer* layer = LayerAt(index);
  if (!layer || !layer->live) return entry;
  const Question question{x, y, hofs, map_index, entry};
  const Answer answer = WsShadowTileImpl(*layer, question);
  // A break stops the recording at once for the rest of the frame; the next WsShadowFrame() then
  // restarts the audit of both layers.
  if (WsAuditWatches(index) && !s_audit_break) Audit(index, question, answer);
  return answer.entry;
}

// Tiles in the picture need WsShadowTile() only if a provider may replace them or the audit has to
// see them.
bool WsShadowWantsPicture(uint32_t index) {
  const WsLayer* layer = LayerAt(index);
  return layer && (layer->provider_active || WsAuditWatches(index));
}

bool WsShadowProvideRow(uint32_t index, int x, int y, uint16_t hofs, std::span<uint16_t> entries) {
  WsLayer* layer = LayerAt(index);
  // Replies are kept by tile column and asked for here as margin tiles of 8 pixels. An audited
  // layer is refused, because its tiles must go through WsShadowTile() to be recorded.
  if (!layer || !layer->live || !layer->provider || layer->tile_shift != 3 || WsAuditWatches(index))
    return false;
  WsWorldTile tile = TileInWorld(*layer, x, y, hofs);
  if (tile.x < 0 || tile.y < 0) return false;
  for (uint16_t& entry : entries) {
    const Reply& reply = AskProvider(*layer, tile, true);
    // The entries before this one are already overwritten, so after false the contents of the span
    // do not count.
    if (!reply.usable_in_margin()) return false;
    entry = reply.entry;
    ++tile.x;
  }
  return true;
}

int32_t WsShadowWorldX(uint32_t index) {
  return index < s_layers.size() ? static_cast<int32_t>(s_layers[index].world_x) : 0;
}

int32_t WsShadowPresentWorldY(uint32_t index) {
  return index < s_layers.size() ? static_cast<int32_t>(s_layers[index].world_y) : 0;
}

int32_t WsShadowScrollY(uint32_t index) {
  return index < s_layers.size() ? static_cast<int32_t>(s_layers[index].scroll_y) : 0;
}
