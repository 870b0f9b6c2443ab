#include "ppu/sprites.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "ppu/lanes.h"
#include "ppu/oam.h"
#include "ppu/tiles.h"
#include "ppu/window_spans.h"
#include "ppu/z_entry.h"
#include "util/switches.h"

namespace {

// Sprite numbers in the order of evaluation.
struct SpriteList {
  std::array<uint8_t, kPpuSpriteCount> numbers;
  int count = 0;

  void add(int number) { numbers[count++] = static_cast<uint8_t>(number); }
};

// Every sprite's first line and number of lines, laid out to test sixteen sprites at once. OAM
// rarely changes within a field, so they are kept along with what they were made from.
class SpriteRows {
 public:
  // Returns how many sprites' rows cross the line.
  int MoveTo(const Ppu& ppu, int line) {
    const int sizing = (ppu.regs.obsel & 0xE0) | (ppu.regs.setini & kSetIniObjInterlace);
    // A generation means something only within one pass over one PPU's lines.
    const bool unchanged = &ppu == ppu_ && line == line_ + 1 && ppu.oam_generation == generation_;
    if (sizing != sizing_ ||
        (!unchanged && (ppu.memory.oam != oam_ || ppu.memory.high_oam != high_oam_)))
      Refresh(ppu, sizing);
    ppu_ = &ppu;
    line_ = line;
    generation_ = ppu.oam_generation;
    return counts_[(line - 1) & 0xFF];
  }

  SpriteList OnLine() const {
    SpriteList list;
    const ByteLanes row = ByteLanes{} + static_cast<uint8_t>(line_ - 1);
#pragma GCC unroll 8
    for (int group = 0; group < kGroups; ++group) {
      const auto hits =
          std::bit_cast<std::array<uint64_t, 2>>((row - top_[group] < lines_[group]) & 1);
      AddHits(list, kGroupSize * group, hits[0]);
      AddHits(list, kGroupSize * group + 8, hits[1]);
    }
    return list;
  }

  // Moves on whenever the rows are made afresh.
  uint32_t version() const { return version_; }

 private:
  static constexpr int kGroupSize = sizeof(ByteLanes);
  static constexpr int kGroups = kPpuSpriteCount / kGroupSize;

  // `hits` has a byte for each of eight sprites from number `first` on.
  static void AddHits(SpriteList& list, int first, uint64_t hits) {
    for (; hits != 0; hits &= hits - 1) list.add(first + std::countr_zero(hits) / 8);
  }

  [[gnu::noinline]] void Refresh(const Ppu& ppu, int sizing) {
    ++version_;
    sizing_ = sizing;
    oam_ = ppu.memory.oam;
    high_oam_ = ppu.memory.high_oam;
    counts_ = {};  // First the changes from row to row, which are then summed.
    for (int number = 0; number < kPpuSpriteCount; ++number) {
      const Sprite sprite = ReadSprite(ppu, number);
      const int lines = SpriteLines(ppu, sprite), end = sprite.y + lines;
      top_[number / kGroupSize][number % kGroupSize] = sprite.y;
      lines_[number / kGroupSize][number % kGroupSize] = static_cast<uint8_t>(lines);
      ++counts_[sprite.y];
      --counts_[end & 0xFF];
      if (end > 0xFF) ++counts_[0];  // It wraps round to the top.
    }
    std::partial_sum(counts_.begin(), counts_.end(), counts_.begin());
  }

  const Ppu* ppu_ = nullptr;
  uint32_t version_ = 0;
  int line_ = 0;
  uint32_t generation_ = 0;
  int sizing_ = -1;
  std::array<uint8_t, 256> counts_{};
  decltype(PpuMemory::oam) oam_{};
  decltype(PpuMemory::high_oam) high_oam_{};
  ByteLanes top_[kGroups]{}, lines_[kGroups]{};
};

SpriteRows s_rows;

bool Limited(const Ppu& ppu) { return !(ppu.render_flags & kPpuRenderNoSpriteLimits); }

// Games park unused sprites just left of the screen. With hints on, a sprite shows in the left
// margin only if the game names it or, failing that, it has been seen to move.
bool BarredFromLeftMargin(const Ppu& ppu, int number) {
  return ppu.left_hints.on && !ppu.left_hints.has(number) &&
         !(ppu.history_invalid && ppu.history.stability[number] != 0);
}

// Whether such a sprite is cut off at column 0 when part of it is in the picture.
bool EdgeClipOn() {
  static const bool on = SwitchOn("KORVANE_WS_OBJ_EDGE_CLIP", true);
  return on;
}

// Puts the sprites whose rows cross the line into evaluation order and keeps those that are in
// sight and within the limit.
void SelectSprites(Ppu& ppu, SpriteList& list) {
  const auto begin = list.numbers.begin(), end = begin + list.count;
  if (ppu.regs.oamaddh & kOamAddHRotation)
    std::rotate(begin, std::lower_bound(begin, end, ppu.regs.oamaddl / 2), end);

  int charged = 0;
  list.count = 0;
  for (auto at = begin; at != end; ++at) {
    const int number = *at;
    const Sprite sprite = ReadSprite(ppu, number);
    const int left = SpriteColumn(ppu, number, sprite.raw_x), right = left + sprite.width;
    if (right <= -ppu.left_margin) {
      if (!sprite.at_minus_256()) continue;
    } else if (right <= 0 && BarredFromLeftMargin(ppu, number)) {
      continue;
    }
    const bool in_picture = sprite.at_minus_256() || (left < kPpuPictureWidth && right > 0);
    if (in_picture && ++charged > kSpritesPerLine && Limited(ppu))
      ppu.latch.range_over = true;
    else
      list.add(number);
  }
}

// One sprite's row on one line, ready to be drawn sliver by sliver.
class SpriteRow {
 public:
  [[gnu::always_inline]] SpriteRow(const Ppu& ppu, int number, const Sprite& sprite, int line)
      : sprite_(sprite) {
    const int row = RowOnLine(ppu, line);
    unsigned table = (ppu.regs.obsel & 7) << 13;
    if (sprite.second_table()) table += ((ppu.regs.obsel >> 3 & 3) + 1) << 12;
    const unsigned first_tile = (sprite.tile + row / 8 * 16) & 0xF0;
    tile_row_ = &ppu.memory.vram[(table & 0x7000) + 16 * first_tile + (row & 7)];

    const int layer = sprite.palette() >= 4 ? kLayerObj : kLayerObjNoMath;
    base_ = ZEntry(ObjectDepth(sprite.priority()), layer, 128 + 16 * sprite.palette());
    clip_left_ = BarredFromLeftMargin(ppu, number) && EdgeClipOn();
  }

  void DrawSliver(PpuLine& objects, int sliver, int x) const {
    const int column = sprite_.flip_x() ? sprite_.width / 8 - 1 - sliver : sliver;
    const uint16_t* planes = tile_row_ + 16 * ((sprite_.tile + column) & 15);
    Lanes colours = Widen(DecodeCharacterRow<4>(planes, sprite_.flip_x()));
    if (x < 0 && clip_left_)
      colours &= Lanes(SignedLanes{0, 1, 2, 3, 4, 5, 6, 7} >= static_cast<int16_t>(-x));
    StoreLanes(&objects[x], colours == 0 ? LoadLanes(&objects[x]) : colours + base_);
  }

 private:
  int RowOnLine(const Ppu& ppu, int line) const {
    int row = (line - 1 - sprite_.y) & 0xFF;
    if (ppu.regs.setini & kSetIniObjInterlace) row = (2 * row | ppu.latch.interlace_field) ^ 1;
    // A tall sprite flips as two squares, each in its own place.
    return sprite_.flip_y() ? row ^ (sprite_.width - 1) : row;
  }

  Sprite sprite_;
  const uint16_t* tile_row_;
  uint16_t base_;
  bool clip_left_;
};

// Charges one sliver to the line; false when there is no time left to fetch it.
bool ChargeSliver(Ppu& ppu, const Sprite& sprite, int x, int& charged) {
  const bool in_picture = sprite.at_minus_256() || (x > -8 && x < kPpuPictureWidth);
  if (!in_picture || ++charged <= kSliversPerLine || !Limited(ppu)) return true;
  ppu.latch.time_over = true;
  return false;
}

// The console fetches from the last sprite to the first, so the first lies on top, and is also
// the one to go missing when time runs out.
template <bool kDraw>
void FetchSlivers(Ppu& ppu, const SpriteList& list, int line) {
  const int first_visible = -ppu.left_margin - 7, end = kPpuPictureWidth + ppu.right_margin;
  int charged = 0;
  for (int i = list.count - 1; i >= 0; --i) {
    const int number = list.numbers[i];
    const Sprite sprite = ReadSprite(ppu, number);
    const SpriteRow row(ppu, number, sprite, line);
    int x = SpriteColumn(ppu, number, sprite.raw_x);
    for (int sliver = 0; sliver < sprite.width / 8; ++sliver, x += 8) {
      if (ChargeSliver(ppu, sprite, x, charged) && kDraw && x >= first_visible && x < end) {
        row.DrawSliver(ppu.object_line, sliver, x);
        ppu.line_has_objects = true;
      }
    }
  }
}

// What each row does to the two flags, worked out once for as long as what decides it stays the
// same. A sprite's share of a line does not depend on the line: whether it is charged, and for how
// many slivers. So a row is over range when more than 32 charged sprites cross it, and over time
// when the slivers of the first 32 of them, in the order of evaluation, come to more than 34.
class FlagRows {
 public:
  void MoveTo(const Ppu& ppu) {
    const int first = ppu.regs.oamaddh & kOamAddHRotation ? ppu.regs.oamaddl / 2 : 0;
    if (version_ != s_rows.version() || &ppu != ppu_ || first != first_ ||
        ppu.left_margin != left_margin_ || ppu.right_margin != right_margin_ ||
        !Same(ppu.right_hints, right_hints_) || (by_left_hints_ && !SameLeftHints(ppu)))
      Refresh(ppu, first);
  }

  bool range_over(int line) const { return range_over_[(line - 1) & 0xFF]; }

  bool time_over(int line) {
    const int row = (line - 1) & 0xFF;
    if (time_over_[row] == kCount) time_over_[row] = CountFirstSlivers(row) ? kYes : kNo;
    return time_over_[row] == kYes;
  }

 private:
  enum TimeOver : uint8_t { kNo, kYes, kCount };

  static bool Same(const OamHints& a, const OamHints& b) {
    return a.on == b.on && a.bits == b.bits;
  }

  // What decides whether a sprite is barred from the left margin.
  bool SameLeftHints(const Ppu& ppu) const {
    return Same(ppu.left_hints, left_hints_) && ppu.history_invalid == history_invalid_ &&
           ppu.history.stability == stability_;
  }

  // For a row that more than 32 charged sprites cross: whether the 32 that are kept overrun.
  [[gnu::noinline]] bool CountFirstSlivers(int row) const {
    int sprites = 0, slivers = 0;
    for (int i = 0; i < kPpuSpriteCount && sprites < kSpritesPerLine; ++i) {
      const int number = (first_ + i) % kPpuSpriteCount;
      if (slivers_[number] == 0 || ((row - top_[number]) & 0xFF) >= lines_[number]) continue;
      ++sprites;
      slivers += slivers_[number];
    }
    return slivers > kSliversPerLine;
  }

  [[gnu::noinline]] void Refresh(const Ppu& ppu, int first) {
    version_ = s_rows.version();
    ppu_ = &ppu;
    first_ = first;
    left_margin_ = ppu.left_margin;
    right_margin_ = ppu.right_margin;
    right_hints_ = ppu.right_hints;
    left_hints_ = ppu.left_hints;
    history_invalid_ = ppu.history_invalid;
    stability_ = ppu.history.stability;
    by_left_hints_ = false;
    std::array<int16_t, 256> sprites{}, slivers{};  // Changes from row to row, then summed.
    for (int number = 0; number < kPpuSpriteCount; ++number) {
      const Sprite sprite = ReadSprite(ppu, number);
      const int left = SpriteColumn(ppu, number, sprite.raw_x), right = left + sprite.width;
      slivers_[number] = 0;
      if (sprite.at_minus_256() && right > -ppu.left_margin && right <= 0) {
        by_left_hints_ = true;
        if (BarredFromLeftMargin(ppu, number)) continue;
      }
      const bool in_picture = sprite.at_minus_256() || (left < kPpuPictureWidth && right > 0);
      if (!in_picture) continue;
      int charged = 0;
      for (int x = left; x < right; x += 8)
        charged += sprite.at_minus_256() || (x > -8 && x < kPpuPictureWidth);
      slivers_[number] = static_cast<uint8_t>(charged);
      top_[number] = sprite.y;
      lines_[number] = static_cast<uint8_t>(SpriteLines(ppu, sprite));
      const int end = sprite.y + lines_[number];
      const auto cover = [&](std::array<int16_t, 256>& counts, int step) {
        counts[sprite.y] += step;
        counts[end & 0xFF] -= step;
        if (end > 0xFF) counts[0] += step;  // It wraps round to the top.
      };
      cover(sprites, 1);
      cover(slivers, charged);
    }
    std::partial_sum(sprites.begin(), sprites.end(), sprites.begin());
    std::partial_sum(slivers.begin(), slivers.end(), slivers.begin());
    for (int row = 0; row < 256; ++row) {
      range_over_[row] = sprites[row] > kSpritesPerLine;
      if (slivers[row] <= kSliversPerLine)
        time_over_[row] = kNo;
      else
        time_over_[row] = range_over_[row] ? kCount : kYes;  // With 32 or fewer, all are kept.
    }
  }

  uint32_t version_ = 0;
  const Ppu* ppu_ = nullptr;
  int first_ = 0, left_margin_ = -1, right_margin_ = -1;
  OamHints right_hints_{}, left_hints_{};
  bool history_invalid_ = false, by_left_hints_ = false;
  decltype(OamHistory::stability) stability_{};
  std::array<uint8_t, kPpuSpriteCount> top_{}, lines_{}, slivers_{};
  std::array<bool, 256> range_over_{};
  std::array<TimeOver, 256> time_over_{};
};

FlagRows s_flag_rows;

void UpdateHistory(Ppu& ppu, int number) {
  constexpr int kLargestStep = 31;
  constexpr uint8_t kFieldsMoving = 4;
  OamHistory& history = ppu.history;
  const Sprite sprite = ReadSprite(ppu, number);
  const int x = SpriteColumn(ppu, number, sprite.raw_x);
  const int32_t looks = sprite.y | sprite.tile << 8 | sprite.attributes << 16 | sprite.large << 24;
  const uint8_t bit = static_cast<uint8_t>(1 << number % 8);

  uint8_t& stability = history.stability[number];
  const int step = std::abs(x - history.x[number]);
  if (!(history.valid[number / 8] & bit) || looks != history.attributes[number])
    stability = 0;
  else if (step != 0 && step <= kLargestStep)
    stability = kFieldsMoving;
  else if (stability > 0)
    --stability;
  history.valid[number / 8] |= bit;
  history.x[number] = static_cast<int16_t>(x);
  history.attributes[number] = looks;
}

}  // namespace

void ppu_evaluateSprites(Ppu* ppu, int line) {
  PpuLine& objects = ppu->object_line;
  FillLanes(&objects[-ppu->picture_left], &objects[kPpuPictureWidth + ppu->picture_right],
            kZBackdrop);
  ppu->line_has_objects = false;
  if (ppu->regs.forced_blank() || s_rows.MoveTo(*ppu, line) == 0) return;
  SpriteList list = s_rows.OnLine();
  SelectSprites(*ppu, list);
  FetchSlivers<true>(*ppu, list, line);
}

void ppu_evaluateSpriteFlags(Ppu* ppu, int line) {
  if (ppu->regs.forced_blank() || !Limited(*ppu)) return;
  // Too few sprites to use up the slivers are too few for the other limit as well.
  const int most_slivers = kSpriteSizes[ppu->regs.obsel >> 5][1].width / 8;
  if (s_rows.MoveTo(*ppu, line) * most_slivers <= kSliversPerLine) return;
  // Both flags stay up until the next field: once they are, the lines left cannot change them.
  if (ppu->latch.range_over && ppu->latch.time_over) return;
  s_flag_rows.MoveTo(*ppu);
  if (s_flag_rows.range_over(line)) ppu->latch.range_over = true;
  if (!ppu->latch.time_over && s_flag_rows.time_over(line)) ppu->latch.time_over = true;
}

void PpuDrawSprites(Ppu* ppu, int line, int screen, bool copy) {
  PpuLine& target = screen == kMainScreen ? ppu->main_line : ppu->sub_line;
  const PpuLine& objects = ppu->object_line;
  ForEachVisibleRun(*ppu, kLayerObj, screen, line, [&](int x0, int x1) {
    if (copy) {
      std::copy(&objects[x0], &objects[x1], &target[x0]);
      return;
    }
    int x = x0;
    for (; x + kLanes <= x1; x += kLanes)
      StoreLanes(&target[x], Max(LoadLanes(&target[x]), LoadLanes(&objects[x])));
    for (; x < x1; ++x) target[x] = std::max(target[x], objects[x]);
  });
}

void PpuUpdateWidescreenOamHistory(Ppu* ppu, int line) {
  const bool new_field = ppu->last_history_line < 0 || line < ppu->last_history_line;
  ppu->last_history_line = static_cast<int16_t>(line);
  if (!new_field) return;
  // Settled sprites, none of them counted as moving, read again where they were, as they were, stay
  // settled.
  const Ppu::HistoryInputs inputs{ppu->memory.oam, ppu->memory.high_oam, ppu->right_margin,
                                  ppu->right_hints};
  if (ppu->history_settled && ppu->history_inputs == inputs) return;
  for (int number = 0; number < kPpuSpriteCount; ++number) UpdateHistory(*ppu, number);
  ppu->history_settled =
      std::ranges::all_of(ppu->history.stability, [](uint8_t fields) { return fields == 0; });
  if (ppu->history_settled) ppu->history_inputs = inputs;
}
