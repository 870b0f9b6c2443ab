// Transfers that were given up unresolved, kept for the post-mortem report.
#include <algorithm>
#include <cinttypes>
#include <span>
#include <utility>

#include "execution/compiled/call_stack.h"
#include "machine/console/snes.h"

namespace {

struct UnresolvedAbandonSite {
  uint32_t site;
  uint64_t hits;
  int first_frame, last_frame;
  uint8_t last_hrv;
};

struct Abandons {
  std::array<UnresolvedAbandonSite, 256> sites;
  size_t count;
  uint64_t overflow, total;

  std::span<UnresolvedAbandonSite> Used() { return {sites.data(), count}; }
} g_abandons;

// Null when the site is new and the table is full.
UnresolvedAbandonSite* RowOf(uint32_t site, uint16_t entry_s, uint8_t hrv) {
  const auto used = g_abandons.Used();
  const auto known = std::ranges::find(used, site, &UnresolvedAbandonSite::site);
  if (known != used.end()) return &*known;
  if (g_abandons.count == g_abandons.sites.size()) return nullptr;
  std::fprintf(stderr,
               "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler "
               "side effects SKIPPED — authorize this dispatch)\n",
               site, snes_frame_counter, entry_s, hrv);
  return &(g_abandons.sites[g_abandons.count++] = {site, 0, snes_frame_counter, 0, 0});
}

void ReportLegacyFrameSize(const CpuState* cpu, uint32_t site, uint16_t entry_s) {
  static bool reported = false;
  if (std::exchange(reported, true)) return;
  std::fprintf(stderr,
               "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) — a "
               "host_return_valid setter still writes boolean 1; frame size unknown, restoring "
               "entry baseline only\n",
               site, cpu->S, entry_s);
}

}  // namespace

RecompResult cpu_unresolved_abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s,
                                             uint8_t hrv) {
  if (hrv == 1) {
    ReportLegacyFrameSize(cpu, site, entry_s);
    hrv = 0;
  }
  ++g_abandons.total;
  if (UnresolvedAbandonSite* row = RowOf(site, entry_s, hrv)) {
    ++row->hits;
    row->last_frame = snes_frame_counter;
    row->last_hrv = hrv;
  } else {
    ++g_abandons.overflow;
  }
  cpu->S = static_cast<uint16_t>(entry_s + hrv);
  return 0;
}

void CpuUnresolvedAbandonDumpJson(std::FILE* out) {
  std::fprintf(out,
               "  \"unresolved_abandons\": {\n    \"total_hits\": %" PRIu64
               ",\n    \"distinct_sites\": %d,\n    \"overflowed_hits\": %" PRIu64
               ",\n    \"sites\": [",
               g_abandons.total, static_cast<int>(g_abandons.count), g_abandons.overflow);
  const char* separator = "";
  for (const UnresolvedAbandonSite& row : g_abandons.Used()) {
    std::fprintf(out,
                 "%s\n      {\"site\": \"0x%06X\", \"hits\": %" PRIu64
                 ", \"first_frame\": %d, \"last_frame\": %d, \"last_hrv\": %u}",
                 std::exchange(separator, ","), row.site, row.hits, row.first_frame, row.last_frame,
                 row.last_hrv);
  }
  std::fputs("\n    ]\n  },\n", out);
}
