// The widescreen tilemap shadow: the tiles of BG1 (layer 0) and BG2 (layer 1) beside the picture.
//
// VRAM's tilemap only holds what is around the console's screen. For a margin tile the shadow asks,
// in this order:
//
//   exact    the game layer's provider, which works the tile out from the game's own map data
//   history  a map of the world, filled from the visible tilemap and from tilemap writes
//   fold     the visible row, continued when it repeats every 4, 8 or 16 tiles
//   blank    a chosen tile
//   raw      what VRAM holds there
//
// For every frame with margins the game layer calls WsShadowReset(), then for each layer
// WsShadowSetWorld() and the other setters, then WsShadowFrame(). A layer that it did not set up
// shows VRAM. Other layer numbers are ignored. KORVANE_WS_AUDIT checks the answers (ws_audit.h).
#pragma once

#include <cstdint>
#include <span>

#include "ppu/ppu.h"

// What a provider returns after storing `entry` for a world tile.
enum WsAnswer : int {
  kWsNoAnswer,
  kWsExact,     // For the margins, and worth keeping in the world map.
  kWsAnywhere,  // For the picture too, when the provider is active.
  kWsFiller,    // For the margins only.
};
// Its answers must hold until the next WsShadowFrame() or WsShadowSetWorldProvider(): the shadow
// remembers them rather than ask again for every line of a tile.
using WsWorldProvider = int (*)(uint64_t context, int tile_x, int tile_y, uint16_t* entry);

// --- Setting up a frame

void WsShadowReset();
// The world position, in pixels and not negative, of the picture's top left corner. It also
// becomes the scroll, and the provider is forgotten, so call the other setters afterwards.
void WsShadowSetWorld(uint32_t layer, int32_t world_x, int32_t world_y);
// The scroll register values that belong to that position.
void WsShadowSetScroll(uint32_t layer, int32_t x, int32_t y);
// An active provider is asked for the tiles inside the picture too.
void WsShadowSetWorldProvider(uint32_t layer, WsWorldProvider provider, uint64_t context,
                              bool active);
inline constexpr uint32_t kWsNoBlankTile = 0x10000;
void WsShadowSetBlankTile(uint32_t layer, uint32_t entry);
void WsShadowSetPeriodicFold(uint32_t layer);
void WsShadowForceTile(uint32_t layer, uint32_t tile_x, uint32_t tile_y, uint16_t entry);
void WsShadowFrame(const Ppu* ppu);
// The world has changed under the audit: it starts afresh with the next frame.
void WsShadowAuditBreak();

// --- For the PPU

void WsShadowOnVramWrite(uint16_t word_address, uint16_t value);
// Whether WsShadowOnVramWrite() does anything: some layer is live this frame.
bool WsShadowWatchesVram();
bool WsShadowLayerActive(uint32_t layer);
// The entry to draw from picture column `x` on, on layer row `y` (line + vertical scroll), where
// VRAM word `map_index` holds `entry`.
uint16_t WsShadowTile(uint32_t layer, int x, int y, uint16_t hofs, uint16_t map_index,
                      uint16_t entry);
// Whether WsShadowTile() has any use for the tiles that lie wholly inside the picture.
bool WsShadowWantsPicture(uint32_t layer);
// A short cut for neighbouring 8x8 margin tiles from column `x` on. False when the provider does
// not answer for them all, or the audit must see each; WsShadowTile() is then the way.
[[nodiscard]] bool WsShadowProvideRow(uint32_t layer, int x, int y, uint16_t hofs,
                                      std::span<uint16_t> entries);
int32_t WsShadowWorldX(uint32_t layer);
int32_t WsShadowPresentWorldY(uint32_t layer);
int32_t WsShadowScrollY(uint32_t layer);
