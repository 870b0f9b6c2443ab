// The box that tells a playtester that a mark was taken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace playtest {

// Draws "MARK n" centred near the top of a picture whose rows are `stride` pixels apart.
void DrawMarkBanner(uint32_t* pixels, int width, ptrdiff_t stride, uint32_t ordinal);

}  // namespace playtest
