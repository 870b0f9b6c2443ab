/*
 * Checks the tiles shown in the margins against those the game later puts in the same places.
 * WsAuditFrame() counts frames and decides which layers take part. WsAuditMarginTile() records a
 * tile under its world position in a hash table for each layer, and WsAuditPictureTile() looks the
 * position up once it is in the picture, judges it once the entry has settled, and counts the
 * result by source.
 */
#include "ppu/ws_audit.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "machine/console/snes.h"
#include "util/switches.h"

namespace {

constexpr const char* kAuditSourceNames[kWsSourceCount] = {"exact", "history", "fold", "blank",
                                                           "raw"};
constexpr int kTableBits = 14;
constexpr uint32_t kTableSize = 1 << kTableBits;
constexpr uint32_t kProbes = 16;
constexpr int64_t kDefaultWindow = 120, kDefaultLogBudget = 200;

struct Record {
  uint32_t key;  // 0: empty.
  uint32_t frame_logged, frame_seen;
  uint16_t margin_entry, entry_seen;
  WsSource source;
  bool judged;
};

struct LayerAudit {
  uint32_t start_frame = 0;  // 0: not being audited.
  std::unique_ptr<Record[]> records;
  WsAuditTotals totals{};
};

struct Audit {
  bool initialised = false, active = false;
  int64_t window = kDefaultWindow, log_budget = 0;
  uint32_t frame = 0;
  std::array<LayerAudit, 2> layers;
} s_audit;

// A source prints as mismatched/judged: "fold 3/40" means that 3 of 40 judged tiles differed.
void AuditSummary() {
  for (int layer = 0; layer < 2; ++layer) {
    const WsAuditTotals& totals = s_audit.layers[layer].totals;
    if (totals.logged == 0) continue;
    std::fprintf(stderr,
                 "[ws_audit] layer %d: %" PRIu64 " margin tiles logged, %" PRIu64
                 " judged, %" PRIu64 " mismatched",
                 layer, totals.logged, totals.judged, totals.mismatched);
    for (int source = 0; source < kWsSourceCount; ++source) {
      if (totals.judged_by_source[source] == 0) continue;
      std::fprintf(stderr, "; %s %" PRIu64 "/%" PRIu64, kAuditSourceNames[source],
                   totals.mismatched_by_source[source], totals.judged_by_source[source]);
    }
    std::fputc('\n', stderr);
  }
}

// Runs on the first frame only. If the switch is off or a table cannot be allocated, `active`
// stays false and no layer is ever watched.
void Initialise() {
  s_audit.initialised = true;
  const char* setting = SwitchText("KORVANE_WS_AUDIT");
  if (!setting || std::strcmp(setting, "0") == 0) return;
  if (const int64_t window = SwitchNumber("KORVANE_WS_AUDIT_WINDOW", 0); window >= 1)
    s_audit.window = window;
  s_audit.log_budget = SwitchNumber("KORVANE_WS_AUDIT_LOG", kDefaultLogBudget);
  for (LayerAudit& layer : s_audit.layers) {
    // The parentheses zero the records, which makes every slot empty.
    layer.records.reset(new (std::nothrow) Record[kTableSize]());
    if (!layer.records) return;
  }
  s_audit.active = true;
  std::atexit(AuditSummary);
  std::fprintf(stderr, "[ws_audit] on: window %" PRId64 " frames\n", s_audit.window);
}

// 0 for a tile too far out to have one.
uint32_t KeyOf(WsWorldTile tile) {
  if (tile.x < 0 || tile.y < 0 || tile.x >= 0xFFFF || tile.y >= 0xFFFF) return 0;
  // Adding 1 keeps tile (0, 0) apart from an empty slot: x 2, y 3 gives 0x00020004.
  return static_cast<uint32_t>(tile.x << 16 | tile.y) + 1;
}

uint32_t Age(const Record& record) { return s_audit.frame - record.frame_logged; }

// A crowded table loses records rather than grow.
Record* AuditFind(LayerAudit& layer, uint32_t key, bool insert) {
  if (key == 0) return nullptr;
  const uint32_t home = key * 0x9E3779B1 >> (32 - kTableBits);
  for (uint32_t probe = 0; probe < kProbes; ++probe) {
    Record& record = layer.records[(home + probe) % kTableSize];
    if (record.key == key) return &record;
    // Slots are overwritten but never emptied, so an empty one proves that the key lies no further
    // along.
    if (record.key == 0) return insert ? &record : nullptr;
    if (insert && Age(record) > s_audit.window) return &record;
  }
  // All the probed slots hold other tiles still within the window, so the one in the home slot is
  // given up.
  return insert ? &layer.records[home] : nullptr;
}

}  // namespace

void WsAuditFrame(std::array<bool, 2> auditable, bool restart) {
  if (!s_audit.initialised) Initialise();
  // Counted before the loop, so that the first frame is 1 and a start frame of 0 can mean that the
  // layer is not audited.
  ++s_audit.frame;
  for (size_t layer = 0; layer < auditable.size(); ++layer) {
    // Moving the start frame on is what forgets: older records stay in the table, but
    // WsAuditPictureTile() passes over them.
    uint32_t& start_frame = s_audit.layers[layer].start_frame;
    if (!s_audit.active || !auditable[layer])
      start_frame = 0;
    else if (restart || start_frame == 0)
      start_frame = s_audit.frame;
  }
}

// The tables exist once this has been true, so ask it before the two calls below.
bool WsAuditWatches(uint32_t layer) { return s_audit.layers[layer].start_frame != 0; }

void WsAuditMarginTile(uint32_t layer, WsWorldTile tile, uint16_t entry, WsSource source) {
  LayerAudit& audit = s_audit.layers[layer];
  const uint32_t key = KeyOf(tile);
  Record* record = source == WsSource::kNone ? nullptr : AuditFind(audit, key, true);
  // The first answer in a frame stands. An answer in a later frame replaces the record, and the
  // tile can be judged anew.
  if (!record || (record->key == key && Age(*record) == 0)) return;
  *record = {key, s_audit.frame, 0, entry, 0, source, false};
  ++audit.totals.logged;
}

void WsAuditPictureTile(uint32_t layer, WsWorldTile tile, uint16_t entry, int x, int line) {
  LayerAudit& audit = s_audit.layers[layer];
  Record* record = AuditFind(audit, KeyOf(tile), false);
  if (!record || record->judged || Age(*record) == 0 || Age(*record) > s_audit.window ||
      record->frame_logged < audit.start_frame || record->frame_seen == s_audit.frame)
    return;

  // The game may still be writing the tile, so it has to stand for two frames running.
  const bool settled = record->frame_seen + 1 == s_audit.frame && record->entry_seen == entry;
  // Logged in frame 10 and seen alike in frames 14 and 15, a tile is judged in 15; a different
  // entry in 15 starts the wait again.
  record->frame_seen = s_audit.frame;
  record->entry_seen = entry;
  if (!settled) return;

  const int source = static_cast<int>(record->source);
  record->judged = true;
  ++audit.totals.judged;
  ++audit.totals.judged_by_source[source];
  if (entry == record->margin_entry) return;
  ++audit.totals.mismatched;
  ++audit.totals.mismatched_by_source[source];
  // The totals above go on counting when the budget is spent; only the messages stop.
  if (s_audit.log_budget < 1) return;
  --s_audit.log_budget;
  std::fprintf(stderr,
               "[ws_audit] mismatch frame %u snes_frame %d layer %u world tile (%" PRId64
               ",%" PRId64
               "): margin %04x (%s, %u frames earlier), game %04x at screen x %d line %d\n",
               s_audit.frame, snes_frame_counter, layer, tile.x, tile.y, record->margin_entry,
               kAuditSourceNames[source], Age(*record), entry, x, line);
}

WsAuditTotals WsAuditLayerTotals(uint32_t layer) { return s_audit.layers[layer].totals; }
