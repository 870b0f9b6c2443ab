/*
 * Turns one line of the picture into pixels. The layers are first drawn into lines of z-entries:
 * the main line and, when colour math reads it, the sub line. The colour window then cuts the line
 * into runs, and each run goes through the plain composer or one of the four with math. Entries
 * become palette colours, are split into components, blended, dimmed and packed, eight at a time.
 * Runs must go from left to right, because what one spills past its end is overwritten by the
 * next.
 */
#include "ppu/composer.h"

#include <algorithm>
#include <array>

#include "ppu/backgrounds.h"
#include "ppu/lanes.h"
#include "ppu/output.h"
#include "ppu/window_spans.h"
#include "ppu/z_entry.h"

namespace {

// 5-bit components; signed, because that is what processors clamp best.
struct Colours {
  SignedLanes red, green, blue;
};

Colours Split(Lanes bgr555) {
  return {SignedLanes(bgr555 & 31), SignedLanes(bgr555 >> 5 & 31), SignedLanes(bgr555 >> 10 & 31)};
}

Lanes ColoursOf(const uint16_t* entries, const uint16_t* palette) {
  Lanes colours{};
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) colours[i] = palette[ZColourIndex(entries[i])];
  return colours;
}

// Tells the pixels whose layer has its CGADSUB bit set.
class MathLayers {
 public:
  explicit MathLayers(uint8_t cgadsub) {
    // A layer that takes no part gets all ones, which matches no pixel.
#pragma GCC unroll 6
    for (int layer = 0; layer < kCount; ++layer) {
      const Lanes bit = Splat(cgadsub) & Splat(static_cast<uint16_t>(1 << layer));
      codes_[layer] = Splat(ZEntry(0, layer)) | Lanes(bit == 0);
    }
  }

  Lanes Select(Lanes z) const {
    // The codes were built with depth 0, so everything but the layer has to be masked off before
    // they can match.
    const Lanes layers = z & kZLayerBits;
    Lanes selected{};
#pragma GCC unroll 6
    for (int layer = 0; layer < kCount; ++layer) selected |= Lanes(layers == codes_[layer]);
    return selected;
  }

 private:
  static constexpr int kCount = kLayerBackdrop + 1;
  Lanes codes_[kCount];
};

template <bool kSubtract>
inline Colours Blend(const Colours& a, const Colours& b, Lanes halve) {
  // Scaling by 1 or 2 and then shifting halves just the chosen lanes. With 20 + 15, a halved lane
  // gives 35 >> 1 = 17, while another gives 70 >> 1 = 35, which is limited to 31. The limit comes
  // after the halving; before it, the halved sum would be 31 >> 1 = 15.
  const SignedLanes twice_the_scale = SignedLanes(halve) + 2;  // A true lane is -1.
  const SignedLanes none{}, full = none + 31;
  const auto blend = [&](SignedLanes x, SignedLanes y) {
    const SignedLanes result = (kSubtract ? x - y : x + y) * twice_the_scale >> 1;
    if constexpr (kSubtract) return result > none ? result : none;
    return result < full ? result : full;
  };
  return {blend(a.red, b.red), blend(a.green, b.green), blend(a.blue, b.blue)};
}

inline void Emit(uint32_t* out, const Colours& colours, uint16_t brightness) {
  Lanes red = Lanes(colours.red), green = Lanes(colours.green), blue = Lanes(colours.blue);
  if (brightness != 15) [[unlikely]] {
    red = Dim(red, brightness);
    green = Dim(green, brightness);
    blue = Dim(blue, brightness);
  }
  // Green and blue share a lane, so two expansions serve three components. The shuffles then put
  // red's lane above theirs in each 32-bit pixel.
  const Lanes low = ExpandTo8Bits(green << 8 | blue), high = ExpandTo8Bits(red);
  StoreLanes(out, __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11));
  StoreLanes(out + 4, __builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15));
}

// One run of the colour window. The composers write up to seven pixels past its end.
struct Run {
  const uint16_t *main, *sub;
  uint32_t* out;
  ptrdiff_t length;
  bool clipped;  // The main screen is black.

  // Clipping swaps the palette and leaves the entries alone, so math still selects pixels by their
  // layer and can add the operand to black.
  const uint16_t* main_palette(const Ppu& ppu) const {
    static constexpr decltype(PpuMemory::cgram) kAllBlack{};
    return (clipped ? kAllBlack : ppu.memory.cgram).data();
  }
};

void ComposePlain(const Ppu& ppu, const Run run) {
  const uint16_t* palette = run.main_palette(ppu);
  const auto brightness = static_cast<uint16_t>(ppu.regs.brightness());
  for (ptrdiff_t x = 0; x < run.length; x += kLanes)
    Emit(run.out + x, Split(ColoursOf(run.main + x, palette)), brightness);
}

template <bool kSubScreen, bool kSubtract>
void ComposeWithMath(const Ppu& ppu, const Run run) {
  const uint16_t* palette = run.main_palette(ppu);
  const auto brightness = static_cast<uint16_t>(ppu.regs.brightness());
  const Lanes fixed = Splat(ppu.regs.fixed_colour);
  const Lanes may_halve = Splat((ppu.regs.cgadsub & kCgAdSubHalve) && !run.clipped ? 0xFFFF : 0);
  const MathLayers math_layers(ppu.regs.cgadsub);

  for (ptrdiff_t x = 0; x < run.length; x += kLanes) {
    const Lanes math = math_layers.Select(LoadLanes(run.main + x));
    Lanes operand = fixed, halve = math & may_halve;
    if constexpr (kSubScreen) {
      // Where the sub screen is empty the fixed colour stands in, and is never halved.
      const auto empty = LoadLanes(run.sub + x) == kZBackdrop;
      operand = empty ? fixed : ColoursOf(run.sub + x, ppu.memory.cgram.data());
      halve &= ~Lanes(empty);
    }
    const Colours main = Split(ColoursOf(run.main + x, palette));
    // Where math is off, operand and halve are both zero: a component of 20 comes out as 20 * 2 >>
    // 1 = 20, and no lane needs a branch.
    Emit(run.out + x, Blend<kSubtract>(main, Split(operand & math), halve), brightness);
  }
}

// By whether the operand is the sub screen, then by whether it is subtracted.
constexpr void (*kMathComposers[2][2])(const Ppu&, Run) = {
    {ComposeWithMath<false, false>, ComposeWithMath<false, true>},
    {ComposeWithMath<true, false>, ComposeWithMath<true, true>},
};

void DrawScreen(Ppu* ppu, int line, int screen) {
  PpuLine& target = screen == kMainScreen ? ppu->main_line : ppu->sub_line;
  // Layers merge by keeping the larger entry, so without this fill the previous line's entries
  // would show through.
  FillLanes(&target[-ppu->left_margin], &target[kPpuPictureWidth + ppu->right_margin], kZBackdrop);
  PpuDrawBackgrounds(ppu, line, screen);
}

}  // namespace

void PpuDrawSpanLine(Ppu* ppu, int line, uint32_t* picture) {
  const PpuRegisters& regs = ppu->regs;
  constexpr int kEverywhere = 3;
  const bool any_math = (regs.cgadsub & kCgAdSubLayers) && regs.no_math_region() != kEverywhere;
  const bool sub_screen = any_math && (regs.cgwsel & kCgwSelSubScreen);
  // Adding or subtracting a fixed colour of 0 without halving changes nothing, so such a line can
  // take the plain composer.
  const bool math_matters =
      any_math && (sub_screen || regs.fixed_colour != 0 || (regs.cgadsub & kCgAdSubHalve));
  DrawScreen(ppu, line, kMainScreen);
  if (sub_screen) DrawScreen(ppu, line, kSubScreen);

  WindowSpans window;
  PpuWindows_CalcWithExtra(&window, ppu, kLayerColourWindow, line, ppu->left_margin,
                           ppu->right_margin);

  // The host's row has no room for the pixels that the last run writes too many.
  std::array<uint32_t, kPpuPictureWidth + 2 * kPpuMaxMargin + kLanes> row;
  const int left = window.edges[0], width = window.edges[window.count] - left;
  for (int i = 0; i < window.count; ++i) {
    const int x = window.edges[i];
    const Run run{&ppu->main_line[x], &ppu->sub_line[x], &row[x - left], window.edges[i + 1] - x,
                  RegionCovers(regs.clip_region(), window.is_masked(i))};
    if (!math_matters || RegionCovers(regs.no_math_region(), window.is_masked(i)))
      ComposePlain(*ppu, run);
    else
      kMathComposers[sub_screen][(regs.cgadsub & kCgAdSubSubtract) != 0](*ppu, run);
  }
  // `left` is negative when there is a left margin, whose pixels go before picture column 0.
  std::copy_n(row.begin(), width, picture + left);
}
