/*
 * Collects what a capture sees in plain global tables and writes them out as the manifest. A
 * transfer goes through tier2_discover() before it runs and tier2_record() afterwards; both find
 * its row with RowOf() and send it to the journal with JournalOnce(). The journal therefore learns
 * early that a row exists, while the running counts appear only when a manifest is written.
 * Tier2CoverageTick() paces those checkpoints, and Tier2CoverageReset() writes a last one before
 * it empties the tables. No lock guards the tables.
 */
#include "execution/coverage/coverage.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "execution/compiled/tier_dispatch.h"
#include "execution/coverage/coverage_files.h"
#include "execution/program/program_tables.h"
#include "machine/bus/bus.h"
#include "machine/console/game_info.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/switches.h"

namespace {

constexpr size_t kMostDiscoveries = 65'536;
constexpr size_t kMostRamRoutines = 64;
constexpr size_t kCostSlots = 131'072, kCostProbes = 32;
constexpr std::time_t kCheckpointSeconds = 5;

constexpr std::array kSiteKindNames = {"indirect_dispatch", "indirect_goto", "bank_miss",
                                       "call_gap",          "goto_gap",      "return_gap",
                                       "interrupt_gap"};

struct Tier2Discovery {
  Transfer transfer;
  const char* reason;
  int first_frame, last_frame;
  std::array<uint64_t, 4> hits{};  // By TransferOutcome.
  // Discovered but not yet settled by an outcome other than kObserved.
  uint64_t pending_hits = 0;
  uint64_t sequence = 0;
  uint32_t journalled = 0;  // Bit 0: that it exists; then one for each outcome.

  uint64_t Hits(TransferOutcome outcome) const { return hits[static_cast<size_t>(outcome)]; }
};

using RamSample = std::array<uint8_t, 512>;

struct Tier2RamRoutine {
  Transfer first;  // The transfer that first entered it.
  int first_frame;
  // Taken at the first entry and never replaced, so later looks compare with the first sample.
  RamSample bytes;
  bool nondeterministic = false;  // Its bytes have changed since.
  uint64_t hits = 0;
};

struct Tier2CostRow {
  uint32_t pc24;
  uint8_t widths, processor;
  bool emulation;
  uint64_t instructions;  // 0 in a free slot.
  uint64_t cycles;
};

struct Tables {
  std::vector<Tier2Discovery> discoveries;
  // Holds positions, not pointers, because the vector moves its rows as it grows.
  std::unordered_map<uint64_t, size_t> index;
  uint64_t refused_tuples = 0, journal_failures = 0;
  std::vector<Tier2RamRoutine> ram_routines;
  uint64_t refused_ram_hits = 0;
} g_tables;

struct Costs {
  // Empty until the first cost arrives, then kCostSlots long.
  std::vector<Tier2CostRow> slots;
  uint64_t dropped = 0;
} g_costs;

EntryProbe g_entry_probe;

void WriteRow(std::FILE* out, const Tier2Discovery& row) {
  const auto& [site, target, mode, kind] = row.transfer;
  std::fprintf(out,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\","
               "\"emulation\":%u,\"site_kind\":\"%s\",\"fallback_reason\":\"%s\","
               "\"observed_hits\":%" PRIu64 ",\"completed_hits\":%" PRIu64
               ",\"yielded_hits\":%" PRIu64 ",\"pending_hits\":%" PRIu64 ",\"bail_hits\":%" PRIu64
               ",\"sequence\":%" PRIu64 ",\"first_frame\":%d,\"last_frame\":%d}",
               site, target, kModeNames[mode & 3], mode >> 2 & 1,
               kSiteKindNames.at(static_cast<size_t>(kind)), row.reason,
               row.Hits(TransferOutcome::kObserved), row.Hits(TransferOutcome::kCompleted),
               row.Hits(TransferOutcome::kYielded), row.pending_hits,
               row.Hits(TransferOutcome::kBailed), row.sequence, row.first_frame, row.last_frame);
}

// Writes a line the first time that each bit is given for a row.
void JournalOnce(Tier2Discovery& row, uint32_t bit) {
  // The exchange sets the bit and yields the old ones. The bit is set before the file is tried, so
  // a line that fails is counted below but not tried again.
  if (std::exchange(row.journalled, row.journalled | bit) & bit) return;
  std::FILE* journal = tier2_capture_journal(rtl_game_title());
  if (journal) {
    tier2_capture_write_header(journal, rtl_game_title(), true);
    std::fputs("\"row\":", journal);
    WriteRow(journal, row);
    std::fputs("}\n", journal);
  }
  // A stream's error mark stays set, so after one failed write each later line counts as a failure
  // too.
  g_tables.journal_failures += !journal || std::ferror(journal);
}

// Null while capture is off, and for a new row when the table is full.
Tier2Discovery* RowOf(const Transfer& transfer) {
  if (!tier2_capture_enabled()) return nullptr;
  // With 24-bit addresses the fields do not overlap: site in bits 40 to 63, target in 16 to 39,
  // mode in 8 to 15, kind in 0 to 7. Site 0x008000, target 0x7E1234, mode 3 and kind 0 give
  // 0x0080007E12340300.
  const uint64_t key = uint64_t{transfer.site} << 40 | uint64_t{transfer.target} << 16 |
                       uint64_t{transfer.mode} << 8 | static_cast<uint8_t>(transfer.kind);
  auto& rows = g_tables.discoveries;
  if (const auto known = g_tables.index.find(key); known != g_tables.index.end())
    return &rows[known->second];
  if (rows.size() == kMostDiscoveries) {
    // Counts calls, not distinct transfers: one that is both discovered and recorded adds two.
    // Rows already in the table go on counting.
    ++g_tables.refused_tuples;
    return nullptr;
  }
  // The size before the push is the position that the new row will get.
  g_tables.index.emplace(key, rows.size());
  rows.push_back({transfer, tier2_capture_entry_reason(transfer.target, transfer.mode),
                  snes_frame_counter, snes_frame_counter});
  // Good only until another row is added, which may move them all.
  return &rows.back();
}

RamSample SampleRam(uint32_t entry) {
  RamSample bytes;
  for (uint32_t i = 0; i < bytes.size(); ++i)
    bytes[i] = cpu_peek8(bank_of(entry), offset_of(entry + i));
  return bytes;
}

void TrackRamRoutine(const Transfer& transfer) {
  auto& routines = g_tables.ram_routines;
  // The site is not compared: callers from several places share one routine, but other mode bits
  // make another.
  const auto known = std::ranges::find_if(routines, [&](const Tier2RamRoutine& routine) {
    return routine.first.target == transfer.target && routine.first.mode == transfer.mode;
  });
  if (known != routines.end()) {
    // Closely at first, and then now and again.
    const bool look = !known->nondeterministic && (known->hits < 64 || known->hits % 256 == 0);
    // Hits start at 1, so entries 2 to 64 are compared, then the 257th, the 513th and so on. After
    // one difference `look` stays false, so bytes that change back do not clear the flag.
    if (look) known->nondeterministic = SampleRam(transfer.target) != known->bytes;
    ++known->hits;
  } else if (routines.size() < kMostRamRoutines) {
    routines.push_back({transfer, snes_frame_counter, SampleRam(transfer.target), false, 1});
  } else {
    ++g_tables.refused_ram_hits;
  }
}

void WriteDiscoveries(std::FILE* out) {
  // "distinct_sites" is the number of rows, so one site with two targets counts as two. The
  // journal's own failed state adds 1 to the failures at most.
  std::fprintf(out,
               "\"total_tier_hits\":%u,\"distinct_sites\":%d,\"overflowed_tuples\":%" PRIu64
               ",\"journal_write_failures\":%" PRIu64 ",\"discoveries\":[",
               interp_tier_hit_count(), static_cast<int>(g_tables.discoveries.size()),
               g_tables.refused_tuples, g_tables.journal_failures + tier2_capture_journal_failed());
  const char* separator = "\n  ";
  for (const Tier2Discovery& row : g_tables.discoveries) {
    // The first row gets only the line break and later ones a comma before it, so an empty table
    // still gives a valid array.
    std::fputs(std::exchange(separator, ",\n  "), out);
    WriteRow(out, row);
  }
  std::fputs("],", out);
}

// Nothing looks for where a routine ends, so each is given whole and unterminated.
void WriteRamRoutines(std::FILE* out) {
  std::fprintf(out, "\"ram_routines_overflow\":%" PRIu64 ",\"ram_routines\":[",
               g_tables.refused_ram_hits);
  const char* separator = "\n  ";
  for (const Tier2RamRoutine& routine : g_tables.ram_routines) {
    std::fprintf(out,
                 "%s{\"entry_pc24\":\"0x%06X\",\"likely_len\":%d,\"terminated\":false,"
                 "\"hash\":\"0x%08X\",\"hits\":%" PRIu64
                 ",\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\","
                 "\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"",
                 std::exchange(separator, ",\n  "), routine.first.target,
                 static_cast<int>(routine.bytes.size()), Fnv1a32(routine.bytes), routine.hits,
                 routine.first_frame, routine.first.site, kModeNames[routine.first.mode & 3],
                 routine.first.mode >> 2 & 1, routine.nondeterministic ? "true" : "false");
    for (const uint8_t byte : routine.bytes) std::fprintf(out, "%02X", byte);
    std::fputs("\"}", out);
  }
  std::fputs("],", out);
}

void WriteCosts(std::FILE* out) {
  std::fprintf(out, "\"dropped_cost_samples\":%" PRIu64 ",\"costs\":[", g_costs.dropped);
  const char* separator = "";
  for (const Tier2CostRow& row : g_costs.slots) {
    // Rows come out in slot order, which is the order of the hash and not of the addresses.
    if (row.instructions == 0) continue;
    std::fprintf(out,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
                 "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"interpreted_instructions\":%" PRIu64 ",\"guest_cycles\":%" PRIu64 "}",
                 std::exchange(separator, ","), row.processor ? "sa1" : "snes_cpu", row.pc24,
                 kModeNames[row.widths & 3], row.emulation, row.instructions, row.cycles);
  }
  std::fputs("],", out);
}

}  // namespace

void tier2_capture_set_entry_probe(EntryProbe probe) { g_entry_probe = probe; }

const char* tier2_capture_entry_reason(uint32_t pc24, uint32_t mode) {
  return g_entry_probe ? g_entry_probe(pc24, mode) : "exact_entry_unavailable";
}

void tier2_discover(const Transfer& transfer) {
  Tier2Discovery* row = RowOf(transfer);
  if (!row) return;
  ++row->pending_hits;
  // Taken before the journal line is written, so that its header and its row carry the same
  // number.
  row->sequence = tier2_capture_next_sequence();
  JournalOnce(*row, 1);
}

void tier2_record(const Transfer& transfer, TransferOutcome outcome) {
  Tier2Discovery* row = RowOf(transfer);
  if (!row) return;
  // An observation settles nothing. The test for zero keeps the unsigned count from wrapping when
  // a transfer is recorded without having been discovered.
  if (outcome != TransferOutcome::kObserved && row->pending_hits > 0) --row->pending_hits;
  ++row->hits[static_cast<size_t>(outcome)];
  row->sequence = tier2_capture_next_sequence();
  row->last_frame = snes_frame_counter;
  // Clearing the lowest bit lets one comparison match both banks, 0x7E and 0x7F.
  if ((bank_of(transfer.target) & 0xFE) == 0x7E) TrackRamRoutine(transfer);
  // kBailed gives 2 and kYielded 16, which leaves bit 0 to tier2_discover(). A row thus gets at
  // most five journal lines.
  JournalOnce(*row, 2u << static_cast<uint32_t>(outcome));
}

void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t widths, bool emulation,
                                   uint32_t cycles) {
  if (!g_tier2_capture_active) return;
  // Allocates on the first cost after a clear; the new slots are zeroed and so count as free.
  // Later calls change nothing.
  g_costs.slots.resize(kCostSlots);
  // Address 0x008000 with widths 3 on processor 0 outside emulation gives 32768 * 96689 + 51,
  // which is slot 32819. A wrap at 32 bits does no harm, as the number of slots divides 2^32.
  const uint32_t home = pc24 * 96689 + widths * 17u + processor * 97u + emulation;
  for (uint32_t probe = 0; probe < kCostProbes; ++probe) {
    Tier2CostRow& row = g_costs.slots[(home + probe) % kCostSlots];
    // Single slots are never freed, so a key cannot lie beyond the first free one on its way, and
    // that slot can be claimed at once.
    if (row.instructions == 0) row = {pc24, widths, processor, emulation, 0, 0};
    if (row.pc24 != pc24 || row.widths != widths || row.processor != processor ||
        row.emulation != emulation)
      continue;
    ++row.instructions;
    row.cycles += cycles;
    return;
  }
  // All the probed slots belong to other keys. The sample's cycles are lost and only their number
  // is kept.
  ++g_costs.dropped;
}

void tier2_capture_clear_costs() { g_costs = {}; }

void Tier2CoverageWriteManifest(const std::string& path, const char* title) {
  if (!tier2_capture_enabled() || path.empty()) return;
  // Written beside the old manifest and renamed over it at the end, so a failure on the way leaves
  // the old one in place.
  const std::string temporary = path + ".tmp";
  platform::File file = platform::OpenFile(temporary, "w");
  if (!file) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", temporary.c_str());
    return;
  }
  // Gives the manifest a number above those of the rows in it.
  tier2_capture_next_sequence();
  tier2_capture_write_header(file.get(), title, false);
  WriteDiscoveries(file.get());
  WriteRamRoutines(file.get());
  WriteCosts(file.get());
  // Comes last and closes the object that the header opened, so a file that was cut short lacks
  // it.
  std::fputs("\"checkpoint_complete\":true}\n", file.get());
  // Buffered writes may fail only at the close, so that result is tested first and a failure skips
  // the rename.
  if (!platform::Close(std::move(file)) || !platform::RenameOver(temporary, path)) {
    std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n",
                 path.c_str());
    platform::RemoveFile(temporary);
  }
  tier2_capture_flush();
}

void Tier2CoverageWriteDefaultManifest(const char* title) {
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return;
  const std::string& path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  static const bool kVerbose = SwitchOn("KORVANE_TIER2_VERBOSE");
  if (kVerbose) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path.c_str());
}

void Tier2CoverageTick() {
  if (!tier2_capture_enabled()) return;
  const std::time_t now = std::time(nullptr);
  // `flushed` starts at 0, so the first tick flushes; `checkpointed` starts at that tick's time,
  // so if it is 100 the first checkpoint comes at 105 or later.
  static std::time_t flushed = 0, checkpointed = now;
  if (std::exchange(flushed, now) != now) tier2_capture_flush();
  if (now - checkpointed < kCheckpointSeconds) return;
  // Set before the attempt, so a failed checkpoint also waits its turn instead of being retried
  // every frame.
  checkpointed = now;
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
}

void Tier2CoverageReset() {
  // Must come before the tables are emptied, and before a new identity is set, or the old rows
  // would go out under the new one. Costs are not cleared here but by
  // tier2_capture_set_identity().
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
  g_tables = {};
  interp_tier_hit_count_reset();
}
