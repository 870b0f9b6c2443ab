// The picture unit (S-PPU): its record, its ports on the B bus, and its snapshot blocks.
//
// The guest runs a whole field first and the picture is drawn afterwards:
//
//   while the guest runs   ppu_write(), ppu_read()     keep the record, and are recorded (raster.h)
//                          PpuRunLineJob()             keeps the per-line state (line_job.h)
//   after the field        ppu_rasterApplyLine()       replays the recording line by line
//                          PpuDrawVisibleLine()        draws each line into the host's surface
//
// The record is plain data and may be copied whole. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "ppu/registers.h"

struct SaveLoadStream;
struct SnesHdCapture;

inline constexpr int kPpuPictureWidth = 256;
inline constexpr int kPpuPictureLines = 224;
inline constexpr int kPpuMaxLine = 240;
inline constexpr int kPpuMaxExtraSpace = 272;
inline constexpr int kPpuMaxMargin = 2 * kPpuMaxExtraSpace;  // All the extra space on one side.
inline constexpr int kPpuSpriteCount = 128;
inline constexpr unsigned kVramMask = 0x7FFF;

// Render flags, see PpuBeginDrawing().
inline constexpr uint32_t kPpuRenderSpans = 1 << 0;
inline constexpr uint32_t kPpuRenderNoSpriteLimits = 1 << 3;

// What the ports remember besides the registers. The first 42 bytes are a stored format.
struct PpuLatches {
  uint16_t vram_address;
  uint16_t vram_prefetch;
  bool vram_step_on_high;
  uint8_t vram_remap;
  uint8_t vram_step;
  uint8_t cgram_address;
  bool cgram_second_byte;
  uint8_t cgram_latch;
  uint8_t scroll_latch;
  uint8_t hscroll_latch;
  uint8_t mode7_latch;
  uint8_t mosaic_start_line;
  uint16_t zero;
  int32_t mode7_row_x, mode7_row_y;  // Start of the reference renderer's row, in 1/256 texels.
  uint16_t h_counter, v_counter;
  bool h_second_read, v_second_read;
  bool counters_latched;
  bool time_over, range_over;
  bool interlace_field;
  bool overscan, interlace;  // SETINI as of the last vertical blank.
  uint8_t oam_address;
  bool oam_high_table;
  bool oam_second_byte;
  uint8_t oam_latch;
  uint8_t ppu1_open_bus, ppu2_open_bus;
};
using PpuLatchBytes = std::array<uint8_t, 42>;

struct PpuMemory {
  std::array<uint16_t, 256> cgram;  // BGR555.
  std::array<uint8_t, 512> oam;     // Per sprite: X low, Y, tile, attributes.
  std::array<uint8_t, 32> high_oam;
  std::array<uint16_t, 0x8000> vram;

  bool operator==(const PpuMemory&) const = default;
};
static_assert(sizeof(PpuMemory) == 66592);

// One bit per sprite.
using SpriteBits = std::array<uint8_t, kPpuSpriteCount / 8>;

// Which sprites the game vouches for in one margin.
struct OamHints {
  bool on;
  SpriteBits bits;

  bool has(int sprite) const { return bits[sprite / 8] >> sprite % 8 & 1; }
  bool operator==(const OamHints&) const = default;
};

// Where each sprite was in the last field, to tell one that slides in from one that is parked.
struct OamHistory {
  std::array<int16_t, kPpuSpriteCount> x;
  std::array<int32_t, kPpuSpriteCount> attributes;
  SpriteBits valid;
  std::array<uint8_t, kPpuSpriteCount> stability;  // Fields for which it still counts as moving.
};

// The state that the "PPU0" block leaves out.
struct PpuResidue {
  PpuLatchBytes latches;
  int16_t last_history_line;
  OamHistory history;
};
static_assert(sizeof(PpuResidue) == 956);

// A line of z-entries (z_entry.h), indexed by picture column. The drawers move eight columns at a
// time, so there is slack beyond the widest margins.
struct PpuLine {
  static constexpr int kOrigin = kPpuMaxMargin + 16;
  alignas(16) std::array<uint16_t, kPpuPictureWidth + 2 * kOrigin> entries;

  uint16_t& operator[](int x) { return entries[kOrigin + x]; }
  const uint16_t& operator[](int x) const { return entries[kOrigin + x]; }
};

struct Ppu {
  PpuRegisters regs;
  PpuLatches latch;

  // Widescreen layout, set through line_job.h. An output row is 256 + 2 * extra_space wide.
  uint16_t left_margin, right_margin;    // Columns drawn beside the picture.
  uint16_t extra_space;                  // Columns available on each side.
  uint8_t sprite_margin_slack;           // Drawing does not depend on it.
  bool asymmetric;                       // The picture may sit off centre in the row.
  uint16_t picture_left, picture_right;  // Columns of the row before and after the picture.
  uint8_t layer_clamp_mask;              // Bit n keeps BG n + 1 out of the margins.

  // Sprites in the margins. The game layer clears history_invalid when it supplies hints itself.
  bool history_invalid;
  OamHints left_hints, right_hints;
  int16_t last_history_line;  // -1: none.
  OamHistory history;
  // What the history's last update read, when it left every sprite settled: as long as these stay
  // as they are, another field's update changes nothing. The sprite table is compared by its
  // bytes, since a game sends the same one by DMA every field.
  struct HistoryInputs {
    std::array<uint8_t, 512> oam;
    std::array<uint8_t, 32> high_oam;
    uint16_t right_margin;
    OamHints right_hints;
    bool operator==(const HistoryInputs&) const = default;
  };
  bool history_settled;
  HistoryInputs history_inputs;

  // The line being drawn.
  bool line_has_objects;
  PpuLine main_line, sub_line, object_line;

  // Output, bound through line_job.h and hd_capture.h. Pixels are XRGB8888, pitches in bytes.
  uint32_t render_flags;
  uint32_t pitch;
  uint32_t* pixels;
  SnesHdCapture* hd_capture;
  uint32_t* hires_pixels;  // The even half-pixels of hires lines, or null.
  uint32_t hires_pitch;
  std::array<uint8_t, kPpuMaxLine> hires_lines;  // Entry line % 240: that line was hires.
  bool hires_frame;

  uint32_t vram_generation, oam_generation;  // Move on whenever that memory changes.
  PpuMemory memory;

  int row_width() const { return kPpuPictureWidth + 2 * extra_space; }
};
static_assert(std::is_trivially_copyable_v<Ppu>);

// Who is making the current register access. DMA sets it around each transfer.
enum class PpuAccessSource : uint8_t { kCpu, kDma, kHdma, kReplay };
extern PpuAccessSource g_ppu_wlog_src;

// Where the beam is for the access being made to `reg` ($21xx); false when that is not known.
extern bool (*g_ppu_beam_hook)(uint16_t reg, uint16_t* hclock, uint16_t* line, bool exact);
// The dot and line that a counter latch captures now.
extern void (*g_ppu_latch_position_hook)(uint16_t* h, uint16_t* v);

// Bit n clear hides layer n (KORVANE_LAYER_MASK).
extern uint32_t g_snes_ppu_dbg_layer_mask;

// --- Lifecycle

// Null when memory runs out.
[[nodiscard]] Ppu* ppu_init();
void ppu_free(Ppu* ppu);
// Keeps the bound surfaces, the render flags and the HD capture.
void ppu_reset(Ppu* ppu);

// While a sandboxed guest experiment runs, nothing is logged, recorded or captured.
void ppu_setGuestScope(bool on);
bool ppu_inGuestScope();

// --- The B bus. `reg` is the offset from $2100.

void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
constexpr bool ppu_is_data_port(uint8_t reg) {
  using namespace PpuReg;
  return reg == kOamData || reg == kVmDataL || reg == kVmDataH || reg == kCgData;
}
// Writes the bytes to four data ports in turn, all on the line that the beam is on.
using PpuPorts = std::array<uint8_t, 4>;
void ppu_writeBlock(Ppu* ppu, PpuPorts ports, std::span<const uint8_t> bytes);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
// False when a read of `reg` leaves the CPU's own open-bus byte on the bus.
bool ppu_reg_drives_bus(uint8_t reg);
// Whether the beam is using VRAM, so that an access through `reg` is lost.
bool ppu_vramBusy(const Ppu* ppu, uint8_t reg);
uint16_t ppu_getVramRemap(const Ppu* ppu);
bool ppu_cgram15On();
// Points the OAM port at OAMADD again.
void ppu_reloadOamAddress(Ppu* ppu);

// The beam calls both as it enters vertical blank.
bool ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);

// --- Snapshots

// The block opens with "PPU0" and this size. A load also empties the OAM history.
inline constexpr uint32_t kPpuBlockSize = sizeof(PpuRegisters) + sizeof(PpuMemory);
void ppu_saveload(Ppu* ppu, SaveLoadStream* stream);

// Null arguments do nothing. Any residue is safe to set; a valid one is one that the PPU could
// have produced.
void ppu_rb_residue_get(const Ppu* ppu, PpuResidue* residue);
void ppu_rb_residue_set(Ppu* ppu, const PpuResidue* residue);
[[nodiscard]] bool ppu_rb_residue_valid(const PpuResidue* residue);
PpuLatchBytes ppu_getLatches(const Ppu* ppu);
void ppu_setLatches(Ppu* ppu, PpuLatchBytes bytes);

void PpuResetWidescreenOamHistory(Ppu* ppu);
