// The margin audit (KORVANE_WS_AUDIT): remembers which tile a margin showed at each place in the
// world, and compares it with the game's own once that place has scrolled into the picture.
//
// Mismatches are printed as they are found, up to KORVANE_WS_AUDIT_LOG of them, and totals at exit.
// A margin tile is judged only within KORVANE_WS_AUDIT_WINDOW frames. The shadow drives all this.
#pragma once

#include <array>
#include <cstdint>

// Where the shadow's answer came from, see ws_shadow.h.
enum class WsSource : uint8_t { kExact, kHistory, kFold, kBlank, kRaw, kNone };
inline constexpr int kWsSourceCount = static_cast<int>(WsSource::kNone);

struct WsWorldTile {
  int64_t x, y;
};

// Begins a frame. A layer that sits a frame out forgets what came before, as both do on `restart`.
void WsAuditFrame(std::array<bool, 2> auditable, bool restart);
// Whether this frame's tiles of layer 0 or 1 are wanted.
bool WsAuditWatches(uint32_t layer);

void WsAuditMarginTile(uint32_t layer, WsWorldTile tile, uint16_t entry, WsSource source);
// `x` and `line` only go into the message.
void WsAuditPictureTile(uint32_t layer, WsWorldTile tile, uint16_t entry, int x, int line);

struct WsAuditTotals {
  uint64_t logged, judged, mismatched;
  std::array<uint64_t, kWsSourceCount> judged_by_source, mismatched_by_source;
};
WsAuditTotals WsAuditLayerTotals(uint32_t layer);
