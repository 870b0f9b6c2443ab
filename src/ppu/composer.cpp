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

// One run of the colour window. The composers write up to seven pixels past its end.
struct Run {
  const uint16_t *main, *main_end, *sub;
  uint32_t* out;
  bool clipped;  // The main screen is black.
};

// What the registers ask of every pixel of the line.
class Composer {
 public:
  explicit Composer(const Ppu& ppu) : regs_(ppu.regs), cgram_(ppu.memory.cgram.data()) {}

  void ComposePlain(Run run) const {
    const Lanes keep = Splat(run.clipped ? 0 : 0xFFFF);
    for (; run.main < run.main_end; run.main += kLanes, run.out += kLanes)
      Emit(run.out, Split(ColoursOf(LoadLanes(run.main)) & keep));
  }

  template <bool kSubScreen>
  void ComposeWithMath(Run run) const {
    const Lanes keep = Splat(run.clipped ? 0 : 0xFFFF);
    const Lanes fixed = Splat(regs_.fixed_colour);
    const Lanes may_halve = regs_.cgadsub & kCgAdSubHalve ? keep : Lanes{};
    const bool subtract = regs_.cgadsub & kCgAdSubSubtract;
    const MathLayers math_layers(regs_.cgadsub);

    for (; run.main < run.main_end; run.main += kLanes, run.sub += kLanes, run.out += kLanes) {
      const Lanes z = LoadLanes(run.main);
      const Lanes math = math_layers.Select(z);
      Lanes operand = fixed, halve = math & may_halve;
      if constexpr (kSubScreen) {
        // Where the sub screen is empty the fixed colour stands in, and is never halved.
        const Lanes sub = LoadLanes(run.sub);
        const auto empty = sub == kZBackdrop;
        operand = empty ? fixed : ColoursOf(sub);
        halve &= ~Lanes(empty);
      }
      Emit(run.out, Blend(Split(ColoursOf(z) & keep), Split(operand & math), halve, subtract));
    }
  }

 private:
  // Tells the pixels whose layer has its CGADSUB bit set.
  class MathLayers {
   public:
    explicit MathLayers(uint8_t cgadsub) {
      constexpr uint16_t kNoLayer = 0xFFFF;
#pragma GCC unroll 6
      for (int layer = 0; layer < kCount; ++layer)
        codes_[layer] = Splat(cgadsub >> layer & 1 ? ZEntry(0, layer) : kNoLayer);
    }

    Lanes Select(Lanes z) const {
      const Lanes layers = z & kZLayerBits;
      Lanes selected{};
#pragma GCC unroll 6
      for (const Lanes code : codes_) selected |= Lanes(layers == code);
      return selected;
    }

   private:
    static constexpr int kCount = kLayerBackdrop + 1;
    Lanes codes_[kCount];
  };

  Lanes ColoursOf(Lanes z) const { return Gather(cgram_, z & kZColourBits); }

  static Colours Blend(const Colours& a, const Colours& b, Lanes halve, bool subtract) {
    const SignedLanes twice_the_scale = SignedLanes(halve) + 2, none{}, full = none + 31;
    const auto add = [&](SignedLanes x, SignedLanes y) {
      const SignedLanes sum = (x + y) * twice_the_scale >> 1;
      return sum < full ? sum : full;
    };
    const auto take = [&](SignedLanes x, SignedLanes y) {
      const SignedLanes difference = (x - y) * twice_the_scale >> 1;
      return difference > none ? difference : none;
    };
    if (subtract) return {take(a.red, b.red), take(a.green, b.green), take(a.blue, b.blue)};
    return {add(a.red, b.red), add(a.green, b.green), add(a.blue, b.blue)};
  }

  void Emit(uint32_t* out, const Colours& colours) const {
    Lanes red = Lanes(colours.red), green = Lanes(colours.green), blue = Lanes(colours.blue);
    if (const auto brightness = static_cast<uint16_t>(regs_.brightness()); brightness != 15) {
      red = Dim(red, brightness);
      green = Dim(green, brightness);
      blue = Dim(blue, brightness);
    }
    const Lanes low = ExpandTo8Bits(green) << 8 | ExpandTo8Bits(blue), high = ExpandTo8Bits(red);
    StoreLanes(out, __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11));
    StoreLanes(out + 4, __builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15));
  }

  const PpuRegisters regs_;
  const uint16_t* const cgram_;
};

void DrawScreen(Ppu* ppu, int line, int screen) {
  PpuLine& target = screen == kMainScreen ? ppu->main_line : ppu->sub_line;
  FillLanes(&target[-ppu->left_margin], &target[kPpuPictureWidth + ppu->right_margin], kZBackdrop);
  PpuDrawBackgrounds(ppu, line, screen);
}

}  // namespace

void PpuDrawSpanLine(Ppu* ppu, int line, uint32_t* picture) {
  const PpuRegisters& regs = ppu->regs;
  constexpr int kEverywhere = 3;
  const bool any_math = (regs.cgadsub & kCgAdSubLayers) && regs.no_math_region() != kEverywhere;
  const bool sub_screen = any_math && (regs.cgwsel & kCgwSelSubScreen);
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
  const Composer composer(*ppu);
  for (int i = 0; i < window.count; ++i) {
    const int x0 = window.edges[i], x1 = window.edges[i + 1];
    const Run run{&ppu->main_line[x0], &ppu->main_line[x1], &ppu->sub_line[x0], &row[x0 - left],
                  RegionCovers(regs.clip_region(), window.is_masked(i))};
    if (!math_matters || RegionCovers(regs.no_math_region(), window.is_masked(i)))
      composer.ComposePlain(run);
    else if (sub_screen)
      composer.ComposeWithMath<true>(run);
    else
      composer.ComposeWithMath<false>(run);
  }
  std::copy_n(row.begin(), width, picture + left);
}
