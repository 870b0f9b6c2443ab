// The interface of the PPU and DMA event recorder. This build records nothing, and its part of a
// report says so.
#pragma once

#include <cstdint>
#include <cstdio>

inline void ppudma_record_dma() {}
inline void ppudma_frame_snapshot() {}
inline void ppudma_note_interrupt() {}

inline int ppudma_dma_collect(uint32_t* count) {
  if (count) *count = 0;
  return 0;
}

// Three members for the middle of a JSON object that the caller has opened.
inline void ppudma_dump_json(std::FILE* out) {
  std::fputs(
      "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n"
      "  \"wram_probes\": {\"disabled\":true},\n"
      "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n",
      out);
}
