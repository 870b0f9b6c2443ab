// The picture unit's registers: their numbers, their bits, and the 64 bytes that hold them.
#pragma once

#include <array>
#include <cstdint>

// Offsets from $2100.
namespace PpuReg {
// clang-format off
enum : uint8_t {
  kIniDisp = 0x00, kObSel, kOamAddL, kOamAddH, kOamData, kBgMode, kMosaic, kBg1Sc,
  kBg2Sc = 0x08, kBg3Sc, kBg4Sc, kBg12Nba, kBg34Nba, kBg1HOfs, kBg1VOfs, kBg2HOfs,
  kBg2VOfs = 0x10, kBg3HOfs, kBg3VOfs, kBg4HOfs, kBg4VOfs, kVMain, kVmAddL, kVmAddH,
  kVmDataL = 0x18, kVmDataH, kM7Sel, kM7A, kM7B, kM7C, kM7D, kM7X,
  kM7Y = 0x20, kCgAdd, kCgData, kW12Sel, kW34Sel, kWObjSel, kWh0, kWh1,
  kWh2 = 0x28, kWh3, kWBgLog, kWObjLog, kTm, kTs, kTmw, kTsw,
  kCgwSel = 0x30, kCgAdSub, kColData, kSetIni, kMpyL, kMpyM, kMpyH, kSlHv,
  kRdOam = 0x38, kRdVramL, kRdVramH, kRdCgram, kOpHct, kOpVct, kStat77, kStat78,
};
// clang-format on
inline constexpr uint16_t kBase = 0x2100;
}  // namespace PpuReg

inline constexpr uint8_t kIniDispForcedBlank = 0x80;
inline constexpr uint8_t kOamAddHRotation = 0x80;
inline constexpr uint8_t kBgModeBg3InFront = 0x08;
inline constexpr uint8_t kBgScWide = 0x01;
inline constexpr uint8_t kBgScTall = 0x02;
inline constexpr uint8_t kM7SelFlipX = 0x01;
inline constexpr uint8_t kM7SelFlipY = 0x02;
inline constexpr uint8_t kM7SelFillTile0 = 0x40;
inline constexpr uint8_t kM7SelNoRepeat = 0x80;
inline constexpr uint8_t kCgwSelDirectColour = 0x01;
inline constexpr uint8_t kCgwSelSubScreen = 0x02;
inline constexpr uint8_t kCgAdSubLayers = 0x3F;
inline constexpr uint8_t kCgAdSubHalve = 0x40;
inline constexpr uint8_t kCgAdSubSubtract = 0x80;
inline constexpr uint8_t kSetIniInterlace = 0x01;
inline constexpr uint8_t kSetIniObjInterlace = 0x02;
inline constexpr uint8_t kSetIniOverscan = 0x04;
inline constexpr uint8_t kSetIniPseudoHires = 0x08;
inline constexpr uint8_t kSetIniExtBg = 0x40;

// Layers, numbered as the bits of TM, TS and CGADSUB and the nibbles of the window settings.
enum PpuLayer : int {
  kLayerBg1,
  kLayerBg2,
  kLayerBg3,
  kLayerBg4,
  kLayerObj,
  kLayerBackdrop,
  kLayerObjNoMath,  // A sprite of palettes 0-3: no CGADSUB bit selects it.
  kLayerColourWindow = kLayerBackdrop,
};

enum PpuScreen : int { kMainScreen, kSubScreen };

// Snapshots and raster pictures hold these bytes as they stand.
struct PpuRegisters {
  uint8_t inidisp;
  uint8_t obsel;
  uint8_t oamaddl, oamaddh;
  uint8_t bgmode;
  uint8_t mosaic;
  std::array<uint8_t, 4> bgsc;
  uint8_t bg12nba, bg34nba;
  uint8_t m7sel;
  uint8_t setini;
  std::array<uint16_t, 4> hofs, vofs;  // 10 bits.
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y, m7hofs, m7vofs;  // 13-bit two's complement.
  uint16_t fixed_colour;              // BGR555, built from COLDATA writes.
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t zero;
  std::array<uint8_t, 4> wh;  // Left and right edge of window 1, then of window 2.
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub, cgwsel;

  bool forced_blank() const { return inidisp & kIniDispForcedBlank; }
  int brightness() const { return inidisp & 15; }
  int mode() const { return bgmode & 7; }
  bool big_tiles(int layer) const { return bgmode >> (4 + layer) & 1; }
  int mosaic_size() const { return (mosaic >> 4) + 1; }
  bool mosaic_on(int layer) const { return mosaic_size() > 1 && (mosaic >> layer & 1); }

  // VRAM word addresses.
  unsigned map_base(int layer) const { return (bgsc[layer] >> 2) * 0x400u; }
  unsigned character_base(int layer) const {
    return ((bg12nba | bg34nba << 8) >> 4 * layer & 15) * 0x1000u;
  }

  // Bit 0 inverts window 1 and bit 1 enables it; bits 2 and 3 do the same for window 2.
  unsigned window_select(int layer) const {
    return (w12sel | w34sel << 8 | wobjsel << 16) >> 4 * layer & 15;
  }
  // 0 OR, 1 AND, 2 XOR, 3 XNOR.
  unsigned window_logic(int layer) const { return (wbglog | wobjlog << 8) >> 2 * layer & 3; }
  uint8_t windowed_layers(int screen) const { return screen == kMainScreen ? tmw : tsw; }

  // Where the main screen is clipped to black, and where colour math is prevented:
  // 0 nowhere, 1 outside the colour window, 2 inside it, 3 everywhere.
  int clip_region() const { return cgwsel >> 6; }
  int no_math_region() const { return cgwsel >> 4 & 3; }

  bool operator==(const PpuRegisters&) const = default;
};
static_assert(sizeof(PpuRegisters) == 64);
