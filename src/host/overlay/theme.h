// The size and the colours that the menus and the rewind strip have in common.
#pragma once

#include <cstdint>

namespace theme {

constexpr int kMenuWidth = 512;
constexpr int kMenuHeight = 448;

constexpr uint32_t kBand = 0xFF171B25;  // Behind titles and button hints.
constexpr uint32_t kAccent = 0xFFFFD24D;
constexpr uint32_t kSelection = 0xFF2B2830;
constexpr uint32_t kText = 0xFFE2E5EB;
constexpr uint32_t kValue = 0xFFB2B8C2;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kButtonA = 0xFF6BE06B;
constexpr uint32_t kButtonB = 0xFFFF6B6B;
constexpr uint32_t kButtonX = 0xFF5FA8FF;

}  // namespace theme
