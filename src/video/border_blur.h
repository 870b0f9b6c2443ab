// The soft, darkened copy of the picture that fills the bars beside it.
//
// BlurForBorders() boils the picture down to 16 x 12 cells. A presenter stretches those over the
// window with a linear filter, by way of EnlargeBorderBlur() where its filter is too coarse.
#pragma once

#include <array>
#include <cstdint>

#include "video/renderer.h"

inline constexpr int kBlurColumns = 16;
inline constexpr int kBlurRows = 12;
inline constexpr int kLargeBlurWidth = 128;
inline constexpr int kLargeBlurHeight = 96;

// Opaque ARGB8888, row after row.
using BorderBlur = std::array<uint32_t, kBlurColumns * kBlurRows>;
using LargeBorderBlur = std::array<uint32_t, kLargeBlurWidth * kLargeBlurHeight>;

BorderBlur BlurForBorders(const PictureView& picture);
void EnlargeBorderBlur(const BorderBlur& cells, LargeBorderBlur& out);
