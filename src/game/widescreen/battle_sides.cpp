/*
 * Finds the picture rows that a battle's ground covers and paints the margins beside them with a
 * dim blur of it. NoteBattleGroundLine marks the fitting rows in s_ground_rows as they are drawn;
 * FinishBattleSides then turns the marks into a Band, clears them and settles whether a battle is
 * showing. For the blur, Shrink averages the band into a small grid, SmoothAndDim softens it and
 * FillMargins stretches it. The frame's lines have to be noted and drawn first, since Shrink reads
 * their pixels.
 */
#include "game/widescreen/battle_sides.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <utility>

#include "game/feature.h"
#include "util/switches.h"

namespace {

enum Sides { kBlack, kBlur };

ChoiceSetting s_sides = {
    .tag = "ws",
    .file = "battle_sides.txt",
    .env = nullptr,
    .label = "BATTLE SIDES",
    .help =
        "Widescreen battles: the game draws its battle ground only 256 pixels wide. Blur fills "
        "the sides with a soft blur of it; Black leaves them black.",
    .names = {"black", "blur"},
    .choices = {"BLACK", "BLUR"},
    .index = kBlur};

// The picture rows that the battle ground covers.
struct Band {
  int first, rows;
};

std::bitset<kPpuPictureLines> s_ground_rows;
std::optional<Band> s_band;  // The last one seen. It outlasts effects that hide the ground.
bool s_battle = false;

std::optional<Band> FindBand() {
  constexpr int kFewestRows = 64, kLowestEnd = 208;
  // Takes the count of marked rows for the height, which is right only if they lie together; the
  // test of the end proves it. Rows 20 to 99 and row 120 count 81, so the end is 101, row 120 lies
  // beyond it, and there is no band.
  Band band = {0, static_cast<int>(s_ground_rows.count())};
  // This also keeps the search below from running off the end when no row is marked.
  if (band.rows < kFewestRows) return std::nullopt;
  while (!s_ground_rows[band.first]) ++band.first;
  const int end = band.first + band.rows;
  if (end > kLowestEnd || (s_ground_rows >> end).any()) return std::nullopt;
  return band;
}

bool GameIsInBattle() {
  constexpr uint16_t kBattleFlags[] = {0x0028, 0x0088};
  return g_ram[kBattleFlags[0]] & g_ram[kBattleFlags[1]] & 0x80;
}

constexpr int kGridRows = 12, kGridColumns = 16;
using Colour = float __attribute__((vector_size(16)));  // Blue, green, red.
using Channels = int32_t __attribute__((vector_size(16)));
using Grid = std::array<std::array<Colour, kGridColumns>, kGridRows>;

// The pitch is in bytes, the pointer steps in pixels of four.
uint32_t* PixelRow(const Ppu& ppu, int row) { return ppu.pixels + row * (ppu.pitch / 4); }

// The mean of every second pixel of every second row in each cell.
Grid Shrink(const Ppu& ppu, Band band) {
  constexpr int kCellWidth = kPpuPictureWidth / kGridColumns;
  Grid grid{};
  for (int t = 0; t < kGridRows; ++t) {
    float samples = 0;
    // Neighbouring cells share a bound, so no row is lost or counted twice: of 100 rows, cell 1
    // has 8 to 15. The 64 rows that FindBand asks for give a cell five or more, so samples is not
    // zero at the division.
    for (int y = band.rows * t / kGridRows; y < band.rows * (t + 1) / kGridRows; y += 2) {
      const uint32_t* row = PixelRow(ppu, band.first + y) + ppu.extra_space;
      for (int x = 0; x < kPpuPictureWidth; x += 2) {
        const auto pixel = static_cast<int32_t>(row[x]);
        const Channels channels = Channels{pixel, pixel >> 8, pixel >> 16} & 0xFF;
        grid[t][x / kCellWidth] += __builtin_convertvector(channels, Colour);
      }
      samples += kCellWidth / 2;
    }
    for (Colour& cell : grid[t]) cell /= samples;
  }
  return grid;
}

Grid SmoothAndDim(const Grid& grid) {
  constexpr float kBrightness = 0.55f;
  Grid smooth;
  for (int y = 0; y < kGridRows; ++y)
    for (int x = 0; x < kGridColumns; ++x) {
      // The weights are 1, 2, 1 each way and add up to 16. At the grid's edge the clamp repeats
      // the outermost cell.
      Colour sum = {};
      for (const int dy : {-1, 0, 0, 1})  // The middle counts twice.
        for (const int dx : {-1, 0, 0, 1})
          sum +=
              grid[std::clamp(y + dy, 0, kGridRows - 1)][std::clamp(x + dx, 0, kGridColumns - 1)];
      const Channels whole = __builtin_convertvector(sum / 16 * kBrightness, Channels);
      smooth[y][x] = __builtin_convertvector(whole, Colour);
    }
  return smooth;
}

// Where pixel `at` of `size` falls between the centres of `cells` cells.
struct Between {
  int low, high;
  float weight;

  Between(int at, int size, int cells) {
    // Measures from centre to centre. With 160 pixels and 16 cells, pixel 9 falls at 9.5 / 10 -
    // 0.5 = 0.45: cell 0 with 0.45 of cell 1. Pixel 0 would fall at -0.45 and is held at 0.
    const float position = std::clamp((at + 0.5f) * cells / size - 0.5f, 0.0f, cells - 1.0f);
    low = static_cast<int>(position);
    // At the last centre there is no next cell, and low is used twice.
    high = std::min(low + 1, cells - 1);
    weight = position - low;
  }
  Colour Blend(Colour a, Colour b) const { return a + (b - a) * weight; }
};

// Stretches the grid over the band's whole width, and keeps the ends that fall in the margins.
void FillMargins(const Ppu& ppu, Band band, const Grid& grid) {
  // The columns are the same for each row, so their blends are worked out once.
  std::vector<std::pair<int, Between>> columns;
  for (int x = 0; x < ppu.extra_space; ++x)
    for (const int column : {x, ppu.row_width() - 1 - x})
      columns.emplace_back(column, Between(column, ppu.row_width(), kGridColumns));

  for (int y = 0; y < band.rows; ++y) {
    const Between down(y, band.rows, kGridRows);
    std::array<Colour, kGridColumns> cells;
    for (int i = 0; i < kGridColumns; ++i)
      cells[i] = down.Blend(grid[down.low][i], grid[down.high][i]);
    uint32_t* row = PixelRow(ppu, band.first + y);
    for (const auto& [x, across] : columns) {
      const Colour colour = across.Blend(cells[across.low], cells[across.high]);
      // The conversion cuts off the fraction; the added half makes it round.
      const Channels c = __builtin_convertvector(colour + 0.5f, Channels);
      row[x] = 0xFF000000 | c[2] << 16 | c[1] << 8 | c[0];
    }
  }
}

}  // namespace

void AddBattleSidesSetting() {
  LoadChoice(s_sides);
  // The loaded choice is the default, so it stands where the switch is not set. A 0 means Black,
  // another number Blur.
  s_sides.index = SwitchNumber("ZOR_WS_BATTLE_BLUR", s_sides.index) ? kBlur : kBlack;
  AddChoiceRow(s_sides);
}

void NoteBattleGroundLine(const Ppu& ppu, int line) {
  constexpr uint8_t kGroundTilemap = 0x51;
  const PpuRegisters& regs = ppu.regs;
  const auto near_rest = [](uint16_t scroll) { return scroll >= 0x2F0 && scroll <= 0x310; };
  // Lines count from 1, rows from 0.
  s_ground_rows[line - 1] = regs.mode() == 1 && !regs.forced_blank() &&
                            regs.bgsc[kLayerBg1] == kGroundTilemap && regs.tm & 1 << kLayerBg1 &&
                            near_rest(regs.hofs[kLayerBg1]) && near_rest(regs.vofs[kLayerBg1]);
}

void FinishBattleSides(const Ppu& ppu, bool margins_rebuilt) {
  const std::optional<Band> seen = FindBand();
  s_ground_rows.reset();
  // In battle a frame without a ground keeps the last band; out of battle it drops it.
  if (seen || !GameIsInBattle()) s_band = seen;
  // A ground seen this frame is enough. A remembered one counts only while the margins are not
  // rebuilt and the screen is not blanked. Either way s_band is set whenever s_battle is, which
  // the fill below needs.
  s_battle = seen || (s_band && !margins_rebuilt && !ppu.regs.forced_blank());
  if (s_battle && !margins_rebuilt && s_sides.index == kBlur && ppu.pixels)
    FillMargins(ppu, *s_band, SmoothAndDim(Shrink(ppu, *s_band)));
}

bool BattleOnScreen() { return s_battle; }
