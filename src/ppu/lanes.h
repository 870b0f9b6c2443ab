// Eight neighbouring pixels as one value, which is how the span renderer does nearly all its work.
//
// These are the compiler's generic vectors: SSE2 on any x86-64, NEON on ARM. Operators act on each
// lane, a scalar operand stands for all eight, and a comparison gives a mask for `mask ? a : b`.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little);

inline constexpr int kLanes = 8;
using Lanes = uint16_t __attribute__((vector_size(16)));
using SignedLanes = int16_t __attribute__((vector_size(16)));
using ByteLanes = uint8_t __attribute__((vector_size(16)));

inline Lanes LoadLanes(const uint16_t* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

inline void StoreLanes(void* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

constexpr Lanes Splat(uint16_t v) { return Lanes{v, v, v, v, v, v, v, v}; }

inline Lanes Max(Lanes a, Lanes b) { return a > b ? a : b; }

// Each byte of `bytes` in a lane of its own, the lowest first.
inline Lanes Widen(uint64_t bytes) {
  using Halves = uint64_t __attribute__((vector_size(16)));
  return Lanes(__builtin_shufflevector(ByteLanes(Halves{bytes, 0}), ByteLanes{},  //
                                       0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

inline Lanes Gather(const uint16_t* table, Lanes indices) {
  Lanes values{};
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) values[i] = table[indices[i]];
  return values;
}

// Fills [begin, end) and up to seven entries after it.
inline void FillLanes(uint16_t* begin, const uint16_t* end, uint16_t value) {
#pragma GCC unroll 8
  for (uint16_t* at = begin; at < end; at += kLanes) StoreLanes(at, Splat(value));
}
