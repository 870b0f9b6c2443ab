/*
 * Joins the processor's brand text from three cpuid leaves of 16 bytes each.
 */
#include "platform/system_info.h"

#include <cpuid.h>

std::string platform::ProcessorBrand() {
  constexpr unsigned kFirstBrandLeaf = 0x80000002;
  // The thirteenth element stays 0 and ends the text even when all 48 bytes are used.
  unsigned text[3 * 4 + 1] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned* out = &text[4 * leaf];
    if (!__get_cpuid(kFirstBrandLeaf + leaf, &out[0], &out[1], &out[2], &out[3])) return {};
  }
  return reinterpret_cast<const char*>(text);
}
