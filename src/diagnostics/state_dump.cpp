/*
 * Writes the machine's state as a set of sibling files that share one stem. The entry point checks
 * the base name, builds the stem, and passes one record of the dump to the writers of the picture
 * and the memories; registers and logs are first built as text and then go through the same blob
 * writer. A file that fails only clears a flag in that record, so the later files are still tried,
 * and the flag decides the result at the end. The picture, PPU, SRAM and GSU files are left out
 * when the machine has no such part.
 */
#include "diagnostics/state_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "coprocessors/superfx/superfx.h"
#include "diagnostics/audio_trace.h"
#include "machine/console/runtime.h"
#include "machine/dma/dma.h"
#include "platform/files.h"
#include "ppu/ppu.h"
#include "ppu/write_log.h"
#include "util/media_files.h"
#include "util/text.h"

namespace {

// Counts the suffix too, so one stem can fit for ".fb.bmp" and be too long for ".info.json".
constexpr size_t kMaxPathLength = 1023;
// The room PpuWritesTable sets aside before it shrinks the list to the number of entries
// collected.
constexpr int kMaxPpuWrites = 65536;

// The stem is folder and base name without a suffix. Once `complete` is false nothing sets it
// back, so one failure marks the whole dump.
struct Dump {
  std::string stem;
  bool complete = true;
};

void write_blob(Dump& dump, const char* suffix, ByteSpan bytes) {
  const std::string path = dump.stem + suffix;
  // The length test comes first: a path that is too long is never opened, and is reported like a
  // failed write.
  if (path.size() <= kMaxPathLength && platform::WriteWholeFile(path, bytes)) return;
  fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
  dump.complete = false;
}

// Packs the chosen columns of each row without gaps, since a row of the view can be wider than the
// part wanted. `x_offset` must leave a full picture width to its right; the caller clamps it for
// that.
void WritePicture(Dump& dump, const PictureView& picture, int x_offset) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* row = picture.row(y) + x_offset;
    pixels.insert(pixels.end(), row, row + kPpuPictureWidth);
  }
  write_blob(dump, ".fb.bgrx", AsBytes(pixels.data(), pixels.size() * sizeof(uint32_t)));
  write_blob(dump, ".fb.bmp",
             EncodeBmp({pixels.data(), kPpuPictureWidth, picture.height, kPpuPictureWidth},
                       BmpLayout::kBottomUp24));
}

void WritePpuMemory(Dump& dump, const PpuMemory& memory) {
  write_blob(dump, ".vram.bin", AsBytes(&memory.vram, sizeof memory.vram));
  write_blob(dump, ".cgram.bin", AsBytes(&memory.cgram, sizeof memory.cgram));
  // The high table follows the low one directly, so that a single file holds all of the sprite
  // memory.
  ByteArray oam(memory.oam.begin(), memory.oam.end());
  Append(oam, memory.high_oam);
  write_blob(dump, ".oam.bin", oam);
}

// Gives only the elements of the array; RegistersJson supplies the brackets. The last channel gets
// no comma, because JSON allows none before the closing bracket.
std::string DmaChannelsJson(const Dma& dma) {
  std::string text;
  for (int i = 0; i < kDmaChannels; ++i) {
    const DmaChannel& c = dma.channel[i];
    text += Format(
        "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, "
        "\"aBank\": %u, \"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
        i, c.mode, c.indirect, c.from_b, c.b_addr, c.a_bank, c.a_addr, c.ind_bank, c.size,
        c.hdma_active, i + 1 < kDmaChannels ? "," : "");
  }
  return text;
}

// Registers that belong together are packed into one decimal number, the first in the lowest byte.
// With bg12nba $21 and bg34nba $43, bg_tile_adr is $4321, printed as 17185. The shifts need no
// parentheses, as they bind tighter than the |.
std::string RegistersJson(uint32_t frame, const PpuRegisters& r, const Dma& dma) {
  // The string it returns lives to the end of the full expression, long enough for the Format call
  // that takes its c_str().
  const auto four = [](const auto& v) {
    return Format("[%u, %u, %u, %u]", v[0], v[1], v[2], v[3]);
  };
  return Format("{\n  \"frame\": %u,\n", frame) +
         Format("  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp,
                r.obsel, r.bgmode, r.mosaic) +
         Format("  \"bgsc\": %s, \"bg_tile_adr\": %u,\n", four(r.bgsc).c_str(),
                r.bg12nba | r.bg34nba << 8) +
         Format("  \"hscroll\": %s, \"vscroll\": %s,\n", four(r.hofs).c_str(),
                four(r.vofs).c_str()) +
         Format(
             "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n",
             r.m7sel, r.setini, r.m7a, r.m7b, r.m7c, r.m7d, r.m7x, r.m7y, r.m7hofs, r.m7vofs) +
         Format("  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_colour,
                r.w12sel | r.w34sel << 8 | r.wobjsel << 16, r.wbglog | r.wobjlog << 8) +
         Format("  \"window\": %s,\n", four(r.wh).c_str()) +
         Format("  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw) +
         Format("  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub) +
         Format("  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_korvane_last_hdmaen) +
         DmaChannelsJson(dma) + "  ]\n}\n";
}

// An index outside the table, negative ones included, gives "?", so an unknown kind still gets its
// row.
const char* NameIn(std::span<const char* const> names, int index) {
  return index >= 0 && index < std::ssize(names) ? names[index] : "?";
}

// A dump is taken between frames, when the counter has already moved on: the log holds the writes
// that made the dumped picture under the number before.
std::string PpuWritesTable(uint32_t frame) {
  // Indexed by the numeric value of an entry's source, so the order must follow that enum.
  constexpr const char* kSources[] = {"cpu", "dma", "hdma", "replay"};
  // A dump of frame 120 collects the entries logged as 119, but its rows print 120, to agree with
  // the frame number in the JSON files.
  const int logged_as = static_cast<int>(frame) - 1;
  std::vector<PpuWriteLogEntry> writes(kMaxPpuWrites);
  bool evicted = false;
  writes.resize(ppu_wlog_collect(logged_as, writes.data(), kMaxPpuWrites, &evicted));
  std::string text = Format("# frame\tline\taddr\tvalue\tsource%s\n",
                            evicted ? "\t(ring evicted part of this frame)" : "");
  for (const PpuWriteLogEntry& write : writes) {
    text += Format("%u\t%d\t%04X\t%02X\t%s\n", frame, write.line, write.address, write.value,
                   NameIn(kSources, static_cast<int>(write.source)));
  }
  return text;
}

// A stop of 0 gives -1 clocks instead of a wrapped difference: start 1000 and stop 1400 give 400,
// start 1000 and stop 0 give -1.
std::string GsuJobsTable() {
  std::string table = "# start_master\tstop_master\tclocks\tpc24\n";
  for (const auto& [start, stop, pc24] : superfx_job_log())
    table += Format("%" PRIu64 "\t%" PRIu64 "\t%" PRId64 "\t%06X\n", start, stop,
                    stop ? static_cast<int64_t>(stop - start) : -1, pc24);
  return table;
}

std::string ApuPortsTable() {
  constexpr const char* kEvents[] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
  // The kinds are numbered from kCpuWrite on. Subtracting it makes that kind index 0, so the names
  // above must keep the order of the enum.
  constexpr int kFirstKind = static_cast<int>(AudioPortEventKind::kCpuWrite);
  std::vector<AudioPortEvent> events(kAudioPortEventsKept);
  events.resize(audio_trace_copy_port_events(0, events, nullptr, nullptr));
  std::string text = "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n";
  // Each row carries the event's own frame number, not that of the dump.
  for (const AudioPortEvent& event : events) {
    text += Format("%u\t%u\t%u\t%s\t%u\t%02X\t%" PRIu64 "\n", event.frame, event.scanline,
                   event.hclock, NameIn(kEvents, static_cast<int>(event.kind) - kFirstKind),
                   event.port, event.value, event.sample_index);
  }
  return text;
}

std::string InfoJson(uint32_t frame, int picture_height) {
  // Without a machine the beam fields come from this default one, so the file is written all the
  // same.
  const Snes idle = {};
  const Snes& snes = g_snes ? *g_snes : idle;
  return Format(
      "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
      "\"source\": \"korvane\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %" PRIu64
      ", \"beam_master_clock\": %" PRIu64 ", \"vpos\": %u, \"hpos\": %u}\n",
      frame, picture_height, g_snes_ppu_dbg_layer_mask, g_sram_size, rtl_cpu_master_now(),
      snes.beam_clock, snes.vpos, snes.hpos);
}

}  // namespace

int snes_state_dump(const std::string& folder, const std::string& base, const PictureView& picture,
                    int x_offset, uint32_t frame) {
  // Checked before a path is formed, so a refused name leaves no file behind.
  if (!IsPlainFileName(base)) {
    std::fprintf(stderr, "state_dump: '%s' is no file name in the dump folder\n", base.c_str());
    return -1;
  }
  // With an empty folder the slash must go too, or the files would land in the root directory.
  Dump dump{folder.empty() ? base : folder + "/" + base};
  // A picture narrower than 256 columns counts as none. This also keeps the upper bound of the
  // clamp below from going negative: a width of 400 allows offsets 0 to 144, a width of 256 only
  // 0.
  const bool has_picture =
      picture.pixels && picture.height > 0 && picture.width >= kPpuPictureWidth;
  if (has_picture)
    WritePicture(dump, picture, std::clamp(x_offset, 0, picture.width - kPpuPictureWidth));

  write_blob(dump, ".wram.bin", g_ram);
  if (g_ppu) WritePpuMemory(dump, g_ppu->memory);
  if (g_sram && g_sram_size > 0) write_blob(dump, ".sram.bin", AsBytes(g_sram, g_sram_size));
  if (g_ppu) write_blob(dump, ".regs.json", AsBytes(RegistersJson(frame, g_ppu->regs, *g_dma)));

  write_blob(dump, ".ppuw.tsv", AsBytes(PpuWritesTable(frame)));
  write_blob(dump, ".dma.tsv", AsBytes("# frame\tline\tchannel\tsource\ttarget\tsize\n"));
  if (g_snes && g_snes->cart->superfx) write_blob(dump, ".gsu.tsv", AsBytes(GsuJobsTable()));
  write_blob(dump, ".apu.tsv", AsBytes(ApuPortsTable()));
  // A height of 0 tells the reader that this dump has no picture files.
  write_blob(dump, ".info.json", AsBytes(InfoJson(frame, has_picture ? picture.height : 0)));
  return dump.complete ? 0 : -1;
}
