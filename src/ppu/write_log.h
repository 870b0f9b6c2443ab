// The register write log: a ring of the latest writes to the picture unit's registers (the data
// ports excepted) and to HDMAEN, each stamped with its frame and line, for state dumps.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

struct PpuWriteLogEntry {
  int32_t frame;
  int16_t line;  // The first line that shows the write.
  uint16_t address;
  uint8_t value;
  PpuAccessSource source;
  uint16_t zero;
};
static_assert(sizeof(PpuWriteLogEntry) == 12);

inline constexpr int kPpuWriteLogCapacity = 131072;

// Logs a write, unless it is being replayed or guest scope is on.
void ppu_wlog_note_reg(uint16_t address, uint8_t value);

// Stamps the writes that follow in this frame with `line`.
void ppu_wlog_set_line(int line);

// Copies up to `max` writes of one field and returns their number. Those made in the vertical blank
// before it come first, with line -1. `truncated` (may be null) tells whether the ring has lost
// some.
int ppu_wlog_collect(int frame, PpuWriteLogEntry* out, int max, bool* truncated);
