// The raster recorder's state, shared by the recorder (raster.cpp) and its snapshot block
// (raster_state.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ppu/raster.h"

inline constexpr int kRasterLines = 262;
inline constexpr int kRasterMaxEvents = 65536;

struct RasterEvent {
  int16_t line;  // Counted from the start of vertical blank.
  uint16_t address;
  uint8_t value;
  uint8_t reserved;
};

struct RasterField {
  RasterPicture picture;  // The PPU as the field began,
  uint8_t hdmaen;         // and HDMAEN.
  uint8_t reserved[3];
  int32_t count;
  int32_t overflow;  // Events refused because the field was full.
  std::array<RasterEvent, kRasterMaxEvents> events;

  std::span<const RasterEvent> recorded() const { return std::span(events).first(count); }
};
static_assert(sizeof(RasterField) == 460848 && offsetof(RasterField, events) == 67632);

struct RasterRecorder {
  bool armed;
  // Pictures hold the memories, and the memory ports are recorded. Arming always chooses this; only
  // a loaded snapshot can be without.
  bool memory_mode;
  bool have_completed;  // A field boundary has passed since arming.
  // The current field's picture is yet to be taken, as the field's first visible line begins.
  bool picture_deferred;
  int current;  // The field being recorded.
  std::array<RasterField, 2> fields;

  const RasterField* rendering;  // The field being replayed, or null.
  int next_event;
  bool replay_vram_busy;
  RasterPicture guest;  // The live PPU, set aside during the replay.

  const RasterField& replay_field() const { return fields[current ^ have_completed]; }
};
extern RasterRecorder g_raster;

// Whether a replay needs accesses to this address.
inline bool RasterKeeps(uint16_t address, bool memory_mode) {
  using namespace PpuReg;
  const int plain = address & ~kRasterVramBusy;
  if (const unsigned reg = plain - kBase; reg <= kSetIni) {
    // Without memories in the pictures, the live ones already show what these did.
    return memory_mode || !(reg == kOamData || (reg >= kVMain && reg <= kVmDataH) ||
                            reg == kCgAdd || reg == kCgData);
  }
  const int read_reg = plain - (kRasterRead | kBase);
  const bool memory_read = read_reg >= kRdOam && read_reg <= kRdCgram;
  return plain == kRasterHdmaEnable || (memory_mode && (memory_read || plain == kRasterFieldStart));
}
