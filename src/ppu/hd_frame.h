// The HD frame: all that the PPU knew while it drew a field with mode 7 in it, line by line, so
// that a GPU can draw the plane again at a higher resolution.
//
// A frame is filled (usually by a capture, see hd_capture.h) and then sealed. Sealing fits
// perspective curves to the matrix values of neighbouring lines, after which the frame is read-only
// and SnesHdFrameTransform() gives the texture mapping at any height within a line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ppu/ppu.h"

inline constexpr uint32_t kHdMaxWidth = 1024;
inline constexpr uint32_t kHdMaxLines = 512;
inline constexpr uint32_t kHdMaxPictures = 512;
inline constexpr uint32_t kHdMaxObjects = 16;
inline constexpr uint32_t kHdMaxSampling = 4;

enum class SnesHdLineKind : uint8_t {
  kUnset,
  kNative,  // Only `pixels` count.
  kFixed,   // Mapped by `fixed_transform`.
  kAffine,  // Mapped by `affine`.
  kMode7,   // Mapped by `mode7` and `fit`.
};

// SnesHdLine::window_bits. A layer's bit means that it is enabled and not windowed out there.
inline constexpr uint8_t kHdBg1Main = 0x01;
inline constexpr uint8_t kHdBg1Sub = 0x02;
inline constexpr uint8_t kHdObjMain = 0x04;
inline constexpr uint8_t kHdObjSub = 0x08;
inline constexpr uint8_t kHdInColourWindow = 0x10;
inline constexpr uint8_t kHdBg2Main = 0x20;
inline constexpr uint8_t kHdBg2Sub = 0x40;

// SnesHdLine::mode7_options.
inline constexpr uint8_t kHdDirectColour = 0x01;
inline constexpr uint8_t kHdExtBg = 0x02;

// The order of SnesHdLine::mode7.
enum SnesHdRegister { kHdM7A, kHdM7B, kHdM7C, kHdM7D, kHdM7X, kHdM7Y, kHdM7HOfs, kHdM7VOfs };

struct SnesHdLine {
  // Per output column.
  std::array<uint32_t, kHdMaxWidth> pixels;          // The native row, XRGB8888.
  std::array<uint32_t, kHdMaxWidth> overlay;         // Premultiplied ARGB; a capture leaves it 0.
  std::array<uint16_t, kHdMaxWidth> tags;            // The object line's z-entry (z_entry.h).
  std::array<uint16_t, kHdMaxWidth> object_colours;  // That entry's colour, BGR555.
  std::array<uint8_t, kHdMaxWidth> window_bits;
  std::array<uint8_t, kHdMaxWidth> native_only;  // Show the native pixel; a capture leaves it 0.

  std::array<uint16_t, 256> cgram;
  // In 1/256 texels: x and y of the origin, of the step per column, and of the step per line.
  std::array<int32_t, 6> fixed_transform;
  // Picture columns: that of output column 0, the first drawn, and one past the last drawn.
  int16_t picture_left, left_margin;
  uint16_t right_end;
  uint16_t picture_index;
  uint16_t fixed_colour;
  SnesHdLineKind kind;
  uint8_t transform_flags;  // M7SEL.
  uint8_t brightness;
  uint8_t cgwsel, cgadsub;
  // At height y within the line, origin and step per column are affine[i] + y * affine[4 + i].
  std::array<double, 8> affine;
  std::array<double, 8> mode7;
  // Matrix register i follows 1 / (fit[i] + fit[4 + i] * line) when bit i of fit_flags is set.
  std::array<double, 8> fit;
  uint16_t line_number;
  uint16_t run_key;  // Lines with different keys are never fitted together.
  uint8_t fit_flags;
  uint8_t mode7_options;
  // An extended tilemap to use in place of VRAM's: 0 none, else 1 + its index in the frame.
  uint32_t object_index;
  int32_t object_x, object_y;
};

// One state of VRAM.
struct SnesHdPicture {
  uint64_t hash;
  std::array<uint16_t, 0x8000> vram;
};

// An extended tilemap: width x height tile numbers, both powers of two. Captures add none.
struct SnesHdObject {
  uint64_t hash;
  uint32_t width, height;
  std::vector<uint8_t> cells;
};

struct SnesHdFrame {
  uint32_t width = 0;
  uint32_t lines = 0;
  uint32_t picture_count = 0;
  uint32_t sampling = 1;  // Samples per axis that the renderer should take.
  bool sealed = false;
  bool failed = false;      // A picture was refused; the frame can no longer be sealed.
  bool one_to_one = false;  // Found by sealing: no mode-7 line turns or scales the plane.
  std::unique_ptr<SnesHdLine[]> line_records;
  // Those from picture_count on are storage kept for reuse.
  std::array<std::unique_ptr<SnesHdPicture>, kHdMaxPictures> pictures;
  uint32_t object_count = 0;
  std::array<std::unique_ptr<SnesHdObject>, kHdMaxObjects> objects;

  // Spares hashing VRAM again while its generation stands still.
  const uint16_t* last_picture_source = nullptr;
  uint32_t last_picture_generation = 0;
  uint32_t last_picture_index = 0;
};

struct SnesHdView {
  uint32_t width, lines, picture_count;
  const SnesHdLine* line_records;
  const std::unique_ptr<SnesHdPicture>* pictures;
  uint64_t total_bytes;
  uint32_t object_count;
  const std::unique_ptr<SnesHdObject>* objects;
  uint32_t sampling;
};

// The mapping of a mode-7 line in texels, without the console's truncation.
struct SnesMode7HdTransform {
  double origin_x, origin_y;
  double column_step_x, column_step_y;
  double line_step_x, line_step_y;
  uint8_t flags;  // M7SEL.
};
void SnesMode7HdMakeTransform(SnesMode7HdTransform* out, const std::array<double, 8>& mode7,
                              uint8_t m7sel, double line);

// Null for a size out of range, or when memory runs out.
[[nodiscard]] SnesHdFrame* SnesHdFrameCreate(uint32_t width, uint32_t lines);
void SnesHdFrameDestroy(SnesHdFrame* frame);
// Empties a frame, sealed or not, to be filled again; its memory is kept.
void SnesHdFrameClear(SnesHdFrame* frame);
[[nodiscard]] bool SnesHdFrameSetSampling(SnesHdFrame* frame, uint32_t sampling);

// The index of a stored copy of these 32,768 words, or -1.
[[nodiscard]] int SnesHdFrameAddPicture(SnesHdFrame* frame, const uint16_t* vram);
// Refuses a record that a renderer could not draw safely.
[[nodiscard]] bool SnesHdFrameSetLine(SnesHdFrame* frame, uint32_t index, const SnesHdLine* line);
// Fills record `index` from a PPU that has just drawn `line`.
[[nodiscard]] bool SnesHdFrameCaptureLine(SnesHdFrame* frame, uint32_t index, const Ppu* ppu,
                                          int line);
// The same, but takes only the row's pixels, whatever the PPU has drawn since.
[[nodiscard]] bool SnesHdFrameCaptureNativeLine(SnesHdFrame* frame, uint32_t index, const Ppu* ppu,
                                                int line);
// Refused while a line is unset.
[[nodiscard]] bool SnesHdFrameSeal(SnesHdFrame* frame);

// For an affine or mode-7 line of a sealed frame, at height 0 <= y_fraction < 1 within it: the
// texture position of picture column 0 and its step per column, {u, v, du, dv} in 1/256 texels.
[[nodiscard]] bool SnesHdFrameTransform(const SnesHdFrame* frame, uint32_t line, double y_fraction,
                                        double out[4]);
[[nodiscard]] bool SnesHdFrameView(const SnesHdFrame* frame, SnesHdView* view);
