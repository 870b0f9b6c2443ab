/*
 * Stamps register writes into a ring and picks one field's writes out of it, oldest first. A count
 * that only grows gives both the next slot and the oldest entry left.
 */
#include "ppu/write_log.h"

#include "machine/console/snes.h"

namespace {

PpuWriteLogEntry s_wlog[kPpuWriteLogCapacity];
uint64_t s_wlog_head = 0;  // Entries ever written.
int s_wlog_line = kPpuPictureLines + 1;
int s_wlog_line_frame = -1;

bool InVblankBefore(const PpuWriteLogEntry& entry, int frame) {
  return entry.frame == int64_t{frame} - 1 && entry.line > kPpuPictureLines;
}

}  // namespace

void ppu_wlog_note_reg(uint16_t address, uint8_t value) {
  if (g_ppu_wlog_src == PpuAccessSource::kReplay || ppu_inGuestScope()) return;
  // A line set in an earlier frame does not count: until ppu_wlog_set_line() is called in this
  // one, the stamp is 0.
  const auto line = static_cast<int16_t>(snes_frame_counter == s_wlog_line_frame ? s_wlog_line : 0);
  s_wlog[s_wlog_head++ % kPpuWriteLogCapacity] = {snes_frame_counter, line, address, value,
                                                  g_ppu_wlog_src,     0};
}

void ppu_wlog_set_line(int line) {
  s_wlog_line = line;
  s_wlog_line_frame = snes_frame_counter;
}

int ppu_wlog_collect(int frame, PpuWriteLogEntry* out, int max, bool* truncated) {
  const bool wrapped = s_wlog_head > kPpuWriteLogCapacity;
  const uint64_t first = wrapped ? s_wlog_head - kPpuWriteLogCapacity : 0;
  if (truncated) {
    // If even the oldest entry left belongs to this field or a later one, earlier writes of the
    // field may have been overwritten.
    const PpuWriteLogEntry& oldest = s_wlog[first % kPpuWriteLogCapacity];
    *truncated = wrapped && (oldest.frame >= frame || InVblankBefore(oldest, frame));
  }

  int count = 0;
  for (uint64_t i = first; i < s_wlog_head && count < max; ++i) {
    // A copy is restamped, so the ring can be collected again.
    PpuWriteLogEntry entry = s_wlog[i % kPpuWriteLogCapacity];
    if (InVblankBefore(entry, frame)) {
      entry.frame = frame;
      entry.line = -1;
    }
    if (entry.frame == frame && entry.line <= kPpuPictureLines) out[count++] = entry;
  }
  return count;
}
